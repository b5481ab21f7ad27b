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

configure=(emcmake cmake)
. "$root/scripts/cross-build.sh"

# No SIMD assembly: WebAssembly has none of libjpeg-turbo's. The type sizes
# of wasm32 are given: the probe Emscripten runs for them reports nonsense.
build_jpeg -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4

if [ ! -f "$dir/stamp-freetype" ]; then
    source=$("$root/scripts/debian-source.sh" freetype "$dir")
    # The glyph outlines only: no compressed or colour fonts, no shaping.
    build freetype "$source" install -DBUILD_SHARED_LIBS=OFF -DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE \
        -DFT_DISABLE_PNG=TRUE -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE
    touch "$dir/stamp-freetype"
fi
