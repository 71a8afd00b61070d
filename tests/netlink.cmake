# SPDX-License-Identifier: MIT
# test_netlink reaches the kernel reader of the command's model directly.
if(TARGET test_netlink)
  target_link_libraries(test_netlink PRIVATE hgwlan_view)
endif()
