# SPDX-License-Identifier: MIT
# libVarneloBulk (VarneloBulk.dll): the comparisons over arrays of colours.
# It links the core's objects, so its values are the core's to the bit, but
# exports only the varnelo_* functions of varnelo_bulk.h.
include_guard(GLOBAL)
find_package(Threads)

# The bulk library of the core objects `core`; extra definitions after it
# (VARNELO_NO_WIDE) go to the bulk sources too.
function(varnelo_bulk_library target core)
  varnelo_objects(${target}_objects ${VARNELO_BULK_SOURCES})
  target_compile_definitions(${target}_objects PRIVATE VARNELO_BULK_BUILDING ${ARGN})
  if(VARNELO_GNU_FRONTEND)
    # Only where a thread that cannot start is caught.
    set_source_files_properties(src/bulk/threads.cpp TARGET_DIRECTORY ${target}_objects
      PROPERTIES COMPILE_OPTIONS -fexceptions)
  endif()
  add_library(${target} SHARED $<TARGET_OBJECTS:${target}_objects> $<TARGET_OBJECTS:${core}>)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} PRIVATE varnelo_flags)
  if(Threads_FOUND)
    target_link_libraries(${target} PRIVATE Threads::Threads)
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "" RUNTIME_OUTPUT_NAME ${target})
  endif()
  varnelo_shared_link(${target} src/bulk/exports.map)
endfunction()

if(VARNELO_NO_WIDE)
  varnelo_bulk_library(VarneloBulk varnelo_core VARNELO_NO_WIDE)
else()
  varnelo_bulk_library(VarneloBulk varnelo_core)
endif()
add_library(Varnelo::Bulk ALIAS VarneloBulk)
set_target_properties(VarneloBulk PROPERTIES EXPORT_NAME Bulk)
