# SPDX-License-Identifier: MIT
# Installs the headers, both libraries with their SONAME links, a CMake
# package (find_package(Varnelo) giving Varnelo::Varnelo and Varnelo::Bulk),
# varnelo.pc and varnelo-bulk.pc.  The CMake
# package finds the prefix from its own place, so the tree may be moved.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(VARNELO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Varnelo
    CACHE STRING "Where the CMake package files go, relative to the prefix")
mark_as_advanced(VARNELO_CMAKE_DIR)

# Components (the Debian packages): runtime, what programs load (the DLL, the
# .so under its SONAME); dev, what builds against it.
install(TARGETS Varnelo VarneloBulk EXPORT VarneloTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES include/varnelo.h include/varnelo_bulk.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

install(EXPORT VarneloTargets NAMESPACE Varnelo:: FILE VarneloTargets.cmake
  DESTINATION ${VARNELO_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/VarneloConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VarneloConfig.cmake
  INSTALL_DESTINATION ${VARNELO_CMAKE_DIR})
# 1.x hosts share the records and the six functions; 2.0 may not.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VarneloConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VarneloConfig.cmake
              ${PROJECT_BINARY_DIR}/VarneloConfigVersion.cmake
  DESTINATION ${VARNELO_CMAKE_DIR} COMPONENT dev)

# The .pc files are written when installing, so that it names the prefix really
# installed to (`cmake --install --prefix DIR` included).
set(VARNELO_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(_varnelo_pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(_varnelo_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# A static libVarnelo needs its hosts to define VARNELO_STATIC and to link
# the C++ runtime it uses.
set(_varnelo_pc_cflags "")
set(_varnelo_pc_libs_private "")
if(NOT VARNELO_SHARED)
  set(_varnelo_pc_cflags " -DVARNELO_STATIC")
  foreach(lib IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
    if(NOT lib MATCHES "^(c|gcc|gcc_s|gcc_eh)$" AND NOT lib MATCHES "/")
      string(APPEND _varnelo_pc_libs_private " -l${lib}")
    endif()
  endforeach()
  string(STRIP "${_varnelo_pc_libs_private}" _varnelo_pc_libs_private)
endif()
install(CODE "
  set(VARNELO_PC_CFLAGS [[${_varnelo_pc_cflags}]])
  set(VARNELO_PC_LIBS_PRIVATE [[${_varnelo_pc_libs_private}]])
  set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
  set(PROJECT_VERSION [[${PROJECT_VERSION}]])
  set(VARNELO_PC_LIBDIR [[${_varnelo_pc_LIBDIR}]])
  set(VARNELO_PC_INCLUDEDIR [[${_varnelo_pc_INCLUDEDIR}]])
  set(VARNELO_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file([[${PROJECT_SOURCE_DIR}/cmake/varnelo.pc.in]]
                 [[${PROJECT_BINARY_DIR}/pkgconfig/varnelo.pc]] @ONLY)
  configure_file([[${PROJECT_SOURCE_DIR}/cmake/varnelo-bulk.pc.in]]
                 [[${PROJECT_BINARY_DIR}/pkgconfig/varnelo-bulk.pc]] @ONLY)"
  COMPONENT dev)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/varnelo.pc
              ${PROJECT_BINARY_DIR}/pkgconfig/varnelo-bulk.pc
  DESTINATION ${VARNELO_PKGCONFIG_DIR} COMPONENT dev)
