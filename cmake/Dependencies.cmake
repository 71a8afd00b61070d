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

# hgwlan-mqtt's MQTT client. On the target: the static libmosquitto of
# scripts/target-deps, without TLS, linked as the archive itself (its
# pkg-config file names the shared library). On the host: Debian's, with TLS.
option(HGWLAN_MQTT "Build hgwlan-mqtt, the publisher to an MQTT broker (libmosquitto)" ON)
if(HGWLAN_MQTT)
  add_library(hgwlan_mosquitto INTERFACE)
  if(CMAKE_CROSSCOMPILING)
    find_path(MOSQUITTO_INCLUDE mosquitto.h REQUIRED)
    find_library(MOSQUITTO_STATIC_LIB NAMES libmosquitto_static.a REQUIRED)
    target_include_directories(hgwlan_mosquitto INTERFACE ${MOSQUITTO_INCLUDE})
    target_link_libraries(hgwlan_mosquitto INTERFACE ${MOSQUITTO_STATIC_LIB})
    set(HGWLAN_MQTT_TLS 0)
  else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
    target_link_libraries(hgwlan_mosquitto INTERFACE PkgConfig::MOSQUITTO)
    set(HGWLAN_MQTT_TLS 1)
  endif()
endif()

if(HGWLAN_TESTS)
  find_package(GTest REQUIRED)
endif()
