# SPDX-License-Identifier: MIT
# The library's calls between its own functions are bound inside it
# (-Bsymbolic-functions), so a program's functions of the same generic names
# never replace them:
# - interposition: a C program defining seven of the exported names, each
#   answering garbage, still gets right answers from the library;
# - own_calls_bound: no own export is reached through the dynamic linker
#   (relocations; the global GOT on MIPS);
# and both checks fire on a copy of the library linked without the binding,
# into which c/self_calls.c plants calls of its own exports (the library's
# layers make none of their own).
set(HGWLAN_CHECKS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/checks)
set(HGWLAN_OWN_EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/exports.txt)
if(HGWLAN_BUNDLE_CJSON)
  # cJSON's calls between its own functions are the library's too.
  list(APPEND HGWLAN_OWN_EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/exports-cjson.txt)
endif()

hgwlan_shared_library(hgwlan_unbound)
set_target_properties(hgwlan_unbound PROPERTIES OUTPUT_NAME hgwlan-unbound)
target_sources(hgwlan_unbound PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/c/self_calls.c)

foreach(variant bound unbound)
  set(lib hgwlan)
  if(variant STREQUAL unbound)
    set(lib hgwlan_unbound)
  endif()
  add_executable(hgwlan_interposer_${variant} ${CMAKE_CURRENT_SOURCE_DIR}/c/interposer.c)
  set_target_properties(hgwlan_interposer_${variant} PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
  target_compile_options(hgwlan_interposer_${variant} PRIVATE -pedantic-errors)
  target_link_libraries(hgwlan_interposer_${variant} PRIVATE ${lib})
  add_dependencies(hgwlan_interposer_${variant} hgwlan-table udhcpd)
endforeach()

add_test(NAME interposition
  COMMAND ${HGWLAN_SANDBOX} sh ${HGWLAN_CHECKS_DIR}/interposition.sh ${PROJECT_BINARY_DIR}
    $<TARGET_FILE:hgwlan_interposer_bound> ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(interposition PROPERTIES
  PASS_REGULAR_EXPRESSION "every answer right, none of the program's functions called")

# Without the binding the program's versions answer: the check must see it.
add_test(NAME interposition_fires
  COMMAND ${HGWLAN_SANDBOX} sh -c [[out=$(sh "$@" 2>&1); rc=$?; printf '%s\n' "$out"
    [ $rc -ne 0 ] && printf '%s' "$out" | grep -q "called the program's functions"]]
    interposition ${HGWLAN_CHECKS_DIR}/interposition.sh ${PROJECT_BINARY_DIR}
    $<TARGET_FILE:hgwlan_interposer_unbound> ${CMAKE_CROSSCOMPILING_EMULATOR})

add_test(NAME own_calls_bound
  COMMAND ${HGWLAN_SANDBOX} sh ${HGWLAN_CHECKS_DIR}/own_calls_bound.sh ${CMAKE_READELF}
    $<TARGET_FILE:hgwlan> ${HGWLAN_OWN_EXPORTS})
add_test(NAME own_calls_bound_fires
  COMMAND ${HGWLAN_SANDBOX} sh -c [[out=$(sh "$@" 2>&1); rc=$?; printf '%s\n' "$out"
    [ $rc -ne 0 ] && printf '%s' "$out" | grep -q "reaches its own exports"]]
    own_calls_bound ${HGWLAN_CHECKS_DIR}/own_calls_bound.sh ${CMAKE_READELF}
    $<TARGET_FILE:hgwlan_unbound> ${HGWLAN_OWN_EXPORTS})
