# SPDX-License-Identifier: MIT
# Compiler settings that the library's results depend on, shared by every
# target of the project.  Results must be the same to the last bit on every
# platform: IEEE double arithmetic, one rounding per operation.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

add_library(varnelo_flags INTERFACE)
set(VARNELO_SANITIZE "" CACHE STRING
  "Sanitizers to build everything with, as for -fsanitize= (empty: none)")

# GNU-style command lines: GCC and clang, not clang-cl or MSVC.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND
   NOT CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
  set(VARNELO_GNU_FRONTEND ON)
else()
  set(VARNELO_GNU_FRONTEND OFF)
endif()
# GNU-style linkers (BFD, gold, lld) take version scripts; Apple's and
# Microsoft's do not.
if(VARNELO_GNU_FRONTEND AND NOT APPLE AND NOT WIN32)
  check_linker_flag(CXX
    "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/../src/exports.map"
    VARNELO_GNU_LINKER)
else()
  set(VARNELO_GNU_LINKER OFF)
endif()

if(VARNELO_GNU_FRONTEND)
  # No fused multiply-add (GCC contracts by default on ARM and FMA targets),
  # no value-changing optimisation, no errno side effects from sqrt.
  # Exceptions never trap (the IEEE default the library relies on), so the
  # compiler may evaluate both sides of a select and vectorise the loops over
  # alternative colours; no value changes (Clang assumes this by default).
  target_compile_options(varnelo_flags INTERFACE
    -ffp-contract=off -fno-fast-math -fno-math-errno -fno-trapping-math)
  check_cxx_source_compiles("
    #if !defined(__i386__)
    #error not 32-bit x86
    #endif
    int main() { return 0; }" VARNELO_TARGET_I386)
  if(VARNELO_TARGET_I386)
    # x87 arithmetic would round through 80-bit registers.
    target_compile_options(varnelo_flags INTERFACE -msse2 -mfpmath=sse)
  endif()
  target_compile_options(varnelo_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
  if(VARNELO_WERROR)
    target_compile_options(varnelo_flags INTERFACE -Werror)
  endif()
  # Sanitizer builds (e.g. address,undefined or thread) instrument every
  # target; a finding stops the program instead of scrolling past.
  if(VARNELO_SANITIZE)
    target_compile_options(varnelo_flags INTERFACE -fsanitize=${VARNELO_SANITIZE}
      -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
    target_link_options(varnelo_flags INTERFACE -fsanitize=${VARNELO_SANITIZE})
  endif()
elseif(VARNELO_SANITIZE)
  message(FATAL_ERROR "VARNELO_SANITIZE needs GCC or clang with GNU-style options; "
                      "${CMAKE_CXX_COMPILER_ID} is not one")
endif()
if(MSVC)
  target_compile_options(varnelo_flags INTERFACE /fp:precise /W4)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang-cl may fuse a * b + c under /fp:precise; every rounding counts.
    target_compile_options(varnelo_flags INTERFACE /clang:-ffp-contract=off)
  endif()
  if(VARNELO_WERROR)
    target_compile_options(varnelo_flags INTERFACE /WX)
  endif()
endif()
