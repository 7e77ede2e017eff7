# SPDX-License-Identifier: MIT
# A plain configure as a new user runs it, on a machine without GoogleTest:
# it must choose the Release build type and, failing, say what is missing and
# how to build without the tests.
# Usage: cmake -DSOURCE=<dir> -DWORK=<dir> -DGENERATOR=<name> -P check_configure.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR}
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DVARNELO_GTEST_SOURCE_DIR=${WORK}/none
          -DVARNELO_BUILD_BENCH=OFF -DVARNELO_BUILD_TOOLS=OFF -DVARNELO_BUILD_EXAMPLES=OFF
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}")
set(problems)
if(rc EQUAL 0)
  list(APPEND problems "configuring without GoogleTest succeeded")
endif()
foreach(wanted "No build type given: Release" "GoogleTest not found" "libgtest-dev"
               "-DBUILD_TESTING=OFF")
  string(FIND "${flat}" "${wanted}" at)
  if(at EQUAL -1)
    list(APPEND problems "no \"${wanted}\" in the output")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}\noutput:\n${out}")
endif()
