# SPDX-License-Identifier: MIT
# Release packages of one build (`cmake --build BUILD --target package`):
#   Linux    varnelo-VERSION-linux-ARCH.tar.gz, and natively the Debian
#            packages libvarnelo1 (the library under its SONAME), libvarnelo-dev
#            (header, .so link, CMake package, varnelo.pc) and varnelo (the tool,
#            its manual page and bash completion);
#   Windows  varnelo-VERSION-win32.zip or -win64.zip.
# Each package gets a .sha256 file of one SHA256SUMS line.  Components: runtime,
# dev and tool from the install rules; the archives add the licence, README and
# changelog at their top, each Debian package its copyright file.  Another
# library installed into the runtime and dev components lands in the same
# archives and packages.  Include it last, after every install rule.
include_guard(GLOBAL)

if(TARGET varnelo AND NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/man/varnelo.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/completions/varnelo
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tool)
endif()
# Only packages take these (EXCLUDE_FROM_ALL): a prefix gets no LICENSE at its top.
install(FILES LICENSE README.md CHANGELOG.md DESTINATION . COMPONENT archive_docs
  EXCLUDE_FROM_ALL)
# The bindings that are source or built elsewhere ride along in archives only:
# the Pascal unit, and the NuGet package that scripts/release builds first.
install(FILES pascal/Varnelo.pas DESTINATION pascal COMPONENT archive_docs EXCLUDE_FROM_ALL)
set(VARNELO_NUPKG "" CACHE FILEPATH "A .nupkg for the archives' dotnet/ folder")
if(VARNELO_NUPKG)
  install(FILES ${VARNELO_NUPKG} DESTINATION dotnet COMPONENT archive_docs EXCLUDE_FROM_ALL)
endif()

# The Debian package of each component, by name.
set(VARNELO_DEB_runtime libvarnelo${PROJECT_VERSION_MAJOR})
set(VARNELO_DEB_dev libvarnelo-dev)
set(VARNELO_DEB_tool varnelo)
foreach(component runtime dev tool)
  install(FILES LICENSE
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VARNELO_DEB_${component}}
    RENAME copyright COMPONENT ${component}_copyright EXCLUDE_FROM_ALL)
endforeach()

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_varnelo_platform win64)
  else()
    set(_varnelo_platform win32)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" _varnelo_platform)
  set(CPACK_GENERATOR TGZ)
  if(NOT CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(APPEND CPACK_GENERATOR DEB)
  endif()
endif()

set(CPACK_PACKAGE_NAME varnelo)
set(CPACK_PACKAGE_VENDOR "The Varnelo authors")
set(CPACK_PACKAGE_CONTACT "The Varnelo authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME varnelo-${PROJECT_VERSION}-${_varnelo_platform})
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Windows: the DLL shipped is the one built, byte for byte (strip would stamp
# the time into it).
if(NOT WIN32)
  set(CPACK_STRIP_FILES ON)
endif()
# Archives: every component in one tree under varnelo-VERSION-PLATFORM/.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_VERBATIM_VARIABLES ON)
# Which components, grouped how, differs between the archives and the Debian
# packages: decided per generator when CPack runs.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/VarneloCPackOptions.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [[
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL runtime runtime_copyright dev dev_copyright)
  if("tool" IN_LIST CPACK_VARNELO_COMPONENTS)
    list(APPEND CPACK_COMPONENTS_ALL tool tool_copyright)
  endif()
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_COMPONENTS_ALL ${CPACK_VARNELO_COMPONENTS} archive_docs)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
]])
# An archive is unpacked anywhere: its .pc files find the prefix from their
# own place (pkg-config's ${pcfiledir}), as the CMake package does.
file(RELATIVE_PATH _varnelo_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" _varnelo_pc_to_prefix "${_varnelo_pc_to_prefix}")
set(CPACK_VARNELO_PC_PREFIX "\${pcfiledir}/${_varnelo_pc_to_prefix}")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/VarneloCPackRelocate.cmake)
file(CONFIGURE OUTPUT ${CPACK_PRE_BUILD_SCRIPTS} @ONLY CONTENT [[
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB_RECURSE pcs "${CPACK_TEMPORARY_DIRECTORY}/*.pc")
  foreach(pc IN LISTS pcs)
    file(READ "${pc}" text)
    string(REGEX REPLACE "(^|\n)prefix=[^\n]*" "\\1prefix=${CPACK_VARNELO_PC_PREFIX}"
           text "${text}")
    file(WRITE "${pc}" "${text}")
  endforeach()
endif()
]])
set(CPACK_VARNELO_COMPONENTS runtime dev)
if(TARGET varnelo)
  list(APPEND CPACK_VARNELO_COMPONENTS tool)
endif()

# Debian: /usr, one package per group of components, dependencies from
# dpkg-shlibdeps and between the three packages.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(_varnelo_exact "(= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${VARNELO_DEB_runtime})
set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${VARNELO_DEB_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${VARNELO_DEB_runtime} ${_varnelo_exact}")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${VARNELO_DEB_tool})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
# The library where the tool links it, and the codec libraries varnelo diff
# loads when it opens their files.
set(_varnelo_tool_depends)
if(VARNELO_TOOL_NEEDS_LIBRARY)
  list(APPEND _varnelo_tool_depends "${VARNELO_DEB_runtime} ${_varnelo_exact}")
endif()
get_property(_varnelo_codec_depends GLOBAL PROPERTY VARNELO_CODEC_DEBIAN_DEPENDS)
list(APPEND _varnelo_tool_depends ${_varnelo_codec_depends})
list(JOIN _varnelo_tool_depends ", " CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS)

include(CPackComponent)

# Groups named as the Debian packages; each package takes its copyright file.
set(_varnelo_long_runtime "The shared libraries libVarnelo.so.${PROJECT_VERSION_MAJOR} and\
 libVarneloBulk.so.${PROJECT_VERSION_MAJOR} (the same comparisons over arrays).")
set(_varnelo_long_dev
    "The header varnelo.h, the CMake package (find_package(Varnelo)) and varnelo.pc.")
set(_varnelo_long_tool "The varnelo command: the library's conversions and comparisons\
 on colours typed at the command line.")
foreach(component runtime dev tool)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${_varnelo_long_${component}}")
  cpack_add_component_group(${upper})
  cpack_add_component(${component} GROUP ${upper})
  cpack_add_component(${component}_copyright GROUP ${upper})
endforeach()
cpack_add_component(archive_docs)
include(CPack)
