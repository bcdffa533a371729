# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-building for Windows with Debian's mingw-w64; included by the
# per-architecture toolchain files, which set TARVW_MINGW_TRIPLET.
set(CMAKE_SYSTEM_NAME Windows)

# The posix-thread variant: its libstdc++ has std::mutex and std::thread.
set(CMAKE_C_COMPILER ${TARVW_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVW_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVW_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVW_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program and library stands alone: the C++ runtime, libgcc and
# winpthreads go inside it, so that it needs no DLL beyond the system's.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
