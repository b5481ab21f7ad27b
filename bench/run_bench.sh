#!/usr/bin/env bash
# Runs each benchmark script with qrvrun (headless) and the same loop in
# Lua 5.4, side by side, and prints nanoseconds per pass and their ratio
# (work is a pass of typical script work rather than one kind of statement).
# Start-up time (an empty script) is subtracted. Then the realistic scripts
# (sorting, game objects, text, sieve, call chains, a calculator, work) beside
# their Lua twins: the median CPU time (user + system, from the kernel's
# accounting of each child) of interleaved runs, start-up subtracted on both
# sides, and the median of the ratios of the runs taken side by side.
# Usage: bench/run_bench.sh [build dir]
# (QRV_BENCH_RUNS sets how many runs of each the best or median is taken
# from, 5; QRV_BENCH_ONLY=scripts runs the second table alone).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}/bin" && pwd)
command -v lua5.4 >/dev/null || { echo "lua5.4 is missing (apt-get install lua5.4)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
runs=${QRV_BENCH_RUNS:-5}
# Best of $runs runs of each of two commands, in nanoseconds, the two taking
# turns so that both meet the same load on a shared machine. Prints "a b".
best_pair() {
    local qa=$1 qb=$2 ba=0 bb=0 t0 t1 d
    for _ in $(seq "$runs"); do
        t0=$(now); eval "$qa" >/dev/null 2>&1; t1=$(now); d=$((t1 - t0))
        if [ "$ba" -eq 0 ] || [ "$d" -lt "$ba" ]; then ba=$d; fi
        t0=$(now); eval "$qb" >/dev/null 2>&1; t1=$(now); d=$((t1 - t0))
        if [ "$bb" -eq 0 ] || [ "$d" -lt "$bb" ]; then bb=$d; fi
    done
    echo "$ba $bb"
}
qrv() { echo "(cd '$work' && QRV_PLATFORM=headless '$bin/qrvrun' $1.ax)"; }
lua() { echo "lua5.4 '$here/scripts/$1.lua'"; }

for s in empty loop strings gosub work sort game text sieve calls calc; do
    "$bin/qrvc" "$here/scripts/$s.qrv" -o "$work/$s.ax"
done
read -r base_q base_l <<<"$(best_pair "$(qrv empty)" "$(lua empty)")"

if [ "${QRV_BENCH_ONLY:-}" != scripts ]; then
printf '%-10s %12s %12s %8s\n' bench "qrv ns/pass" "lua ns/pass" ratio
for entry in loop:50000000 strings:1000000 gosub:20000000 work:200000; do
    s=${entry%%:*}; n=${entry##*:}
    read -r tq tl <<<"$(best_pair "$(qrv "$s")" "$(lua "$s")")"
    awk -v s="$s" -v tq="$tq" -v bq="$base_q" -v tl="$tl" -v bl="$base_l" -v n="$n" 'BEGIN {
        q = (tq - bq) / n; l = (tl - bl) / n;
        printf "%-10s %12.1f %12.1f %8.2f\n", s, q, l, (l > 0 ? q / l : 0) }'
done
fi

echo
(cd "$work" && QRV_PLATFORM=headless python3 - "$bin/qrvrun" "$here/scripts" "$runs" <<'PY'
import os, shutil, statistics, sys
qrvrun, scripts, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
lua = shutil.which("lua5.4")
def cpu_us(argv):
    pid = os.posix_spawn(argv[0], argv, os.environ)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit(f"{' '.join(argv)} failed ({status})")
    return (usage.ru_utime + usage.ru_stime) * 1e6
def pair(name):
    q, l = [], []
    for _ in range(runs):
        q.append(cpu_us([qrvrun, name + ".ax"]))
        l.append(cpu_us([lua, f"{scripts}/{name}.lua"]))
    return q, l
eq, el = pair("empty")
bq, bl = statistics.median(eq), statistics.median(el)
print(f"{'script':10} {'qrv ms':>9} {'lua ms':>9} {'ratio':>7}   (CPU time, median of {runs}, start-up subtracted)")
for name in ["sort", "game", "text", "sieve", "calls", "calc", "work"]:
    tq, tl = pair(name)
    q = [max(t - bq, 0) / 1000 for t in tq]
    l = [max(t - bl, 0) / 1000 for t in tl]
    # The ratio is the median of each run's ratio to the Lua run beside it:
    # a shared machine's speed drifts, and the two of a pair meet the same.
    ratio = statistics.median(a / b for a, b in zip(q, l) if b > 0) if any(l) else 0
    print(f"{name:10} {statistics.median(q):9.1f} {statistics.median(l):9.1f} {ratio:7.2f}")
PY
)
