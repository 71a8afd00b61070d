# SPDX-License-Identifier: MIT
# test_cli_hosts_target runs the hgwlan program from the build tree: build it
# first.
if(TARGET test_cli_hosts_target AND TARGET hgwlan_cli)
  add_dependencies(test_cli_hosts_target hgwlan_cli)
endif()
