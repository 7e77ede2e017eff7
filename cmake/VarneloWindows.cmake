# SPDX-License-Identifier: MIT
# Windows DLLs as Windows developers expect them: a version resource, the
# same bytes from every clean build, the MinGW import library (.dll.a) and an
# MSVC one (.lib) made from the library's .def file, and the DLLs beside the
# programs that load them in the build tree.  Include it before the first
# target; call varnelo_windows_library() once per DLL.  Does nothing off
# Windows.
include_guard(GLOBAL)

if(WIN32)
  enable_language(RC)
  # One folder for every DLL and program, so the tool and the test hosts
  # start in the build tree without a PATH of their own.
  if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  endif()
  # No link time in the PE header: a rebuild gives the same bytes.
  if(MINGW)
    add_link_options(-Wl,--no-insert-timestamp)
  elseif(MSVC)
    add_link_options(/Brepro)
  endif()
  # llvm-dlltool writes the short import format MSVC's linker writes.
  find_program(VARNELO_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 ${CMAKE_DLLTOOL}
               DOC "dlltool that writes the MSVC import libraries")
  find_program(VARNELO_LIB_NM NAMES llvm-nm llvm-nm-14 ${CMAKE_NM}
               DOC "nm that reads the MSVC import libraries")
  # An MSVC-mode host built with clang and lld-link, when both are there.
  find_program(VARNELO_MSVC_CLANG NAMES clang clang-14 DOC "clang for the MSVC-mode host")
  find_program(VARNELO_LLD_LINK NAMES lld-link lld-link-14 DOC "lld-link for the MSVC-mode host")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VARNELO_DLLTOOL_MACHINE i386:x86-64)
    set(VARNELO_MSVC_TARGET x86_64-pc-windows-msvc)
  else()
    set(VARNELO_DLLTOOL_MACHINE i386)
    set(VARNELO_MSVC_TARGET i686-pc-windows-msvc)
  endif()
  set(VARNELO_WINE_ENVIRONMENT
      "WINEPREFIX=${PROJECT_BINARY_DIR}/wine;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
endif()

# varnelo_windows_library(TARGET DESCRIPTION text DEF file.def [HOST host.c])
# gives the DLL of TARGET its version resource, writes TARGET's MSVC import
# library from DEF (TARGET.lib beside the .dll.a), installs both with the
# .def, and adds the tests: the .lib names exactly the DLL's exports, the
# version resource carries the project version, and HOST, a C file with the
# entry point varnelo_host_entry, links against the .lib in MSVC mode and
# returns 0 under the emulator.
function(varnelo_windows_library target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;DEF;HOST" "")
  if(NOT arg_DESCRIPTION OR NOT arg_DEF)
    message(FATAL_ERROR "varnelo_windows_library(${target}): DESCRIPTION and DEF are needed")
  endif()
  get_filename_component(def ${arg_DEF} ABSOLUTE)
  get_target_property(name ${target} RUNTIME_OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()

  set(VARNELO_RC_NAME ${name})
  set(VARNELO_RC_DESCRIPTION ${arg_DESCRIPTION})
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VARNELO_RC_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VarneloVersion.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})

  if(MSVC)
    # MSVC's linker writes the import library itself.
    install(FILES ${def} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
    return()
  endif()
  if(NOT VARNELO_DLLTOOL)
    message(FATAL_ERROR "${target}: no dlltool for ${name}.lib (Debian: package llvm)")
  endif()
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/${name}.lib)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${VARNELO_DLLTOOL} -m ${VARNELO_DLLTOOL_MACHINE} -d ${def} -l ${lib}
    DEPENDS ${def}
    COMMENT "MSVC import library ${name}.lib"
    VERBATIM)
  add_custom_target(${target}_msvc_import_library ALL DEPENDS ${lib})
  install(FILES ${lib} ${def} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)

  if(NOT (PROJECT_IS_TOP_LEVEL AND BUILD_TESTING))
    return()
  endif()
  add_test(NAME ${target}_windows_files
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}> -DIMPORT_LIBRARY=${lib}
            -DDEF=${def} -DNM=${VARNELO_LIB_NM} -DOBJDUMP=${CMAKE_OBJDUMP}
            -DVERSION=${PROJECT_VERSION} -DDESCRIPTION=${arg_DESCRIPTION}
            -P ${PROJECT_SOURCE_DIR}/tests/windows/check_library.cmake)
  if(arg_HOST AND VARNELO_MSVC_CLANG AND VARNELO_LLD_LINK AND CMAKE_CROSSCOMPILING_EMULATOR)
    get_filename_component(host ${arg_HOST} ABSOLUTE)
    set(exe ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${target}_msvc_host.exe)
    # No MSVC runtime or SDK here: no C library, an entry point of its own.
    add_custom_command(OUTPUT ${exe}
      COMMAND ${VARNELO_MSVC_CLANG} --target=${VARNELO_MSVC_TARGET} -fuse-ld=lld -nostdlib
              -O2 -ffp-contract=off -Wall -Wextra -Werror -I${PROJECT_SOURCE_DIR}/include
              -o ${exe} ${host} ${lib} -Wl,-entry:varnelo_host_entry -Wl,-subsystem:console
      DEPENDS ${host} ${lib}
      COMMENT "MSVC-mode host ${target}_msvc_host.exe"
      VERBATIM)
    add_custom_target(${target}_msvc_host ALL DEPENDS ${exe})
    add_test(NAME ${target}_msvc_host COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${exe})
    set_tests_properties(${target}_msvc_host PROPERTIES ENVIRONMENT
                         "${VARNELO_WINE_ENVIRONMENT}")
  else()
    message(STATUS "${target}: no MSVC-mode host test (needs clang, lld-link and an emulator)")
  endif()
endfunction()
