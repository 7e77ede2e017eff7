# SPDX-License-Identifier: MIT
# Fails unless the library exports exactly the six functions (or the
# comma-separated EXPECTED names), undecorated, and, for a DLL, imports nothing
# but Windows system DLLs.
# Usage: cmake -DLIBRARY=<file> -DNM=<nm> -DOBJDUMP=<objdump> [-DEXPECTED=a,b]
#              -P check_exports.cmake
set(expected Cmp_FeatLv3CMYK Cmp_FeatLv3Gray Rgb2Cmyk_Max cmp_featLv2
             cmp_featLv3PointToLine fnVarnelo)
if(DEFINED EXPECTED)
  string(REPLACE "," ";" expected "${EXPECTED}")
endif()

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
  # Drop the "[ordinal]" columns first: brackets would fuse CMake list items.
  string(REGEX REPLACE "\\[[ \t]*[0-9]+\\]" "" table "${table}")
  string(REGEX MATCHALL "[^ \t\n]+" found "${table}")
  # Only system DLLs may be imported: no MinGW runtime DLL to ship beside it.
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" import "${import}")
    string(TOLOWER "${import}" lower)
    if(NOT lower MATCHES "^(kernel32|msvcrt|user32|advapi32|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")
      message(FATAL_ERROR "${LIBRARY} imports ${import}, not a Windows system DLL")
    endif()
    list(APPEND system_imports ${import})
  endforeach()
  message(STATUS "imports of ${LIBRARY}: ${system_imports}")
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
