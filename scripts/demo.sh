#!/usr/bin/env bash
# Sets everything up, builds, and runs the bundled drawing demo headless.
# The screens it drew are written as PNG files to build/demo/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$root/build"
out="$root/build/demo"
rm -rf "$out" && mkdir -p "$out"
cd "$root/build/bin/examples"
QRV_PLATFORM=headless QRV_DUMP="$out" "$root/build/bin/qrvrun" draw.ax
echo "The demo drew these screens:"
ls -1 "$out"
