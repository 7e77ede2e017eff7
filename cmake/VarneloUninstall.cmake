# `cmake --build BUILD --target uninstall` removes what the last install of
# this build tree recorded in its install_manifest.txt.
include_guard(GLOBAL)
if(NOT TARGET uninstall)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake.in
                 ${PROJECT_BINARY_DIR}/VarneloUninstall.cmake @ONLY)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/VarneloUninstall.cmake
    COMMENT "Removing the files of the last install")
endif()
