# SPDX-License-Identifier: MIT
# test_mqtt reaches the publisher's pieces directly; test_mqtt_broker runs
# the hgwlan-mqtt program against a real broker: build it first.
if(TARGET test_mqtt)
  target_link_libraries(test_mqtt PRIVATE hgwlan_mqtt_model hgwlan_view)
  if(HGWLAN_BUNDLE_CJSON)
    target_link_libraries(test_mqtt PRIVATE ${CJSON_STATIC_LIB})
  endif()
endif()
if(TARGET test_mqtt_broker AND TARGET hgwlan_mqtt)
  add_dependencies(test_mqtt_broker hgwlan_mqtt)
endif()

if(TARGET hgwlan_mqtt)
  # Its help, its manual page and the README agree; the page formats clean.
  add_test(NAME mqtt_docs COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/checks/mqtt_docs.sh
    ${PROJECT_SOURCE_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:hgwlan_mqtt>)
  find_program(HGWLAN_GROFF groff)
  if(HGWLAN_GROFF)
    add_test(NAME mqtt_manpage COMMAND sh -c
      "out=$(${HGWLAN_GROFF} -man -ww -z \"$1\" 2>&1); [ -z \"$out\" ] || { printf '%s\\n' \"$out\"; exit 1; }"
      mqtt_manpage ${PROJECT_SOURCE_DIR}/tools/hgwlan-mqtt.1)
  endif()
endif()

if(TARGET hgwlan_mqtt AND NOT HGWLAN_SANITIZE)
  if(CMAKE_CROSSCOMPILING)
    set(HGWLAN_MQTT_CROSS 1)
  else()
    set(HGWLAN_MQTT_CROSS 0)
  endif()
  add_test(NAME mqtt_size COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/checks/mqtt_size.sh
    $<TARGET_FILE:hgwlan_mqtt> ${CMAKE_READELF} ${CMAKE_STRIP} ${HGWLAN_MQTT_CROSS})
endif()

if(TARGET hgwlan_mqtt AND TARGET hgwlan_cli)
  # The router-sized command links no MQTT client, statically or not.
  add_test(NAME mqtt_not_in_hgwlan COMMAND sh -c
    "if \"$1\" \"$2\" | grep -q ' mosquitto_'; then echo \"hgwlan carries libmosquitto\" >&2; exit 1; fi"
    mqtt_not_in_hgwlan ${CMAKE_NM} $<TARGET_FILE:hgwlan_cli>)
endif()
