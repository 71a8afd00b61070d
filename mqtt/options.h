// SPDX-License-Identifier: MIT
// hgwlan-mqtt's command line: where the broker is, who we are to it, what
// we publish under, and the host view's own settings as watch takes them.
// A password never comes from the command line (other users read it from
// /proc), only from a file or the environment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.h"

namespace hgwmqtt {

using hgwcli::Array;
using hgwcli::Text;

// Whether this build's libmosquitto can speak TLS (the target's has none).
#ifndef HGWLAN_MQTT_TLS
#define HGWLAN_MQTT_TLS 0
#endif
inline constexpr bool kHaveTls = HGWLAN_MQTT_TLS != 0;

inline constexpr unsigned kDefaultKeepalive = 60;
inline constexpr uint32_t kDefaultAwayAfter = 180;
inline constexpr uint32_t kDefaultStaleAfter = 180;
inline constexpr size_t kMaxLanInterfaces = 32;
// Long enough for any prefix a user means; short enough that a topic stays
// far below MQTT's 65,535 bytes.
inline constexpr size_t kMaxPrefixBytes = 200;

struct InterfaceName {
    char name[16];   // IFNAMSIZ
};

struct Options {
    Text host;
    unsigned port = 0;          // 0: 1883, or 8883 with TLS
    Text tls_ca, tls_cert, tls_key;
    Text username;
    Text password;
    bool have_password = false;
    Text client_id;             // empty: hgwlan-<router id>
    Text router_id;             // empty: from the host name or br-lan's MAC
    Text prefix;                // empty: hgwlan/<router id>
    unsigned keepalive = kDefaultKeepalive;
    Text discovery_prefix;
    bool discovery = true;
    uint32_t forget_after = 0;  // 0: never
    bool mesh = false;
    uint32_t away_after = kDefaultAwayAfter;
    uint32_t stale_after = kDefaultStaleAfter;
    Array<InterfaceName> lan;
    bool leases = false;
    bool quiet = false;
    bool verbose = false;

    unsigned effective_port() const { return port != 0 ? port : (tls_ca.empty() ? 1883 : 8883); }
};

enum class Parsed {
    kRun,
    kHelp,
    kVersion,
    kUsage,    // exit 2; the reason in error
    kFailed,   // exit 1: the password file could not be read
};

// Parses argv (getopt_long, from the start); env_password is
// HGWLAN_MQTT_PASSWORD's value or null. Defaults filled in except those
// that depend on the router id (see identity.h).
Parsed parse_options(int argc, char **argv, const char *env_password, Options &options,
                     Text &error);

// The help text.
const char *usage_text();

// Whether text is fit for a topic level written by the user (the prefixes):
// printable ASCII, no MQTT wildcard (+, #), no empty level, not empty, no
// leading '$', within kMaxPrefixBytes.
bool valid_topic_prefix(const char *text);
// [a-z0-9_-], 1 to 64 bytes.
bool valid_router_id(const char *text);

} // namespace hgwmqtt
