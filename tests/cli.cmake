# SPDX-License-Identifier: MIT
# test_cli runs the hgwlan program from the build tree: build it first.
if(TARGET test_cli AND TARGET hgwlan_cli)
  add_dependencies(test_cli hgwlan_cli)
endif()
