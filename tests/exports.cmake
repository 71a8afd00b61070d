# SPDX-License-Identifier: MIT
# Exactly the listed symbols leave libhgwlan: the functions built so far, and
# cJSON's where the library carries cJSON inside (exports-cjson.txt).
set(HGWLAN_EXPORT_LISTS ${CMAKE_CURRENT_SOURCE_DIR}/exports.txt)
if(HGWLAN_BUNDLE_CJSON AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/exports-cjson.txt)
  list(APPEND HGWLAN_EXPORT_LISTS ${CMAKE_CURRENT_SOURCE_DIR}/exports-cjson.txt)
endif()
add_test(NAME exports
  COMMAND ${HGWLAN_SANDBOX} ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh
    ${CMAKE_NM} ${CMAKE_READELF} $<TARGET_FILE:hgwlan> ${PROJECT_BINARY_DIR}/src/hgwlan.map
    ${HGWLAN_EXPORT_LISTS})
