# Install, then build and run a C consumer against the staged package, by
# find_package(hgwlan) and by pkg-config. In the target build the consumer
# links libhgwlan alone and gets cJSON from it, as firmware processes do.
add_test(NAME packaging COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/checks/packaging.sh
  ${PROJECT_BINARY_DIR} ${CMAKE_C_COMPILER} "${CMAKE_C_FLAGS}"
  "${CMAKE_TOOLCHAIN_FILE}" ${CMAKE_CROSSCOMPILING_EMULATOR})
