#!/usr/bin/env bash
# The Windows build: cross-builds the dependencies (cached), the programs
# and the test suite into build-win32 with mingw-w64, checks KORU.DLL's
# exports, runs the suite under Wine with the headless backend and packs
# the distribution zip.
#
#   scripts/win32-build.sh            (QRV_WIN32_BUILD=dir for another folder)
#
# Exit status 2: everything was built, but this machine cannot run 32-bit
# Windows programs (its kernel runs no 32-bit processes, so neither can
# Wine); the suite did not run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QRV_WIN32_BUILD:-$root/build-win32}
jobs=$(nproc)

"$root/scripts/win32-deps.sh" "$build/deps"
# Optimised, without debug information: the programs stay small and the
# build lean.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DQRV_BENCH=OFF >/dev/null
nice ninja -C "$build" -j"$jobs" qrvrun qrvc qrvpack koru probe qrv_unit_tests win32_zip

# Read from the DLL itself; needs no Wine.
ctest --test-dir "$build" --output-on-failure --no-tests=error -R '^KoruDll\.'

# A private Wine prefix in the build folder, without the Mono and Gecko
# installers; one wineserver kept for the whole run so each test program
# starts without setting Wine up again.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! probe=$(wine "$build/bin/qrvc.exe" --version 2>&1); then
    echo "win32-build: Wine cannot run 32-bit programs on this machine; the Windows suite did not run:" >&2
    echo "$probe" | tail -n 3 >&2
    exit 2
fi
wineserver -p
trap 'wineserver -k || true' EXIT
ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 900 --no-tests=error -E '^KoruDll\.'
echo "Windows build: all tests passed; $(basename "$build")/quarve-*-win32.zip packed."
