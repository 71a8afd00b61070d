# SPDX-License-Identifier: MIT
# The public header from C and from C++, and a C caller of the shared library.
set(HGWLAN_C_DIR ${CMAKE_CURRENT_SOURCE_DIR}/c)

# In each language mode: the header compiles cleanly with its layout checks
# (C99 uses the typedef form, C11 and C++ static asserts), and the checks do
# fire: a header whose records lost their layout does not build.
foreach(id c99 c11 cxx11 cxx20)
  string(REGEX REPLACE "^[a-z]+" "" std ${id})
  if(id MATCHES "^cxx")
    set(LANG CXX)
    set(source ${HGWLAN_C_DIR}/header_check.cpp)
    set(break_flags -x c++ -std=c++${std})
    set(compiler ${CMAKE_CXX_COMPILER})
  else()
    set(LANG C)
    set(source ${HGWLAN_C_DIR}/header_check.c)
    set(break_flags -x c -std=c${std})
    set(compiler ${CMAKE_C_COMPILER})
  endif()
  add_library(hgwlan_header_${id} OBJECT ${source})
  set_target_properties(hgwlan_header_${id} PROPERTIES
    ${LANG}_STANDARD ${std} ${LANG}_EXTENSIONS OFF)
  target_include_directories(hgwlan_header_${id} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(hgwlan_header_${id} PRIVATE -pedantic-errors -Wall -Wextra -Werror)

  add_test(NAME header_layout_checks_fire_${id}
    COMMAND ${HGWLAN_SANDBOX} ${compiler} ${break_flags} -fsyntax-only
      -I${PROJECT_SOURCE_DIR}/include ${HGWLAN_C_DIR}/layout_break.c)
  set_tests_properties(header_layout_checks_fire_${id} PROPERTIES
    PASS_REGULAR_EXPRESSION "LanNetInfoEntry_size")
endforeach()

# A C99 program that links the shared library and calls it.
add_executable(hgwlan_c_caller ${HGWLAN_C_DIR}/c_caller.c)
set_target_properties(hgwlan_c_caller PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(hgwlan_c_caller PRIVATE -pedantic-errors)
target_link_libraries(hgwlan_c_caller PRIVATE hgwlan)
add_test(NAME c_caller
  COMMAND ${HGWLAN_SANDBOX} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:hgwlan_c_caller>)
set_tests_properties(c_caller PROPERTIES PASS_REGULAR_EXPRESSION "2 hosts")
