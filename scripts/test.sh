#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the test suite on the
# normal build, again on an address + undefined-behaviour sanitizer build,
# and each fuzz target for a short time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh"

echo "== the web build"
# Before the native build: its package and the installed qrvpack carry it.
"$root/scripts/web-build.sh"

echo "== build and test"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRV_MEDIA_GSTREAMER=ON \
    -DQRV_REQUIRE_CPU_TESTS=ON -DQRV_WEB_RUNTIME="$root/build-web/bin" >/dev/null
ninja -C "$root/build" -j"$jobs"
ctest --test-dir "$root/build" -j"$jobs" --output-on-failure --timeout 300 -LE gui

echo "== desktop backend on a virtual X display"
# One test at a time: they share the display's pointer and focus.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" env QRV_GUI_TESTS=1 \
    ctest --test-dir "$root/build" --output-on-failure --timeout 120 --no-tests=error -L '^gui$'

echo "== the script tests again with the interpreter's fast forms off"
# Fast forms and handlers must agree: every script runs through both.
QRV_NO_FASTPATH=1 ctest --test-dir "$root/build" -j"$jobs" --output-on-failure --timeout 300 -E "FreshClone|Install" -LE gui

echo "== the web build in headless Chromium"
# Pages made with qrvpack web against the native headless runtime's dumps.
(cd "$root/tests/web" && npm ci --no-audit --no-fund --silent)
node "$root/tests/web/run.mjs" "$root/build-web/bin" "$root/build/bin"

echo "== the pixel code built by clang, on emulated CPUs without AVX-512 and without AVX2"
# The compilers place vector code differently; both builds' fallbacks run.
cmake -S "$root" -B "$root/build-clang" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRV_BENCH=OFF \
    -DQRV_BACKEND_GTK=OFF -DQRV_MEDIA_GSTREAMER=OFF -DQRV_REQUIRE_CPU_TESTS=ON \
    -DQRV_TEST_FILTER="screen_copy|screen_raster|koru_test" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$root/build-clang" -j"$jobs" qrv_unit_tests koru
ctest --test-dir "$root/build-clang" -j"$jobs" --output-on-failure --timeout 600 --no-tests=error -R '^CpuFallbacks'

echo "== sanitizers (address, undefined) and fuzz targets"
# The JPEG fuzzer needs a libjpeg built with the fuzzer's instrumentation; the
# sanitizer tree links it instead of the system's (no fallback).
"$root/scripts/jpeg-fuzz-lib.sh" "$root/build-asan/jpeg-fuzz"
jpeg="$root/build-asan/jpeg-fuzz/install"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRV_SANITIZE=ON -DQRV_BENCH=OFF -DQRV_MEDIA_GSTREAMER=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DJPEG_LIBRARY="$jpeg/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$jpeg/include" >/dev/null
ninja -C "$root/build-asan" -j"$jobs"
# GLib, loaded with the media module, keeps a block from its constructor.
LSAN_OPTIONS="suppressions=$root/tests/gui/lsan.supp" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" -j"$jobs" --output-on-failure --timeout 600 -LE gui
# The toolkit's libraries keep some memory for the life of the process.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" env QRV_GUI_TESTS=1 \
    LSAN_OPTIONS="suppressions=$root/tests/gui/lsan.supp" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure --timeout 300 --no-tests=error -L '^gui$'

echo "== Windows builds (mingw-w64): the release, the test suite and the Win32 backend's windows under Wine"
"$root/scripts/win32-build.sh" i686
"$root/scripts/win32-build.sh" x86_64
"$root/scripts/test-win32-gui.sh"

echo "== fuzz targets"
"$root/scripts/fuzz.sh" "${QRV_FUZZ_SECONDS:-60}"
# More generated programs than the test suite runs, each with and without
# the interpreter's fast forms (a few minutes).
QRV_DIFF_PROGRAMS=2000 "$root/build/bin/qrv_unit_tests" --gtest_brief=1 --gtest_filter='FastFormsDiff.*'
echo "All tests passed."
