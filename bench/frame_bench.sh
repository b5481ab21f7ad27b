#!/usr/bin/env bash
# The frame benchmark: bench/scripts/frame.qrv draws 1,000 frames of a
# 640 x 480 full-colour screen (a filled box, 200 transparent 32 x 32 sprites,
# a line of text, a one-tick wait) headless. Prints frames per second by wall
# time and by CPU time (the figure to trust on a shared machine), both with
# the start-up of an empty script taken off, then the share of time of each
# command from a profiled run (QRV_PROFILE). Usage: bench/frame_bench.sh [build dir]
# (QRV_BENCH_RUNS sets how many runs the best is taken from, 5).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/qrvc" "$here/scripts/frame.qrv" -o frame.ax
"$bin/qrvc" "$here/scripts/empty.qrv" -o empty.ax
export QRV_PLATFORM=headless
frames=1000
runs=${QRV_BENCH_RUNS:-5}

# Best of $runs: "wall_ns cpu_ns" of one script.
best() {
    local bw=0 bc=0 t0 t1 w c
    for _ in $(seq "$runs"); do
        t0=$(date +%s%N)
        /usr/bin/time -o cpu.txt -f '%U %S' "$bin/qrvrun" "$1" >/dev/null 2>&1
        c=$(awk '{ printf "%d", ($1 + $2) * 1e9 }' cpu.txt)
        t1=$(date +%s%N)
        w=$((t1 - t0))
        if [ "$bw" -eq 0 ] || [ "$w" -lt "$bw" ]; then bw=$w; fi
        if [ "$bc" -eq 0 ] || [ "$c" -lt "$bc" ]; then bc=$c; fi
    done
    echo "$bw $bc"
}
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)"; exit 1; }
read -r fw fc <<<"$(best frame.ax)"
read -r ew ec <<<"$(best empty.ax)"
awk -v fw="$fw" -v fc="$fc" -v ew="$ew" -v ec="$ec" -v n="$frames" 'BEGIN {
    w = (fw - ew) / n; c = (fc - ec) / n; if (c <= 0) c = fc / n
    printf "frames/s by wall time: %8.0f  (%.3f ms a frame)\n", 1e9 / w, w / 1e6
    printf "frames/s by CPU time:  %8.0f  (%.3f ms a frame)\n", 1e9 / c, c / 1e6 }'
echo
echo "Share of time per command (one profiled run; timing adds a little to each statement):"
QRV_PROFILE=profile.txt "$bin/qrvrun" frame.ax
cat profile.txt
