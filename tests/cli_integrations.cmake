# SPDX-License-Identifier: MIT
# test_cli_rpcd and test_cli_metrics run the hgwlan program: build it first.
# test_cli_metrics also builds the simulated LAN and asks the kernel itself
# (the model's netlink reader) whether its tables can be read at all.
foreach(t test_cli_rpcd test_cli_metrics)
  if(TARGET ${t} AND TARGET hgwlan_cli)
    add_dependencies(${t} hgwlan_cli)
  endif()
endforeach()
if(TARGET test_cli_metrics)
  target_link_libraries(test_cli_metrics PRIVATE hgwlan_view)
  if(HGWLAN_BUNDLE_CJSON)
    target_link_libraries(test_cli_metrics PRIVATE ${CJSON_STATIC_LIB})
  endif()
endif()
