# SPDX-License-Identifier: MIT
# 64-bit Windows, Varnelo.dll, with Debian's MinGW-w64 cross compiler (package
# g++-mingw-w64-x86-64); tests run under Wine (package wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VARNELO_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNELO_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VARNELO_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${VARNELO_TRIPLET}-windres)
set(VARNELO_SYSROOT /usr/${VARNELO_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${VARNELO_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian keeps the 64-bit loader out of PATH unless the wine package is there.
find_program(VARNELO_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
if(NOT VARNELO_WINE64)
  set(VARNELO_WINE64 wine64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNELO_WINE64})
