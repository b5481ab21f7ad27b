#!/usr/bin/env bash
# Runs each benchmark script with qrvrun (headless) and the same loop in
# Lua 5.4, side by side, and prints nanoseconds per pass and their ratio
# (work is a pass of typical script work rather than one kind of statement).
# Start-up time (an empty script) is subtracted. Usage: bench/run_bench.sh [build dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}/bin" && pwd)
command -v lua5.4 >/dev/null || { echo "lua5.4 is missing (apt-get install lua5.4)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
# Best of five runs, in nanoseconds.
best() {
    local best=0 t0 t1 d
    for _ in 1 2 3 4 5; do
        t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
        d=$((t1 - t0))
        if [ "$best" -eq 0 ] || [ "$d" -lt "$best" ]; then best=$d; fi
    done
    echo "$best"
}

for s in empty loop strings gosub work; do
    "$bin/qrvc" "$here/scripts/$s.qrv" -o "$work/$s.ax"
done
base_q=$(cd "$work" && best env QRV_PLATFORM=headless "$bin/qrvrun" empty.ax)
base_l=$(best lua5.4 "$here/scripts/empty.lua")

printf '%-10s %12s %12s %8s\n' bench "qrv ns/pass" "lua ns/pass" ratio
for entry in loop:10000000 strings:1000000 gosub:2000000 work:200000; do
    s=${entry%%:*}; n=${entry##*:}
    tq=$(cd "$work" && best env QRV_PLATFORM=headless "$bin/qrvrun" "$s.ax")
    tl=$(best lua5.4 "$here/scripts/$s.lua")
    awk -v s="$s" -v tq="$tq" -v bq="$base_q" -v tl="$tl" -v bl="$base_l" -v n="$n" 'BEGIN {
        q = (tq - bq) / n; l = (tl - bl) / n;
        printf "%-10s %12.1f %12.1f %8.2f\n", s, q, l, (l > 0 ? q / l : 0) }'
done
