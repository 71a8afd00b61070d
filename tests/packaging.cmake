# SPDX-License-Identifier: MIT
# Install, then build and run a C consumer against the staged package, by
# find_package(hgwlan) and by pkg-config. In the target build the consumer
# links libhgwlan alone and gets cJSON from it, as firmware processes do.
set(HGWLAN_CONSUMER_FLAGS "${CMAKE_C_FLAGS}")
if(HGWLAN_SANITIZE)
  # A sanitized library wants its runtime first, in the program.
  string(APPEND HGWLAN_CONSUMER_FLAGS " -fsanitize=address,undefined")
endif()
add_test(NAME packaging COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/checks/packaging.sh
  ${PROJECT_BINARY_DIR} ${CMAKE_C_COMPILER} "${HGWLAN_CONSUMER_FLAGS}"
  "${CMAKE_TOOLCHAIN_FILE}" ${CMAKE_CROSSCOMPILING_EMULATOR})
