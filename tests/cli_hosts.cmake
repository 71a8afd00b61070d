# SPDX-License-Identifier: MIT
# test_cli_hosts runs the hgwlan program on the simulated LAN, and asks the
# kernel itself (the model's netlink reader) whether it can be read at all.
if(TARGET test_cli_hosts AND TARGET hgwlan_cli)
  add_dependencies(test_cli_hosts hgwlan_cli)
  target_link_libraries(test_cli_hosts PRIVATE hgwlan_view)
  if(HGWLAN_BUNDLE_CJSON)
    target_link_libraries(test_cli_hosts PRIVATE ${CJSON_STATIC_LIB})
  endif()
endif()
