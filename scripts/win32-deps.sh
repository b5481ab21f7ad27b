#!/usr/bin/env bash
# Cross-builds the libraries the Windows build links, for one architecture:
# libjpeg and libpng from Debian's own source packages (libjpeg-turbo,
# libpng1.6; zlib from libz-mingw-w64-dev) and, for the test build only,
# GoogleTest from the sources libgtest-dev ships. Each is built once and
# cached in the given folder.
#
#   scripts/win32-deps.sh i686|x86_64 DIR    -> DIR/install/{include,lib}
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=$1
toolchain="$root/cmake/mingw-$arch.cmake"
[ -f "$toolchain" ] || { echo "win32-deps: unknown architecture '$arch' (i686 or x86_64)" >&2; exit 1; }
dir=$(mkdir -p "$2" && cd "$2" && pwd)
install="$dir/install"
mkdir -p "$install/lib" "$install/include"

# Static libraries only, libjpeg without SIMD assembly: the C paths are
# enough for tests and pictures.
configure=(cmake -DCMAKE_TOOLCHAIN_FILE="$toolchain")
. "$root/scripts/cross-build.sh"

build_jpeg

if [ "$arch" = x86_64 ] && [ ! -f "$dir/stamp-gtest" ]; then
    build gtest /usr/src/googletest install -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
    touch "$dir/stamp-gtest"
fi

if [ ! -f "$dir/stamp-png" ]; then
    [ -f "/usr/$arch-w64-mingw32/lib/libz.a" ] || { echo "win32-deps: zlib for mingw missing (libz-mingw-w64-dev)" >&2; exit 1; }
    source=$("$root/scripts/debian-source.sh" libpng1.6 "$dir")
    build png "$source" png_static -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    cp "$dir/build-png/libpng16.a" "$install/lib/libpng.a"
    cp "$source/png.h" "$source/pngconf.h" "$dir/build-png/pnglibconf.h" "$install/include/"
    touch "$dir/stamp-png"
fi
