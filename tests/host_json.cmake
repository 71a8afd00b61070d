# SPDX-License-Identifier: MIT
# test_host_json reaches the command's record writer in its model directly.
if(TARGET test_host_json)
  target_link_libraries(test_host_json PRIVATE hgwlan_view)
  if(HGWLAN_BUNDLE_CJSON)
    target_link_libraries(test_host_json PRIVATE ${CJSON_STATIC_LIB})
  endif()
endif()
