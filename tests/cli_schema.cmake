# SPDX-License-Identifier: MIT
# test_cli_schema runs the hgwlan program from the build tree: build it first.
if(TARGET test_cli_schema AND TARGET hgwlan_cli)
  add_dependencies(test_cli_schema hgwlan_cli)
endif()
