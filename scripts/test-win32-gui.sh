#!/usr/bin/env bash
# The Win32 backend's tests: the 64-bit Windows build's qrvrun.exe (and
# KORU.DLL) under 64-bit Wine on a virtual X display without a window
# manager, each window's client area compared with the native headless
# runtime's dump of the same script, input driven with xdotool.
#
#   scripts/test-win32-gui.sh [windows-bin-folder]   (default build-win64/bin)
#
# Needs the native build (build) and the 64-bit Windows build
# (scripts/win32-build.sh x86_64); builds only the native test program and
# what it runs. 32-bit Wine needs a kernel that runs i386 programs, so the
# 64-bit build is the one tested.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win64=${QRV_WIN64_BUILD:-$root/build-win64}
winbin=$(cd "${1:-$win64/bin}" && pwd)
if [ ! -f "$winbin/qrvrun.exe" ]; then
    echo "no qrvrun.exe in $winbin (build the Windows programs first)" >&2
    exit 1
fi
nice ninja -C "$root/build" -j2 qrv_win32_gui_tests qrvrun koru

# The Wine the Windows build found, its prefix (made by the build's suite,
# or now), without the Mono and Gecko installers.
wine=$(sed -n 's/^QRV_WINE:FILEPATH=//p' "$win64/CMakeCache.txt" 2>/dev/null || true)
export QRV_WINE=${wine:-/usr/lib/wine/wine64}
export WINEPREFIX=${WINEPREFIX:-$win64/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# One wineserver for the whole run, started on the virtual display, so each
# test's start finds Wine set up; killed at the end. One test at a time:
# they share the display's pointer and focus.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" env QRV_GUI_TESTS=1 QRV_WIN32_BIN="$winbin" \
    sh -c 'wineserver -p
        status=0
        "$QRV_WINE" "$QRV_WIN32_BIN/qrvrun.exe" --version >"$0/wine-gui-probe.txt" 2>&1 || status=$?
        [ $status -eq 0 ] || { echo "Wine cannot start qrvrun.exe:" >&2; tail -n 3 "$0/wine-gui-probe.txt" >&2; }
        [ $status -ne 0 ] || ctest --test-dir "$1/build" --output-on-failure --timeout 120 --no-tests=error -L wine-gui \
            || status=$?
        wineserver -k >/dev/null 2>&1 || true
        exit $status' "$win64" "$root"
