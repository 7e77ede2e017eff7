# Compiler settings that the library's results depend on, shared by every
# target of the project.  Results must be the same to the last bit on every
# platform: IEEE double arithmetic, one rounding per operation.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)

add_library(varnelo_flags INTERFACE)
set(VARNELO_SANITIZE "" CACHE STRING
  "Sanitizers to build everything with, as for -fsanitize= (empty: none)")

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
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
elseif(MSVC)
  target_compile_options(varnelo_flags INTERFACE /fp:precise /W4)
  if(VARNELO_WERROR)
    target_compile_options(varnelo_flags INTERFACE /WX)
  endif()
endif()
