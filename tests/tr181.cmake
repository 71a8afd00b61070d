# SPDX-License-Identifier: MIT
# test_tr181 reaches the data model's names of the command's model directly.
if(TARGET test_tr181)
  target_link_libraries(test_tr181 PRIVATE hgwlan_view)
  if(HGWLAN_BUNDLE_CJSON)
    target_link_libraries(test_tr181 PRIVATE ${CJSON_STATIC_LIB})
  endif()
endif()
