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
