#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# they are missing. Sourced or run by demo.sh and test.sh.
set -euo pipefail
# The demo needs a compiler, the desktop toolkit and the fonts; the tests
# need everything else too (the Windows toolchains, Wine, the fuzzers, the
# benchmarks, GStreamer). "setup.sh demo" installs the first set only.
demo_packages=(
    build-essential cmake ninja-build pkg-config
    libpng-dev libjpeg62-turbo-dev libfreetype-dev libfontconfig-dev
    fonts-unifont fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core
    libgtk-3-dev
)
test_packages=(
    clang python3 libgtest-dev libgmock-dev libbenchmark-dev libjpeg-turbo-progs
    lua5.4 libsdl2-dev hyperfine # benchmarks only: SDL's blit beside ours, whole-process timings
    qemu-user-static # the pixel code's narrower paths on emulated CPUs without AVX-512 or AVX2
    dpkg-dev debian-archive-keyring # apt-get source of libjpeg-turbo for the instrumented JPEG fuzzer
    file # the package build's debug-symbol split
    xvfb xauth xdotool x11-apps x11-utils openbox # the desktop backend's tests under Xvfb; openbox for a window manager
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-tools fluid-soundfont-gm # media through GStreamer
    timgm6mb-soundfont # the small default font of MIDI items
    # The Windows builds: the 32-bit release, and the 64-bit one whose tests
    # run under 64-bit Wine (32-bit Wine needs a kernel that runs i386 programs).
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64
    # The web build and its tests: Emscripten (its tools need acorn) and
    # Debian's Chromium, driven through playwright-core from npm.
    emscripten node-acorn chromium python3-fonttools # fontTools: the page's fonts cut to CP932's characters
)
packages=("${demo_packages[@]}")
[ "${1:-}" = demo ] || packages+=("${test_packages[@]}")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm from Debian only where no npm is there: Node.js packages from
# elsewhere (NodeSource) carry their own and conflict with Debian's.
if [ "${1:-}" != demo ] && ! command -v npm >/dev/null; then
    missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
