#!/usr/bin/env bash
# Sets up what the demo needs (a compiler, GTK, the fonts: not the test
# toolchains), builds the runtime without its tests in build-demo/, and runs
# the bundled drawing demo: in a real window when a display is there
# (DISPLAY or WAYLAND_DISPLAY; close the window to end it), else headless
# with the screens it drew written as PNG files to build-demo/demo/.
# QRV_PLATFORM=headless forces the second.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" demo
build="$root/build-demo"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRV_TESTS=OFF -DQRV_BENCH=OFF >/dev/null
ninja -C "$build"
cd "$build/bin/examples"
if [ "${QRV_PLATFORM:-}" != headless ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "The demo runs in a window; close it to end."
    status=0
    QRV_PLATFORM=gtk "$build/bin/qrvrun" draw.ax || status=$?
    # 2: the display named does not open; the demo runs headless instead.
    [ "$status" -ne 2 ] && exit "$status"
fi
out="$build/demo"
rm -rf "$out" && mkdir -p "$out"
QRV_PLATFORM=headless QRV_DUMP="$out" "$build/bin/qrvrun" draw.ax
echo "No display: the demo drew these screens:"
ls -1 "$out"
