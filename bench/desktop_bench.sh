#!/usr/bin/env bash
# The desktop backend under a virtual display: frames per second of a script
# that redraws a full 640 x 480 screen in a loop (8-bit and 24-bit screens;
# start-up, measured with no frames, is subtracted), and the CPU a program
# uses while it waits in stop. Usage: bench/desktop_bench.sh [build dir]
# (QRV_BENCH_FRAMES frames per run, 2000; best of QRV_BENCH_RUNS runs, 3).
# Runs itself under xvfb-run when no display is set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}/bin" && pwd)
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=${QRV_BENCH_FRAMES:-2000}
runs=${QRV_BENCH_RUNS:-3}

# Every frame draws over the whole screen, shows it and lets events in.
script() {
    cat <<QRV
screen 0, 640, 480, $2
redraw 0
repeat $1
    color cnt \ 256, 255 - cnt \ 256, 128 : boxf
    color 255, 255, 255 : boxf cnt \ 600, 10, cnt \ 600 + 40, 50
    redraw 1 : redraw 0
    await 0
loop
QRV
}
now() { date +%s%N; }
best() {
    local b=0 t0 t1
    for _ in $(seq "$runs"); do
        t0=$(now); (cd "$work" && QRV_PLATFORM=gtk "$bin/qrvrun" "$1") >/dev/null 2>&1; t1=$(now)
        if [ "$b" -eq 0 ] || [ $((t1 - t0)) -lt "$b" ]; then b=$((t1 - t0)); fi
    done
    echo "$b"
}
for palette in 1 0; do
    script "$frames" "$palette" >"$work/frames.qrv"
    script 0 "$palette" >"$work/empty.qrv"
    "$bin/qrvc" -o "$work/frames.ax" "$work/frames.qrv" >/dev/null
    "$bin/qrvc" -o "$work/empty.ax" "$work/empty.qrv" >/dev/null
    full=$(best frames.ax)
    empty=$(best empty.ax)
    kind=$([ "$palette" = 1 ] && echo "8-bit " || echo "24-bit")
    awk -v f="$frames" -v n="$((full - empty))" -v k="$kind" \
        'BEGIN { printf "%s full-screen redraw loop: %.0f frames/s (goal >= 200)\n", k, f / (n / 1e9) }'
done

# CPU while waiting in stop: user + system time over five seconds.
printf 'screen 0, 640, 480\ncolor 0, 0, 255 : boxf\nstop\n' >"$work/stop.qrv"
"$bin/qrvc" -o "$work/stop.ax" "$work/stop.qrv" >/dev/null
(cd "$work" && QRV_PLATFORM=gtk exec "$bin/qrvrun" stop.ax) &
pid=$!
sleep 1
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
a=$(ticks)
sleep 5
b=$(ticks)
kill "$pid"
wait "$pid" 2>/dev/null || true
awk -v t="$((b - a))" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "CPU while waiting in stop: %.2f %% (goal < 1 %%)\n", 100 * t / hz / 5 }'
