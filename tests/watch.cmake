# SPDX-License-Identifier: MIT
# test_watch runs the hgwlan program from the build tree: build it first.
if(TARGET test_watch AND TARGET hgwlan_cli)
  add_dependencies(test_watch hgwlan_cli)
endif()
