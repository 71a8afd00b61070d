# SPDX-License-Identifier: MIT
# test_json_print reaches the command's JSON printer in its model directly.
if(TARGET test_json_print)
  target_link_libraries(test_json_print PRIVATE hgwlan_view)
  if(HGWLAN_BUNDLE_CJSON)
    target_link_libraries(test_json_print PRIVATE ${CJSON_STATIC_LIB})
  endif()
endif()
