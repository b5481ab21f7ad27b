#!/usr/bin/env bash
# The Windows builds, cross-built with mingw-w64 (dependencies cached in the
# build folder):
#
#   scripts/win32-build.sh i686     the release: programs and KORU.DLL with the
#                                   32-bit plug-in ABI, KORU.DLL's exports
#                                   checked, the distribution zip packed
#                                   (build-win32, or QRV_WIN32_BUILD=dir)
#   scripts/win32-build.sh x86_64   the test suite, run under 64-bit Wine with
#                                   the headless backend (build-win64, or
#                                   QRV_WIN64_BUILD=dir)
#
# The suite runs from the 64-bit build because 64-bit Wine starts on kernels
# that run no 32-bit processes; a Wine that cannot start is a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-}
jobs=$(nproc)
case "$arch" in
i686)
    build=${QRV_WIN32_BUILD:-$root/build-win32}
    targets=(qrvrun qrvc qrvpack koru win32_zip)
    options=(-DQRV_TEST_PROGRAMS=OFF)
    ;;
x86_64)
    build=${QRV_WIN64_BUILD:-$root/build-win64}
    targets=(qrvrun qrvc qrvpack koru probe qrv_unit_tests)
    options=()
    ;;
*)
    echo "usage: win32-build.sh i686|x86_64" >&2
    exit 1
    ;;
esac

"$root/scripts/win32-deps.sh" "$arch" "$build/deps"
# Optimised, without debug information: the programs stay small and the
# build lean.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DQRV_BENCH=OFF "${options[@]}" >/dev/null
nice ninja -C "$build" -j"$jobs" "${targets[@]}"

if [ "$arch" = i686 ]; then
    # Read from the DLL itself; needs no Wine.
    ctest --test-dir "$build" --output-on-failure --no-tests=error
    echo "Windows release build: KORU.DLL checked; $(basename "$build")/quarve-*-win32.zip packed."
    exit 0
fi

# A private Wine prefix in the build folder, without the Mono and Gecko
# installers; one wineserver kept for the whole run so each test program
# starts without setting Wine up again (one left running from an earlier
# run of this prefix serves as well).
wine=$(sed -n 's/^QRV_WINE:FILEPATH=//p' "$build/CMakeCache.txt")
[ -x "$wine" ] || { echo "win32-build: no 64-bit Wine found (package wine64)" >&2; exit 1; }
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -p 2>/dev/null || true
trap 'wineserver -k || true' EXIT
# To a file: Wine's own processes, which outlive the probe, inherit its output.
if ! "$wine" "$build/bin/qrvc.exe" --version >"$build/wine-probe.txt" 2>&1; then
    echo "win32-build: Wine cannot start the Windows programs:" >&2
    tail -n 3 "$build/wine-probe.txt" >&2
    exit 1
fi
ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 900 --no-tests=error
echo "Windows test build: all tests passed under Wine."
