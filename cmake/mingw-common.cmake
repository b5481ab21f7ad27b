# What the mingw-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR,
# QRV_MINGW_TRIPLET and QRV_WINE_NAMES (QRV_WINE_PATHS) and includes this.
#
# The programs link libgcc, libstdc++ and winpthread statically, so they run
# on a bare Windows without extra DLLs. Built programs run through Wine
# (CMAKE_CROSSCOMPILING_EMULATOR), which is how ctest starts the tests.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: <thread> and friends are complete there.
find_program(CMAKE_C_COMPILER NAMES ${QRV_MINGW_TRIPLET}-gcc-posix ${QRV_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QRV_MINGW_TRIPLET}-g++-posix ${QRV_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QRV_MINGW_TRIPLET}-windres REQUIRED)
find_program(QRV_OBJDUMP NAMES ${QRV_MINGW_TRIPLET}-objdump objdump)

# Libraries and headers come from the target's root and from the folders of
# the cross-built dependencies; programs from the host.
# QRV_WIN32_DEPS: the cross-built libraries (scripts/win32-deps.sh), by
# default in the build folder.
if(NOT QRV_WIN32_DEPS)
  set(QRV_WIN32_DEPS ${CMAKE_BINARY_DIR}/deps/install)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QRV_WIN32_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${QRV_MINGW_TRIPLET} ${QRV_WIN32_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# zlib from libz-mingw-w64-dev, the static archive: the programs need no
# zlib1.dll beside them.
if(EXISTS /usr/${QRV_MINGW_TRIPLET}/lib/libz.a)
  set(ZLIB_LIBRARY /usr/${QRV_MINGW_TRIPLET}/lib/libz.a CACHE FILEPATH "zlib for the target")
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(QRV_WINE NAMES ${QRV_WINE_NAMES} PATHS ${QRV_WINE_PATHS})
if(QRV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QRV_WINE})
endif()
