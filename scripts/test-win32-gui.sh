#!/usr/bin/env bash
# The Win32 backend's tests: the Windows build's qrvrun.exe (and KORU.DLL)
# under Wine on a virtual X display, each window compared with the native
# headless runtime's dump of the same script, input driven with xdotool.
#
#   scripts/test-win32-gui.sh [windows-bin-folder]   (default build-win32/bin)
#
# Needs the native build (build) and the Windows build; builds only the
# native test program and what it runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win32bin=$(cd "${1:-$root/build-win32/bin}" && pwd)
if [ ! -f "$win32bin/qrvrun.exe" ]; then
    echo "no qrvrun.exe in $win32bin (build the Windows programs first)" >&2
    exit 1
fi
nice ninja -C "$root/build" -j2 qrv_win32_gui_tests qrvrun koru

export WINEDEBUG=-all
# A prefix of its own, made once: Wine's first start takes about 10 s.
export WINEPREFIX=${WINEPREFIX:-$root/build-win32/wine-gui}
# Wine's 32-bit loader needs a kernel that runs i386 programs.
if ! timeout 300 xvfb-run -a wine cmd /c exit >/dev/null 2>&1; then
    echo "wine cannot start a 32-bit program here (a kernel without i386 support?)" >&2
    exit 1
fi
# One test at a time: they share the display's pointer and focus.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" env QRV_GUI_TESTS=1 QRV_WIN32_BIN="$win32bin" \
    sh -c 'status=0
        ctest --test-dir "$0/build" --output-on-failure --timeout 120 --no-tests=error -L wine-gui || status=$?
        wineserver -k >/dev/null 2>&1 || true
        exit $status' "$root"
