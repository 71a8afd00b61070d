# SPDX-License-Identifier: MIT
# Installs the library, its header, a pkg-config file and a CMake package, in
# components a firmware image picks from:
#   runtime  libhgwlan.so.1 and its versioned file: what the router needs
#   dev      the header, the libhgwlan.so namelink, the pkg-config file and the
#            CMake package: what a firmware build needs
#   tools    the hgwlan command, its manual page and its completion (tools/)
# The simulators of sim/ are never installed: they stand in for the router's
# own processes in the demo and the tests only.
include(CMakePackageConfigHelpers)

install(TARGETS hgwlan EXPORT hgwlanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/hgwlan.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

if(HGWLAN_BUNDLE_CJSON)
  # cJSON lives inside libhgwlan here, so its header comes along.
  install(FILES ${CJSON_STATIC_INCLUDE}/cjson/cJSON.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/cjson
    COMPONENT dev)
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
install(FILES ${PROJECT_BINARY_DIR}/hgwlan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)

set(HGWLAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/hgwlan)
install(EXPORT hgwlanTargets NAMESPACE hgwlan:: DESTINATION ${HGWLAN_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/hgwlanConfig.cmake.in
  ${PROJECT_BINARY_DIR}/hgwlanConfig.cmake INSTALL_DESTINATION ${HGWLAN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/hgwlanConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/hgwlanConfig.cmake ${PROJECT_BINARY_DIR}/hgwlanConfigVersion.cmake
  DESTINATION ${HGWLAN_CMAKE_DIR} COMPONENT dev)
