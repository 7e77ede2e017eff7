# Fails unless the library exports exactly the six functions, undecorated.
# Usage: cmake -DLIBRARY=<file> -DNM=<nm> -DOBJDUMP=<objdump> -P check_exports.cmake
set(expected Cmp_FeatLv3CMYK Cmp_FeatLv3Gray Rgb2Cmyk_Max cmp_featLv2
             cmp_featLv3PointToLine fnVarnelo)

if(LIBRARY MATCHES "\\.dll$")
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
  endif()
  # The name pointer table lists "[ordinal] name" lines after its heading.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(.*)" table "${dump}")
  set(table "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\n[ \t]*\n.*" "" table "${table}")
  string(REGEX MATCHALL "\\][ \t]+[^ \t\n]+" rows "${table}")
  set(found)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\\][ \t]+" "" name "${row}")
    list(APPEND found ${name})
  endforeach()
else()
  execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} -D failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${dump}")
  set(found)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) [A-Za-z]")
      list(APPEND found ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()

list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exports of ${LIBRARY}:\n  found    ${found}\n  expected ${expected}")
endif()
message(STATUS "exports of ${LIBRARY}: ${found}")
