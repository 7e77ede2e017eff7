# SPDX-License-Identifier: MIT
# `cmake --build BUILD --target uninstall` removes what the last install of
# this build tree recorded in its install_manifest.txt.  Only at the top
# level: a parent project's install is the parent's to undo.
include_guard(GLOBAL)
if(PROJECT_IS_TOP_LEVEL AND NOT TARGET uninstall)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake.in
                 ${PROJECT_BINARY_DIR}/VarneloUninstall.cmake @ONLY)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/VarneloUninstall.cmake
    COMMENT "Removing the files of the last install")
endif()
