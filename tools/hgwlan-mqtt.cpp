// SPDX-License-Identifier: MIT
// hgwlan-mqtt: the router's LAN hosts published to an MQTT broker, with
// Home Assistant's discovery. A program of its own, so that the router-sized
// hgwlan command links no MQTT client; the work is in mqtt/.
#include <cstdio>
#include <cstdlib>

#include "options.h"
#include "publisher.h"
#include "stdout_redirect.h"

int main(int argc, char **argv)
{
    hgwmqtt::Options options;
    hgwmqtt::Text error;
    switch (hgwmqtt::parse_options(argc, argv, getenv("HGWLAN_MQTT_PASSWORD"), options, error)) {
    case hgwmqtt::Parsed::kRun:
        break;
    case hgwmqtt::Parsed::kHelp:
        fputs(hgwmqtt::usage_text(), stdout);
        return 0;
    case hgwmqtt::Parsed::kVersion:
        printf("hgwlan-mqtt %s\n", HGWLAN_VERSION);
        return 0;
    case hgwmqtt::Parsed::kUsage:
        fprintf(stderr, "hgwlan-mqtt: %s (see hgwlan-mqtt --help)\n", error.c_str());
        return 2;
    case hgwmqtt::Parsed::kFailed:
        fprintf(stderr, "hgwlan-mqtt: %s\n", error.c_str());
        return 1;
    }
    // Kept from anything this process might start.
    unsetenv("HGWLAN_MQTT_PASSWORD");
    // The library's own lines never reach standard output.
    if (!hgwcli::init_output()) {
        fputs("hgwlan-mqtt: standard output is unusable\n", stderr);
        return 1;
    }
    hgwcli::show_library_lines(options.verbose);
    return hgwmqtt::run(options);
}
