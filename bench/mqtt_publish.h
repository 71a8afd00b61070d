// SPDX-License-Identifier: MIT
// hgwlan-mqtt against Debian's mosquitto on the sandbox's loopback: a LAN of
// 1,000 hosts from the publisher's start to the last retained record, and a
// table change to the subscriber receiving its event.
#pragma once

namespace hgw::bench {

inline constexpr int kMqttHosts = 1000;
inline constexpr char kMqttStartToLastRecord[] = "mqtt:start_to_last_retained_1000_hosts";
inline constexpr char kMqttChangeToEvent[] = "mqtt:table_change_to_event_less_settle";

void register_mqtt_benchmarks();

} // namespace hgw::bench
