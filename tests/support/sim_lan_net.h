// SPDX-License-Identifier: MIT
// The simulated router's real LAN (sim/lan_net.h) for tests: a fixture that
// builds it from a LAN config's text in the sandbox's network namespace,
// drives its clients, and takes it down after each test. Where network
// namespaces, veth pairs or bridges cannot be had, every test of the fixture
// is skipped with the reason.
//
//   class MyLan : public hgw::test::SimLanTest {};
//   TEST_F(MyLan, Something) {
//       up("host mac=02:00:00:00:00:01 ip=192.168.1.10 ifname=eth0\n");
//       send("02:00:00:00:00:01");
//       EXPECT_TRUE(wait_until([] { return ...; }, 5000));
//   }
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "lan_net.h"

namespace hgw::test {

class SimLanTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the LAN of the config text's host and client lines, owned by
    // this process; a failure of the test when it cannot.
    void up(const std::string &config);
    // The client (a MAC or a unique name) sends every_ms for count datagrams
    // to each router address, in the background.
    void send(const std::string &client, unsigned count = 50, unsigned every_ms = 100);
    void quiet(const std::string &client);
    void leave(const std::string &client);
    void back(const std::string &client);
    void move(const std::string &client, const std::string &port);
    // The client as recorded (its addresses, port, namespace).
    hgw::sim::LanClient client(const std::string &client);
    // Runs a shell command line in the client's network namespace: its
    // standard output and error; its exit status in *status.
    std::string exec(const std::string &client, const std::string &command, int *status = nullptr);

public:
    // Runs a shell command line here, the router's namespace.
    static std::string run(const std::string &command, int *status = nullptr);
    // Polls done every 20 ms until it holds or timeout_ms has passed.
    static bool wait_until(const std::function<bool()> &done, int timeout_ms);
};

} // namespace hgw::test
