# SPDX-License-Identifier: MIT
# Fails unless every place that states the version agrees with the header:
# the CMake project, the CMake package's version file and, when present, the
# Python package (pyproject.toml and the module's __version__).
# Usage: cmake -DHEADER=<varnelo.h> -DPROJECT_VERSION=<x.y.z>
#              -DCONFIG_VERSION_FILE=<VarneloConfigVersion.cmake>
#              -DPYTHON_DIR=<python/> [-DPYTHON=<interpreter>] -P check_version.cmake
file(STRINGS ${HEADER} lines REGEX "^#define VARNELO_VERSION_(MAJOR|MINOR|PATCH) ")
set(parts)
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "VARNELO_VERSION_${part} +([0-9]+)" _ "${lines}")
  if(CMAKE_MATCH_1 STREQUAL "")
    message(FATAL_ERROR "${HEADER}: no VARNELO_VERSION_${part}")
  endif()
  list(APPEND parts ${CMAKE_MATCH_1})
endforeach()
list(JOIN parts "." expected)
message(STATUS "header: ${expected}")
set(mismatches)

function(compare what found)
  message(STATUS "${what}: ${found}")
  if(NOT found STREQUAL expected)
    set(mismatches "${mismatches}\n  ${what} says ${found}" PARENT_SCOPE)
  endif()
endfunction()

compare("CMake project" "${PROJECT_VERSION}")
file(STRINGS ${CONFIG_VERSION_FILE} line REGEX "^set\\(PACKAGE_VERSION ")
string(REGEX MATCH "\"([^\"]*)\"" _ "${line}")
compare("${CONFIG_VERSION_FILE}" "${CMAKE_MATCH_1}")

set(pyproject ${PYTHON_DIR}/pyproject.toml)
if(EXISTS ${pyproject})
  file(STRINGS ${pyproject} line REGEX "^version *= *\"")
  if(line)  # absent when the version is dynamic
    string(REGEX MATCH "\"([^\"]*)\"" _ "${line}")
    compare("${pyproject}" "${CMAKE_MATCH_1}")
  endif()
endif()
if(PYTHON AND EXISTS ${PYTHON_DIR}/varnelo/__init__.py)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1
            VARNELO_LIBRARY=${LIBRARY} VARNELO_BULK_LIBRARY=${BULK_LIBRARY} ${PYTHON} -c "import varnelo; print(varnelo.__version__)"
    OUTPUT_VARIABLE found ERROR_VARIABLE error RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot read the Python package's __version__:\n${error}")
  endif()
  compare("Python varnelo.__version__" "${found}")
endif()

if(mismatches)
  message(FATAL_ERROR "versions disagree with ${HEADER} (${expected}):${mismatches}")
endif()
