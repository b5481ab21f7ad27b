#!/usr/bin/env bash
# The web build: the runtime compiled with Emscripten (Debian's emscripten
# package, offline) into build-web/bin (or QRV_WEB_BUILD=dir): qrvrun.js,
# qrvrun.wasm and the page index.html, with the folders fonts/ and sounds/,
# which `qrvpack web --runtime build-web/bin` copies beside a program's
# data.dpm. Cross-built libraries
# are cached in the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QRV_WEB_BUILD:-$root/build-web}
jobs=$(nproc)
# Emscripten's tools find acorn only through Debian's shared Node folder.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
command -v emcmake >/dev/null || { echo "web-build: no Emscripten (package emscripten)" >&2; exit 1; }

"$root/scripts/web-deps.sh" "$build/deps"
deps="$build/deps/install"
# Optimised without debug information: the download stays small. The link
# optimises the whole module once more after Asyncify (-O3: the interpreter
# loop runs about a third faster).
emcmake cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-O3 \
    -DQRV_TESTS=OFF -DQRV_BENCH=OFF -DQRV_BACKEND_HEADLESS=OFF -DQRV_BACKEND_GTK=OFF -DQRV_MEDIA_GSTREAMER=OFF \
    -DQRV_TEXT_FREETYPE=ON \
    -DJPEG_LIBRARY="$deps/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$deps/include" \
    -DFREETYPE_LIBRARY="$deps/lib/libfreetype.a" -DFREETYPE_INCLUDE_DIR_ft2build="$deps/include/freetype2" \
    -DFREETYPE_INCLUDE_DIR_freetype2="$deps/include/freetype2" >"$build/configure.log" 2>&1 \
    || { cat "$build/configure.log" >&2; exit 1; }
nice ninja -C "$build" -j"$jobs" qrvrun

# The fonts the page's text service names (backends/web/web_fonts.cpp),
# from the Debian packages the Linux build draws with; fetched by a page
# only when it draws with them. The large Japanese ones and Unifont (the
# default face, so every page with text loads it) keep only the characters
# CP932 text can hold: 5 MB of Unifont becomes 0.8 MB, drawn the same.
fonts="$build/bin/fonts"
mkdir -p "$fonts"
for f in dejavu/DejaVuSans.ttf dejavu/DejaVuSans-Bold.ttf dejavu/DejaVuSansMono.ttf dejavu/DejaVuSansMono-Bold.ttf \
    dejavu/DejaVuSerif.ttf dejavu/DejaVuSerif-Bold.ttf ipafont-gothic/ipag.ttf ipafont-gothic/ipagp.ttf \
    ipafont-mincho/ipam.ttf ipafont-mincho/ipamp.ttf unifont/unifont.otf; do
    found=""
    for d in /usr/share/fonts/truetype /usr/share/fonts/opentype; do
        [ -f "$d/$f" ] && found="$d/$f" && break
    done
    [ -n "$found" ] || { echo "web-build: font $f is missing (setup.sh installs the fonts)" >&2; exit 1; }
    out="$fonts/$(basename "$f")"
    case "$f" in
    dejavu/*) cp -u "$found" "$out" ;;
    *)
        if [ ! -f "$out" ] || [ "$found" -nt "$out" ] || [ "$root/tools/gen/subset_font.py" -nt "$out" ]; then
            /usr/bin/python3 "$root/tools/gen/subset_font.py" "$found" "$out.part" && mv "$out.part" "$out"
        fi
        ;;
    esac
done
# The General MIDI font MIDI items play with (backends/web/web_media.cpp),
# fetched by a page only when it opens one.
sf2=/usr/share/sounds/sf2/TimGM6mb.sf2
[ -f "$sf2" ] || { echo "web-build: $sf2 is missing (setup.sh installs timgm6mb-soundfont)" >&2; exit 1; }
mkdir -p "$build/bin/sounds"
cp -u "$sf2" "$build/bin/sounds/"
echo "Web build: $(basename "$build")/bin/qrvrun.js, qrvrun.wasm and index.html."
