# Installs the library, its header, a pkg-config file and a CMake package.
include(CMakePackageConfigHelpers)

install(TARGETS hgwlan EXPORT hgwlanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/hgwlan.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(HGWLAN_BUNDLE_CJSON)
  # cJSON lives inside libhgwlan here, so its header comes along.
  install(FILES ${CJSON_STATIC_INCLUDE}/cjson/cJSON.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/cjson)
  set(HGWLAN_PC_REQUIRES "")
  set(HGWLAN_CONFIG_DEPS "")
else()
  set(HGWLAN_PC_REQUIRES "Requires: libcjson")
  set(HGWLAN_CONFIG_DEPS "find_dependency(cJSON)")
endif()

# Relative to the .pc file, so that an install with --prefix (a staging
# directory, a firmware image) points at itself.
file(RELATIVE_PATH HGWLAN_PC_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" HGWLAN_PC_PREFIX "${HGWLAN_PC_PREFIX}")
configure_file(cmake/hgwlan.pc.in ${PROJECT_BINARY_DIR}/hgwlan.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/hgwlan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(HGWLAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/hgwlan)
install(EXPORT hgwlanTargets NAMESPACE hgwlan:: DESTINATION ${HGWLAN_CMAKE_DIR})
configure_package_config_file(cmake/hgwlanConfig.cmake.in
  ${PROJECT_BINARY_DIR}/hgwlanConfig.cmake INSTALL_DESTINATION ${HGWLAN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/hgwlanConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/hgwlanConfig.cmake ${PROJECT_BINARY_DIR}/hgwlanConfigVersion.cmake
  DESTINATION ${HGWLAN_CMAKE_DIR})
