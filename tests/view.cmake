# SPDX-License-Identifier: MIT
# test_view reaches the command's model directly; the library's objects it
# calls come with every test binary, cJSON for the target's build with them.
if(TARGET test_view)
  target_link_libraries(test_view PRIVATE hgwlan_view)
  if(HGWLAN_BUNDLE_CJSON)
    target_link_libraries(test_view PRIVATE ${CJSON_STATIC_LIB})
  endif()
endif()
