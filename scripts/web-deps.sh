#!/usr/bin/env bash
# Cross-builds the libraries the web build links with Emscripten: libjpeg
# and FreeType from Debian's own source packages (libjpeg-turbo, freetype),
# so pictures and text come out as on Linux. Each is built once and cached
# in the given folder; Emscripten's ports (downloads) are not used.
#
#   scripts/web-deps.sh DIR    -> DIR/install/{include,lib}
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mkdir -p "$1" && cd "$1" && pwd)
install="$dir/install"
mkdir -p "$install/lib" "$install/include"

# build NAME SOURCE TARGET CMAKE-ARGS...: configures SOURCE with Emscripten
# in DIR/build-NAME and builds TARGET there (static libraries only).
build() {
    local name=$1 source=$2 target=$3
    shift 3
    local tree="$dir/build-$name"
    echo "-- cross-building $name ($(basename "$source")) with Emscripten"
    emcmake cmake -S "$source" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$install" \
        -DCMAKE_INSTALL_LIBDIR=lib "$@" >"$dir/$name.log" 2>&1 || { cat "$dir/$name.log" >&2; exit 1; }
    nice ninja -C "$tree" -j"$(nproc)" $target >>"$dir/$name.log" 2>&1 || { tail -n 40 "$dir/$name.log" >&2; exit 1; }
}

if [ ! -f "$dir/stamp-jpeg" ]; then
    source=$("$root/scripts/debian-source.sh" libjpeg-turbo "$dir")
    # No SIMD assembly: WebAssembly has none of libjpeg-turbo's.
    # The type sizes of wasm32 are given: the probe Emscripten runs for them
    # reports nonsense.
    build jpeg "$source" jpeg-static -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
        -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4
    cp "$dir/build-jpeg/libjpeg.a" "$install/lib/"
    cp "$source/jpeglib.h" "$source/jmorecfg.h" "$source/jerror.h" "$dir/build-jpeg/jconfig.h" "$install/include/"
    touch "$dir/stamp-jpeg"
fi

if [ ! -f "$dir/stamp-freetype" ]; then
    source=$("$root/scripts/debian-source.sh" freetype "$dir")
    # The glyph outlines only: no compressed or colour fonts, no shaping.
    build freetype "$source" install -DBUILD_SHARED_LIBS=OFF -DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE \
        -DFT_DISABLE_PNG=TRUE -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE
    touch "$dir/stamp-freetype"
fi
