# Cross-building for 64-bit Windows with Debian's MinGW-w64 (posix threads,
# for std::thread) against the static libraries scripts/windows.sh builds
# into HM_MINGW_PREFIX. Programs built here run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HM_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${HM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HM_MINGW_TRIPLE}-windres)

# try_compile reloads this file in a fresh project: the prefix travels in
# the environment.
if(NOT HM_MINGW_PREFIX)
  set(HM_MINGW_PREFIX "$ENV{HM_MINGW_PREFIX}")
endif()
if(NOT HM_MINGW_PREFIX)
  message(FATAL_ERROR "Set HM_MINGW_PREFIX to the folder scripts/windows.sh built the libraries into")
endif()
set(ENV{HM_MINGW_PREFIX} "${HM_MINGW_PREFIX}")

set(CMAKE_FIND_ROOT_PATH /usr/${HM_MINGW_TRIPLE} ${HM_MINGW_PREFIX})
set(CMAKE_PREFIX_PATH ${HM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not hand out the host's include folders and libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${HM_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# No MinGW runtime DLLs to ship: libgcc, libstdc++ and winpthread go in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(HM_WINE wine)
if(HM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HM_WINE})
endif()
