# SPDX-License-Identifier: MIT
# Cross build for the router: 32-bit big-endian MIPS, o32.
#
#   cmake -S . -B build-mips -DCMAKE_TOOLCHAIN_FILE=cmake/mips-linux-gnu.cmake
#
# By default this uses Debian's cross compiler (g++-mips-linux-gnu), whose C
# library is hard-float only, and runs target programs with qemu-mips against
# its sysroot. The router's own SDK uses the soft-float calling convention:
# point HGWLAN_MIPS_SDK at the SDK's root (bin/<triplet>-gcc and a sysroot
# inside) and everything else follows from it.
#
# HGWLAN_TARGET_PREFIX: where the target's own builds of cJSON and GoogleTest
# are installed (scripts/test --target mips fills build-mips/deps/prefix).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(HGWLAN_MIPS_SDK "" CACHE PATH "Root of a soft-float MIPS SDK (empty: Debian's hard-float cross toolchain)")
set(HGWLAN_TARGET_PREFIX "" CACHE PATH "Prefix holding the target's cJSON and GoogleTest")
# try_compile() reads this file again in a fresh project: hand the settings on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HGWLAN_MIPS_SDK HGWLAN_TARGET_PREFIX)

if(HGWLAN_MIPS_SDK)
  file(GLOB _hgw_sdk_gcc "${HGWLAN_MIPS_SDK}/bin/*-gcc")
  list(FILTER _hgw_sdk_gcc EXCLUDE REGEX "-[0-9.]+-gcc$")
  list(LENGTH _hgw_sdk_gcc _hgw_n)
  if(NOT _hgw_n EQUAL 1)
    message(FATAL_ERROR "HGWLAN_MIPS_SDK: expected one ${HGWLAN_MIPS_SDK}/bin/<triplet>-gcc, found: ${_hgw_sdk_gcc}")
  endif()
  string(REGEX REPLACE "gcc$" "" _hgw_cross "${_hgw_sdk_gcc}")
  execute_process(COMMAND ${_hgw_cross}gcc -print-sysroot
    OUTPUT_VARIABLE _hgw_sysroot OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _hgw_sysroot OR _hgw_sysroot STREQUAL "/")
    # A compiler without a built-in sysroot: the SDK's usual places.
    get_filename_component(_hgw_triplet "${_hgw_cross}" NAME)
    string(REGEX REPLACE "-$" "" _hgw_triplet "${_hgw_triplet}")
    foreach(_hgw_dir "${HGWLAN_MIPS_SDK}/${_hgw_triplet}/sysroot" "${HGWLAN_MIPS_SDK}/${_hgw_triplet}"
                     "${HGWLAN_MIPS_SDK}/sysroot")
      if(EXISTS "${_hgw_dir}/include" OR EXISTS "${_hgw_dir}/usr/include")
        set(_hgw_sysroot "${_hgw_dir}")
        break()
      endif()
    endforeach()
    if(NOT _hgw_sysroot OR _hgw_sysroot STREQUAL "/")
      message(FATAL_ERROR "HGWLAN_MIPS_SDK: ${_hgw_cross}gcc names no sysroot, and none was found in ${HGWLAN_MIPS_SDK}")
    endif()
    set(CMAKE_SYSROOT "${_hgw_sysroot}")
  endif()
  set(HGWLAN_MIPS_FLOAT soft)
else()
  set(_hgw_cross mips-linux-gnu-)
  # Debian's cross toolchain keeps the target's headers and libraries here.
  set(_hgw_sysroot /usr/mips-linux-gnu)
  set(HGWLAN_MIPS_FLOAT hard)
endif()

set(CMAKE_C_COMPILER ${_hgw_cross}gcc)
set(CMAKE_CXX_COMPILER ${_hgw_cross}g++)
set(CMAKE_AR ${_hgw_cross}ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_hgw_cross}ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${_hgw_cross}strip CACHE FILEPATH "")

set(_hgw_flags "-EB -mabi=32 -m${HGWLAN_MIPS_FLOAT}-float")
set(CMAKE_C_FLAGS_INIT "${_hgw_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_hgw_flags}")

# Target libraries and headers come from the sysroot and our own prefix only;
# programs (cmake, pkg-config, abidw) from the host.
set(CMAKE_FIND_ROOT_PATH ${_hgw_sysroot})
if(HGWLAN_TARGET_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${HGWLAN_TARGET_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs every target program through this. binfmt_misc is not relied on.
find_program(HGWLAN_QEMU_MIPS qemu-mips)
if(HGWLAN_QEMU_MIPS)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HGWLAN_QEMU_MIPS} -L ${_hgw_sysroot})
endif()
