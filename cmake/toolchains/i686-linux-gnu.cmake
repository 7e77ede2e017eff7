# SPDX-License-Identifier: MIT
# 32-bit x86 Linux with Debian's cross compiler (package g++-i686-linux-gnu).
# Tests run on this machine through the cross toolchain's own loader, or under
# qemu-i386 where the kernel cannot run 32-bit programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VARNELO_TRIPLET i686-linux-gnu)
set(CMAKE_C_COMPILER ${VARNELO_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VARNELO_TRIPLET}-g++)
set(VARNELO_SYSROOT /usr/${VARNELO_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${VARNELO_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(_loader ${VARNELO_SYSROOT}/lib/ld-linux.so.2)
execute_process(COMMAND ${_loader} --version RESULT_VARIABLE _native OUTPUT_QUIET
                ERROR_QUIET)
if(_native EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_loader} --library-path ${VARNELO_SYSROOT}/lib)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L ${VARNELO_SYSROOT})
endif()
