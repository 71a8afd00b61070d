# SPDX-License-Identifier: MIT
# The library's ABI against the record in abi/. Host-only: the record is of
# the host build, and the record types are fixed-size on every target.
add_test(NAME abi COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/checks/abi.sh
  $<TARGET_FILE:hgwlan> ${PROJECT_SOURCE_DIR}/abi/libhgwlan.abi)
set_tests_properties(abi PROPERTIES LABELS host-only)
