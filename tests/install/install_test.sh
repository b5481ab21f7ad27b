#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, compiles and runs the koru
# example with the installed programs (the runtime must find koru.so through
# its link in bin), compares its screen with the build tree's, and builds
# the Debian package and checks what it holds.
# Usage: install_test.sh <build dir> <source dir>
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
root="$work/root/usr"
for f in bin/qrvc bin/qrvpack bin/qrvrun lib/quarve/qrvrun lib/quarve/koru.so lib/quarve/qrv-gtk.so \
    lib/quarve/qrv-gstreamer.so share/doc/quarve/README.md share/doc/quarve/desktop.md share/doc/quarve/copyright \
    share/doc/quarve/examples/hello.qrv share/doc/quarve/examples/tutorial/sprites.bmp \
    share/applications/quarve.desktop share/mime/packages/quarve.xml; do
    [ -e "$root/$f" ] || fail "$f not installed"
done
[ "$(readlink "$root/bin/qrvrun")" = "../lib/quarve/qrvrun" ] || fail "bin/qrvrun is not the link to lib/quarve"
grep -q '^Exec=qrvrun %f$' "$root/share/applications/quarve.desktop" || fail "desktop entry does not run qrvrun"
grep -q '^MimeType=application/x-quarve-object;$' "$root/share/applications/quarve.desktop" || fail "no MIME type"
grep -q 'pattern="\*.ax"' "$root/share/mime/packages/quarve.xml" || fail "no .ax pattern"

# The installed compiler and runtime draw what the build tree's draw.
mkdir -p "$work/run" "$work/ref"
"$root/bin/qrvc" -o "$work/run/koru.ax" "$source/examples/koru.qrv" >/dev/null
cp "$work/run/koru.ax" "$work/ref/koru.ax"
(cd "$work" && QRV_PLATFORM=headless QRV_DUMP="$work/run/dump" "$root/bin/qrvrun" run/koru.ax) 2>"$work/run.err" ||
    fail "installed qrvrun: $(cat "$work/run.err")"
(cd "$work" && QRV_PLATFORM=headless QRV_DUMP="$work/ref/dump" "$build/bin/qrvrun" ref/koru.ax) 2>"$work/ref.err" ||
    fail "build tree's qrvrun: $(cat "$work/ref.err")"
cmp -s "$work/run/dump/screen0.png" "$work/ref/dump/screen0.png" || fail "installed run drew another screen"

# The runtime maps no desktop library until the desktop is chosen.
if ldd "$root/lib/quarve/qrvrun" | grep -E 'libgtk|libgst|libcairo|libpango'; then
    fail "qrvrun links desktop libraries directly"
fi

# The packages: the runtime (what a server needs) and the desktop modules,
# the same layout under /usr, with their dependencies.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null
check_package() { # name, files...
    local deb contents
    deb=$(ls "$work/pkg/$1"_*.deb) || fail "no package $1"
    contents=$(dpkg-deb -c "$deb")
    shift
    for f in "$@"; do
        grep -q " $f\( \|$\)" <<<"$contents" || fail "$f missing from the package"
    done
}
check_package quarve ./usr/bin/qrvrun ./usr/lib/quarve/koru.so ./usr/lib/quarve/qrvrun ./usr/bin/qrvc ./usr/bin/qrvpack \
    ./usr/share/doc/quarve/README.md ./usr/share/doc/quarve/copyright ./usr/share/doc/quarve/examples/hello.qrv
check_package quarve-desktop ./usr/lib/quarve/qrv-gtk.so ./usr/lib/quarve/qrv-gstreamer.so \
    ./usr/share/applications/quarve.desktop ./usr/share/mime/packages/quarve.xml
# Stripped programs, with their debug information in the -dbgsym packages.
dpkg-deb -x "$(ls "$work/pkg"/quarve_*.deb)" "$work/unpacked"
for f in usr/lib/quarve/qrvrun usr/bin/qrvc usr/lib/quarve/koru.so; do
    readelf -S "$work/unpacked/$f" | grep -q '\.debug_info' && fail "$f in the package is not stripped"
done
ls "$work/pkg"/quarve-dbgsym_*.ddeb >/dev/null 2>&1 || fail "no debug-symbol package"
[ "$("$root/bin/qrvrun" --version)" = "qrvrun $(dpkg-deb -f "$work/pkg"/quarve_*.deb Version)" ] ||
    fail "qrvrun --version and the package version differ"
runtime_depends=$(dpkg-deb -f "$work/pkg"/quarve_*.deb Depends)
desktop_depends=$(dpkg-deb -f "$work/pkg"/quarve-desktop_*.deb Depends)
grep -q libgtk-3 <<<"$runtime_depends" && fail "the runtime package depends on GTK"
grep -q fonts-unifont <<<"$runtime_depends" || fail "the runtime package does not depend on its fonts"
grep -q libgtk-3 <<<"$desktop_depends" || fail "the desktop package does not depend on GTK"
grep -q libgstreamer <<<"$desktop_depends" || fail "the desktop package does not depend on GStreamer"
grep -q "quarve (=" <<<"$desktop_depends" || fail "the desktop package does not depend on the runtime"

# The web runtime (configured with QRV_WEB_RUNTIME): installed, packaged,
# and found by the installed qrvpack without --runtime. Without it,
# qrvpack says where it looked.
web=$(sed -n 's/^QRV_WEB_RUNTIME:PATH=//p' "$build/CMakeCache.txt")
if [ -n "$web" ]; then
    "$root/bin/qrvpack" web "$work/page" "$work/run/koru.ax" >/dev/null 2>"$work/web.err" ||
        fail "installed qrvpack web: $(cat "$work/web.err")"
    for f in index.html qrvrun.js qrvrun.wasm data.dpm fonts/unifont.otf sounds/TimGM6mb.sf2; do
        [ -f "$work/page/$f" ] || fail "qrvpack web wrote no $f"
    done
    cmp -s "$work/page/qrvrun.wasm" "$web/qrvrun.wasm" || fail "the page's runtime is not the installed one"
    check_package quarve-web ./usr/share/quarve/web/index.html ./usr/share/quarve/web/qrvrun.js \
        ./usr/share/quarve/web/qrvrun.wasm ./usr/share/quarve/web/fonts/unifont.otf \
        ./usr/share/quarve/web/sounds/TimGM6mb.sf2
    [ "$(dpkg-deb -f "$work/pkg"/quarve-web_*.deb Architecture)" = all ] || fail "the web package is not for all"
else
    "$root/bin/qrvpack" web "$work/page" "$work/run/koru.ax" >/dev/null 2>"$work/web.err" &&
        fail "qrvpack web found a runtime that is not installed"
    grep -q "share/quarve/web holds no web runtime" "$work/web.err" || fail "qrvpack web: $(cat "$work/web.err")"
fi
echo "installed layout, installed run and package all good"
