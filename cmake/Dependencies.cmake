# SPDX-License-Identifier: MIT
# Third-party packages, all from the distribution (or its sources, for the
# cross build).
if(HGWLAN_BUNDLE_CJSON)
  # A static cJSON built for the target, found through CMAKE_PREFIX_PATH.
  find_path(CJSON_STATIC_INCLUDE cjson/cJSON.h REQUIRED)
  find_library(CJSON_STATIC_LIB NAMES libcjson.a REQUIRED)
else()
  find_package(cJSON REQUIRED)
endif()

if(HGWLAN_TESTS)
  find_package(GTest REQUIRED)
endif()
