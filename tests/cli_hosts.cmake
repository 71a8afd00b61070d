# SPDX-License-Identifier: MIT
# test_cli_hosts runs the hgwlan program on the simulated LAN, and asks the
# kernel itself (the model's netlink reader) whether it can be read at all.
# With a preload, every thread the command asks for is refused, as at a
# process's thread limit; host builds only, since under the emulator a
# preload would reach the emulator.
if(TARGET test_cli_hosts AND TARGET hgwlan_cli)
  add_dependencies(test_cli_hosts hgwlan_cli)
  target_link_libraries(test_cli_hosts PRIVATE hgwlan_view)
  if(HGWLAN_BUNDLE_CJSON)
    target_link_libraries(test_cli_hosts PRIVATE ${CJSON_STATIC_LIB})
  endif()
  if(CMAKE_CROSSCOMPILING)
    target_compile_definitions(test_cli_hosts PRIVATE HGWLAN_NO_THREADS_PRELOAD="")
  else()
    add_library(hgwlan_no_threads MODULE support/no_threads.c)
    add_dependencies(test_cli_hosts hgwlan_no_threads)
    target_compile_definitions(test_cli_hosts PRIVATE
      HGWLAN_NO_THREADS_PRELOAD="$<TARGET_FILE:hgwlan_no_threads>")
  endif()
endif()
