#!/usr/bin/env bash
# Start-up: the CPU time (user + system, from the kernel's accounting of each
# child) of qrvrun running an empty script headless, beside `lua5.4 -e ""`,
# taking turns so both meet the same load. Prints the median of each and
# their ratio, and the libraries each maps. Usage: bench/startup_bench.sh
# [build dir] (QRV_BENCH_RUNS runs of each, 200).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}/bin" && pwd)
command -v lua5.4 >/dev/null || { echo "lua5.4 is missing (apt-get install lua5.4)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/qrvc" "$here/scripts/empty.qrv" -o "$work/empty.ax" >/dev/null
cd "$work"
QRV_PLATFORM=headless python3 - "$bin/qrvrun" "${QRV_BENCH_RUNS:-200}" <<'PY'
import os, statistics, subprocess, sys
qrvrun, runs = sys.argv[1], int(sys.argv[2])
def cpu_us(argv):
    pid = os.posix_spawn(argv[0], argv, os.environ)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit(f"{argv[0]} failed ({status})")
    return (usage.ru_utime + usage.ru_stime) * 1e6
lua = subprocess.run(["sh", "-c", "command -v lua5.4"], capture_output=True, text=True).stdout.strip()
q, l = [], []
for _ in range(runs):
    q.append(cpu_us([qrvrun, "empty.ax"]))
    l.append(cpu_us([lua, "-e", ""]))
mq, ml = statistics.median(q), statistics.median(l)
print(f"empty script, CPU time (median of {runs}):")
print(f"  qrvrun (headless) {mq:8.0f} us")
print(f"  lua5.4 -e ''      {ml:8.0f} us")
print(f"  ratio             {mq / ml:8.2f}")
PY
echo "shared libraries: qrvrun $(ldd "$bin/qrvrun" | wc -l), lua5.4 $(ldd "$(command -v lua5.4)" | wc -l)"

# The desktop: from the start of the process to its first painted frame and
# its exit (a script that draws one frame and ends), on a virtual display.
if [ -f "$bin/qrv-gtk.so" ] && command -v xvfb-run >/dev/null; then
    printf 'screen 0, 320, 240\ncolor 255, 0, 0 : boxf\nredraw 1\nawait 0\nend\n' >"$work/frame.qrv"
    "$bin/qrvc" "$work/frame.qrv" -o "$work/frame.ax" >/dev/null
    QRV_PLATFORM=gtk xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" python3 - "$bin/qrvrun" \
        "${QRV_BENCH_GTK_RUNS:-20}" <<'PY'
import os, statistics, sys, time
qrvrun, runs = sys.argv[1], int(sys.argv[2])
wall, cpu = [], []
for _ in range(runs):
    t = time.perf_counter()
    pid = os.posix_spawn(qrvrun, [qrvrun, "frame.ax"], os.environ)
    _, status, usage = os.wait4(pid, 0)
    wall.append((time.perf_counter() - t) * 1e3)
    if status != 0:
        sys.exit(f"qrvrun on GTK failed ({status})")
    cpu.append((usage.ru_utime + usage.ru_stime) * 1e3)
print(f"GTK, start to the first frame and exit (median of {runs}): {statistics.median(wall):.1f} ms wall, "
      f"{statistics.median(cpu):.1f} ms CPU")
PY
fi
