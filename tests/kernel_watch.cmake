# SPDX-License-Identifier: MIT
# test_kernel_watch reaches the kernel side of watch in the command's model.
if(TARGET test_kernel_watch)
  target_link_libraries(test_kernel_watch PRIVATE hgwlan_view)
endif()
