#!/usr/bin/env bash
# Builds libjpeg-turbo from Debian's source package with the fuzzer's
# instrumentation, so the JPEG fuzzer sees the decoder's branches. The source
# is fetched by debian-source.sh and the result is cached in the given folder.
#
#   scripts/jpeg-fuzz-lib.sh DIR    -> DIR/install/{include,lib/libjpeg.a}
#
# Any failure stops with a non-zero status: there is no fallback to the
# uninstrumented system library.
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
install="$dir/install"
if [ -f "$install/lib/libjpeg.a" ] && [ -f "$dir/stamp" ]; then
    exit 0
fi

rm -rf "$install" "$dir/build" "$dir/stamp"
source=$("$(dirname "$0")/debian-source.sh" libjpeg-turbo "$dir")

echo "-- building instrumented libjpeg-turbo ($(basename "$source"))"
# No SIMD: the assembly kernels carry no instrumentation; the C paths do.
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S "$source" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_C_FLAGS="$flags" -DCMAKE_INSTALL_PREFIX="$install" \
    -DCMAKE_INSTALL_LIBDIR=lib -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; exit 1; }
nice ninja -C "$dir/build" -j"$(nproc)" jpeg-static >>"$dir/build.log" 2>&1 || { tail -n 40 "$dir/build.log" >&2; exit 1; }
mkdir -p "$install/lib" "$install/include"
cp "$dir/build/libjpeg.a" "$install/lib/"
cp "$source/jpeglib.h" "$source/jmorecfg.h" "$source/jerror.h" "$dir/build/jconfig.h" "$install/include/"
touch "$dir/stamp"
