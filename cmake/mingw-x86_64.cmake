# Cross build for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64):
# the build the test suites run from under 64-bit Wine, which starts on
# kernels without 32-bit emulation.
#
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QRV_MINGW_TRIPLET x86_64-w64-mingw32)
set(QRV_WINE_NAMES wine64)
set(QRV_WINE_PATHS /usr/lib/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
