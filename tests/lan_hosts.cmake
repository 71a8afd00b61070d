# SPDX-License-Identifier: MIT
# test_lan_hosts reaches the merged host view of the command's model.
if(TARGET test_lan_hosts)
  target_link_libraries(test_lan_hosts PRIVATE hgwlan_view)
endif()
