# SPDX-License-Identifier: MIT
# Checks of the hgwlan command as it is shipped: its dependencies and size,
# the install components, its manual page, and that its help, manual page,
# completion and the README agree.
if(TARGET hgwlan_cli AND NOT HGWLAN_SANITIZE)
  if(CMAKE_CROSSCOMPILING)
    set(HGWLAN_TOOL_CROSS 1)
  else()
    set(HGWLAN_TOOL_CROSS 0)
  endif()
  # The limit is set in the top CMakeLists.txt.
  add_test(NAME tool_size COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/checks/tool_size.sh
    $<TARGET_FILE:hgwlan_cli> ${CMAKE_READELF} ${CMAKE_STRIP} ${HGWLAN_TOOL_CROSS}
    ${HGWLAN_TOOL_MAX_BYTES})
endif()

add_test(NAME install_components COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/checks/install_components.sh
  ${PROJECT_BINARY_DIR})
# Both install into the build tree: one at a time.
set_tests_properties(install_components packaging PROPERTIES RESOURCE_LOCK install)

find_program(HGWLAN_GROFF groff)
if(HGWLAN_GROFF)
  # Any warning fails: -ww turns them all on, -z formats nothing.
  add_test(NAME manpage COMMAND sh -c
    "out=$(${HGWLAN_GROFF} -man -ww -z \"$1\" 2>&1); [ -z \"$out\" ] || { printf '%s\\n' \"$out\"; exit 1; }"
    manpage ${PROJECT_SOURCE_DIR}/tools/hgwlan.1)
endif()

if(TARGET hgwlan_cli)
  add_test(NAME cli_docs COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/checks/cli_docs.sh
    ${PROJECT_SOURCE_DIR} $<TARGET_FILE:hgwlan_cli> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(cli_docs PROPERTIES ENVIRONMENT "${HGWLAN_TEST_ENV}")
endif()

if(TARGET hgwlan_cli AND TARGET udhcpd)
  find_program(HGWLAN_BASH bash)
  if(HGWLAN_BASH)
    add_test(NAME completion COMMAND ${HGWLAN_SANDBOX} ${HGWLAN_BASH}
      ${CMAKE_CURRENT_SOURCE_DIR}/checks/completion.sh ${PROJECT_SOURCE_DIR}
      $<TARGET_FILE:hgwlan_cli> $<TARGET_FILE:udhcpd> ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(completion PROPERTIES ENVIRONMENT "${HGWLAN_TEST_ENV}")
  endif()
endif()
