# Cross build for 32-bit Windows with mingw-w64 (Debian: g++-mingw-w64-i686):
# the release build, with the plug-in ABI of existing 32-bit libraries.
#
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QRV_MINGW_TRIPLET i686-w64-mingw32)
set(QRV_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
