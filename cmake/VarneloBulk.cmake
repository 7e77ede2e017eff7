# SPDX-License-Identifier: MIT
# libVarneloBulk (VarneloBulk.dll): the comparisons over arrays of colours.
# It compiles the core's sources itself, so its values are the core's to the
# bit, but exports only the varnelo_* functions of varnelo_bulk.h.
include_guard(GLOBAL)
find_package(Threads)

set(VARNELO_CORE_SOURCES src/frame.cpp src/convert.cpp src/distances.cpp
    src/ink_ratio.cpp src/gray.cpp)
add_library(VarneloBulk SHARED ${VARNELO_CORE_SOURCES}
  src/bulk/arguments.cpp
  src/bulk/threads.cpp
  src/bulk/status.cpp
  src/bulk/convert.cpp
  src/bulk/chunk.cpp
  src/bulk/compare.cpp
  src/bulk/nearest.cpp
  src/bulk/indexed.cpp
  src/bulk/palette.cpp
  src/bulk/gray.cpp)
target_include_directories(VarneloBulk PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The core's functions are internal here (VARNELO_STATIC): not exported.
target_compile_definitions(VarneloBulk PRIVATE VARNELO_BULK_BUILDING VARNELO_STATIC)
if(VARNELO_GNU_FRONTEND)
  target_compile_options(VarneloBulk PRIVATE -fno-exceptions -fno-rtti)
  # Only where a thread that cannot start is caught.
  set_source_files_properties(src/bulk/threads.cpp TARGET_DIRECTORY VarneloBulk
    PROPERTIES COMPILE_OPTIONS -fexceptions)
endif()
target_link_libraries(VarneloBulk PRIVATE varnelo_flags)
if(Threads_FOUND)
  target_link_libraries(VarneloBulk PRIVATE Threads::Threads)
endif()
set_target_properties(VarneloBulk PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
if(WIN32)
  set_target_properties(VarneloBulk PROPERTIES PREFIX "" RUNTIME_OUTPUT_NAME VarneloBulk)
endif()
if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_link_options(VarneloBulk PRIVATE -static -static-libgcc -static-libstdc++)
elseif(VARNELO_GNU_LINKER)
  target_link_options(VarneloBulk PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/src/bulk/exports.map -Wl,--as-needed)
  set_property(TARGET VarneloBulk APPEND PROPERTY LINK_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/bulk/exports.map)
  # Sanitizer runtimes are left for the executable to bring.
  if(NOT VARNELO_SANITIZE)
    target_link_options(VarneloBulk PRIVATE -Wl,--no-undefined)
  endif()
endif()
add_library(Varnelo::Bulk ALIAS VarneloBulk)
set_target_properties(VarneloBulk PROPERTIES EXPORT_NAME Bulk)
