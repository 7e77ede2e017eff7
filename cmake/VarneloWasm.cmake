# SPDX-License-Identifier: MIT
# The WebAssembly module of the library and its bulk interface for the
# JavaScript package (configured with cmake/wasm32.cmake): single-threaded,
# with no C library, the core and bulk objects of the native build and the
# module's own calls (src/wasm/).  Builds
#   varnelo.wasm  the module
#   corpus.wasm   the golden corpus's inputs, for its runners
include_guard(GLOBAL)

# IEEE double arithmetic, no contraction (varnelo_flags); WebAssembly has no
# fused multiply-add outside relaxed SIMD, which stays off, and plain SIMD128
# keeps every operation IEEE.  Bulk memory makes memcpy and memset
# instructions.  The few standard headers come from js/wasm/include.
target_compile_options(varnelo_flags INTERFACE
  -ffreestanding -nostdlibinc -nostdinc++ -msimd128 -mbulk-memory -mnontrapping-fptoint
  -msign-ext -fno-exceptions -fno-rtti -fno-threadsafe-statics)
target_include_directories(varnelo_flags SYSTEM INTERFACE
  ${PROJECT_SOURCE_DIR}/js/wasm/include)
target_link_options(varnelo_flags INTERFACE -nostdlib -Wl,--no-entry -Wl,--strip-all
  -Wl,-z,stack-size=65536)

# The library's Rgb2Cmyk_Max is renamed: src/wasm/channels.cpp exports it
# under its own name, taking the channels as WebAssembly passes them.
target_compile_definitions(varnelo_core PRIVATE Rgb2Cmyk_Max=varnelo_rgb2cmyk_bytes)
varnelo_objects(varnelo_bulk_objects ${VARNELO_BULK_SOURCES})
target_compile_definitions(varnelo_bulk_objects PRIVATE VARNELO_BULK_BUILDING
  VARNELO_NO_THREADS=1 Rgb2Cmyk_Max=varnelo_rgb2cmyk_bytes)
# Without threads the bulk interface never asks for the processor count.
set_source_files_properties(src/bulk/threads.cpp TARGET_DIRECTORY varnelo_bulk_objects
  PROPERTIES COMPILE_OPTIONS -Wno-unused-function)

# The module exports what the two DLLs export (their .def files list the
# names), and the allocator for the host's buffers.
set(VARNELO_WASM_EXPORTS malloc free)
foreach(def src/Varnelo.def src/bulk/VarneloBulk.def)
  file(STRINGS ${def} _varnelo_def_lines REGEX "^    [A-Za-z_][A-Za-z0-9_]*$")
  list(TRANSFORM _varnelo_def_lines STRIP)
  list(APPEND VARNELO_WASM_EXPORTS ${_varnelo_def_lines})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
endforeach()
list(TRANSFORM VARNELO_WASM_EXPORTS PREPEND -Wl,--export= OUTPUT_VARIABLE _varnelo_exports)

add_library(varnelo_wasm_runtime OBJECT js/wasm/runtime.cpp)
target_link_libraries(varnelo_wasm_runtime PRIVATE varnelo_flags)

add_executable(varnelo_wasm src/wasm/channels.cpp src/wasm/exports.cpp
  $<TARGET_OBJECTS:varnelo_core> $<TARGET_OBJECTS:varnelo_bulk_objects>
  $<TARGET_OBJECTS:varnelo_wasm_runtime>)
target_include_directories(varnelo_wasm PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(varnelo_wasm PRIVATE varnelo_flags)
target_link_options(varnelo_wasm PRIVATE ${_varnelo_exports})
set_target_properties(varnelo_wasm PROPERTIES OUTPUT_NAME varnelo SUFFIX .wasm)

add_executable(varnelo_wasm_corpus tests/corpus/wasm_cases.cpp
  $<TARGET_OBJECTS:varnelo_wasm_runtime>)
target_include_directories(varnelo_wasm_corpus PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(varnelo_wasm_corpus PRIVATE varnelo_flags)
set_target_properties(varnelo_wasm_corpus PROPERTIES OUTPUT_NAME corpus SUFFIX .wasm)
