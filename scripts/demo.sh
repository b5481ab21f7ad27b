#!/usr/bin/env bash
# Sets everything up, builds, and runs the bundled drawing demo: in a real
# window when a display is there (DISPLAY or WAYLAND_DISPLAY; close the
# window to end it), else headless with the screens it drew written as PNG
# files to build/demo/. QRV_PLATFORM=headless forces the second.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$root/build"
cd "$root/build/bin/examples"
if [ "${QRV_PLATFORM:-}" != headless ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "The demo runs in a window; close it to end."
    status=0
    QRV_PLATFORM=gtk "$root/build/bin/qrvrun" draw.ax || status=$?
    # 2: the display named does not open; the demo runs headless instead.
    [ "$status" -ne 2 ] && exit "$status"
fi
out="$root/build/demo"
rm -rf "$out" && mkdir -p "$out"
QRV_PLATFORM=headless QRV_DUMP="$out" "$root/build/bin/qrvrun" draw.ax
echo "No display: the demo drew these screens:"
ls -1 "$out"
