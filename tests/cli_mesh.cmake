# SPDX-License-Identifier: MIT
# test_cli_mesh runs the hgwlan program from the build tree: build it first.
if(TARGET test_cli_mesh AND TARGET hgwlan_cli)
  add_dependencies(test_cli_mesh hgwlan_cli)
endif()
