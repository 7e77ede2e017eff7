# SPDX-License-Identifier: MIT
# Compiles tests/header/dialect.c with every compiler given, in every dialect
# the header supports, pedantic and with warnings as errors.
# Usage: cmake -DC_COMPILERS=a;b -DCXX_COMPILERS=c;d -DINCLUDE=<dir> -DSOURCE=<file>
#              -DWORK=<dir> -P check_dialects.cmake
set(flags -pedantic-errors -Wall -Wextra -Wconversion -Wsign-conversion -Werror
          -I${INCLUDE} -c)
file(MAKE_DIRECTORY ${WORK})
set(failed)
foreach(lang C CXX)
  if(lang STREQUAL "C")
    set(dialects c89 c99 c11 c17)
    set(language c)
  else()
    set(dialects c++98 c++03 c++11 c++14 c++17 c++20)
    set(language c++)
  endif()
  foreach(compiler IN LISTS ${lang}_COMPILERS)
    foreach(dialect IN LISTS dialects)
      execute_process(
        COMMAND ${compiler} -std=${dialect} -x ${language} ${flags} ${SOURCE}
                -o ${WORK}/dialect.o
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
      get_filename_component(name ${compiler} NAME)
      if(rc EQUAL 0)
        message(STATUS "${name} -std=${dialect}: ok")
      else()
        message("${name} -std=${dialect} FAILED:\n${out}")
        list(APPEND failed "${name} -std=${dialect}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "the header does not compile with: ${failed}")
endif()
