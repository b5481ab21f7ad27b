# The helper both cross builds of third-party libraries share (sourced by
# win32-deps.sh and web-deps.sh, which set dir, install and configure).
#
# build NAME SOURCE TARGET CMAKE-ARGS...: configures SOURCE in dir/build-NAME
# with the command in the array configure (a CMake with its toolchain) and
# builds TARGET there; the log goes to dir/NAME.log.
build() {
    local name=$1 source=$2 target=$3
    shift 3
    local tree="$dir/build-$name"
    echo "-- cross-building $name ($(basename "$source"))"
    "${configure[@]}" -S "$source" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$install" \
        -DCMAKE_INSTALL_LIBDIR=lib "$@" >"$dir/$name.log" 2>&1 || { cat "$dir/$name.log" >&2; exit 1; }
    nice ninja -C "$tree" -j"$(nproc)" $target >>"$dir/$name.log" 2>&1 || { tail -n 40 "$dir/$name.log" >&2; exit 1; }
}

# build_jpeg [CMAKE-ARGS...]: libjpeg from Debian's libjpeg-turbo source,
# static and without SIMD assembly, into install/{lib,include}; once.
build_jpeg() {
    [ -f "$dir/stamp-jpeg" ] && return 0
    local source
    source=$("$root/scripts/debian-source.sh" libjpeg-turbo "$dir")
    build jpeg "$source" jpeg-static -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF "$@"
    cp "$dir/build-jpeg/libjpeg.a" "$install/lib/"
    cp "$source/jpeglib.h" "$source/jmorecfg.h" "$source/jerror.h" "$dir/build-jpeg/jconfig.h" "$install/include/"
    touch "$dir/stamp-jpeg"
}
