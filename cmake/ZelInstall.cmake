# Installation with `cmake --install`: the public headers, libcomrt.so,
# libzelutils.so, the module libzelmsxml.so and the client layer
# libzelclient.so with versioned SONAMEs, a CMake package (find_package(zelxml):
# zelxml::comrt, zelxml::zelutils, zelxml::zelmsxml, zelxml::client and
# ZELXML_MODULE_FILE) and the pkg-config files zelxml.pc and zelxml-client.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(zel_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zelxml)

# Installed libraries find their siblings in their own directory.
set_target_properties(zelutils zelmsxml PROPERTIES INSTALL_RPATH "$ORIGIN")
# A program that links the module uses its header, which needs comrt's.
target_link_libraries(zelmsxml INTERFACE comrt)
# A program links the module to let the client layer reach it directly; the
# layer refers to the module's entry points only weakly, which a linker that
# drops unreferenced libraries (--as-needed) would not count as a use.
target_link_options(zelmsxml INTERFACE "LINKER:--no-as-needed")

install(TARGETS comrt zelutils zelmsxml zelclient EXPORT zelxmlTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/comrt include/zelutils include/zelxml
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT zelxmlTargets NAMESPACE zelxml:: DESTINATION ${zel_package_dir})
# The module's path relative to the prefix, by its SONAME, which is what a
# registration should name so that it survives compatible updates.
set(ZELXML_MODULE_FILE
  ${CMAKE_INSTALL_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}zelmsxml${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION_MAJOR})
configure_package_config_file(cmake/zelxmlConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zelxmlConfig.cmake
  INSTALL_DESTINATION ${zel_package_dir}
  PATH_VARS ZELXML_MODULE_FILE)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelxmlConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelxmlConfig.cmake ${PROJECT_BINARY_DIR}/zelxmlConfigVersion.cmake
  DESTINATION ${zel_package_dir})

# zelxml.pc is written when installing, so that it names the prefix of that
# installation (cmake --install --prefix) rather than the configured one.
install(CODE "
  set(ZEL_PC_TEMPLATE [[${PROJECT_SOURCE_DIR}/cmake/zelxml.pc.in]])
  set(ZEL_PC_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
  set(ZEL_PC_INCLUDEDIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
  set(ZEL_PC_MODULE [[${ZELXML_MODULE_FILE}]])
  set(ZEL_PC_VERSION [[${PROJECT_VERSION}]])
  include([[${PROJECT_SOURCE_DIR}/cmake/ZelWritePkgConfig.cmake]])
  set(ZEL_PC_TEMPLATE [[${PROJECT_SOURCE_DIR}/cmake/zelxml-client.pc.in]])
  include([[${PROJECT_SOURCE_DIR}/cmake/ZelWritePkgConfig.cmake]])
")
