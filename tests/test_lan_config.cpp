// SPDX-License-Identifier: MIT
// The simulated LAN's config file: every key sets its own field and nothing
// else, values out of a field's range are refused with the line's number.
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "lan_config.h"

namespace {

using hgw::DhcpLeaseRecord;
using hgw::sim::LanConfig;

LanNetInfoEntry parsed_host(const std::string &words)
{
    LanConfig config;
    std::string error;
    EXPECT_TRUE(hgw::sim::parse_lan_config("host " + words + "\n", config, error)) << error;
    EXPECT_EQ(config.hosts.size(), 1u);
    EXPECT_TRUE(config.leases.empty());
    EXPECT_TRUE(config.clients.empty());
    return config.hosts.empty() ? LanNetInfoEntry{} : config.hosts[0];
}

struct HostKeyCase {
    const char *word;
    void (*expect)(LanNetInfoEntry &h); // sets what the word must set
};

void PrintTo(const HostKeyCase &c, std::ostream *os)
{
    *os << c.word;
}

class HostKey : public testing::TestWithParam<HostKeyCase> {};

// The record is compared whole: a key that set a neighbour too would show.
TEST_P(HostKey, SetsItsFieldOnly)
{
    LanNetInfoEntry expected = {};
    GetParam().expect(expected);
    const LanNetInfoEntry got = parsed_host(GetParam().word);
    EXPECT_EQ(memcmp(&got, &expected, sizeof got), 0);
}

template <size_t N>
void text(char (&field)[N], const char *value)
{
    strcpy(field, value);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HostKey,
    testing::Values(
        HostKeyCase{"mac=0a:1B:2c:3D:4e:5F",
                    [](LanNetInfoEntry &h) { memcpy(h.mac, "\x0a\x1b\x2c\x3d\x4e\x5f", 6); }},
        HostKeyCase{"mac=0a-1b-2c-3d-4e-5f",
                    [](LanNetInfoEntry &h) { memcpy(h.mac, "\x0a\x1b\x2c\x3d\x4e\x5f", 6); }},
        HostKeyCase{"mac=0a1b2c3d4e5f",
                    [](LanNetInfoEntry &h) { memcpy(h.mac, "\x0a\x1b\x2c\x3d\x4e\x5f", 6); }},
        HostKeyCase{"ip=192.168.1.23",
                    [](LanNetInfoEntry &h) { memcpy(&h.ip_addr, "\xc0\xa8\x01\x17", 4); }},
        HostKeyCase{"name=nas", [](LanNetInfoEntry &h) { text(h.host_name, "nas"); }},
        HostKeyCase{"name=\"living room\"",
                    [](LanNetInfoEntry &h) { text(h.host_name, "living room"); }},
        HostKeyCase{"name=", [](LanNetInfoEntry &) {}},
        HostKeyCase{"name=\"#1 fan\"", [](LanNetInfoEntry &h) { text(h.host_name, "#1 fan"); }},
        HostKeyCase{"name=nas#comment", [](LanNetInfoEntry &h) { text(h.host_name, "nas"); }},
        HostKeyCase{"medium=wired", [](LanNetInfoEntry &h) { h.medium = 0; }},
        HostKeyCase{"medium=wireless", [](LanNetInfoEntry &h) { h.medium = 1; }},
        HostKeyCase{"medium=7", [](LanNetInfoEntry &h) { h.medium = 7; }},
        HostKeyCase{"port=255", [](LanNetInfoEntry &h) { h.port = 255; }},
        HostKeyCase{"ifname=eth0.3", [](LanNetInfoEntry &h) { text(h.ifname, "eth0.3"); }},
        HostKeyCase{"conn_time=4294967295",
                    [](LanNetInfoEntry &h) { h.conn_time = 4294967295u; }},
        HostKeyCase{"tx=0x10", [](LanNetInfoEntry &h) { h.tx_rate = 16; }},
        HostKeyCase{"rx=900", [](LanNetInfoEntry &h) { h.rx_rate = 900; }},
        HostKeyCase{"aux_byte=1", [](LanNetInfoEntry &h) { h.aux_byte = 1; }},
        HostKeyCase{"aux_state=2", [](LanNetInfoEntry &h) { h.aux_state = 2; }},
        HostKeyCase{"aux_byte2=3", [](LanNetInfoEntry &h) { h.aux_byte2 = 3; }},
        HostKeyCase{"aux_byte3=4", [](LanNetInfoEntry &h) { h.aux_byte3 = 4; }},
        HostKeyCase{"aux_value1=11", [](LanNetInfoEntry &h) { h.aux_value1 = 11; }},
        HostKeyCase{"aux_value2=12", [](LanNetInfoEntry &h) { h.aux_value2 = 12; }},
        HostKeyCase{"aux_value3=13", [](LanNetInfoEntry &h) { h.aux_value3 = 13; }},
        HostKeyCase{"aux_value4=14", [](LanNetInfoEntry &h) { h.aux_value4 = 14; }},
        HostKeyCase{"aux_value5=15", [](LanNetInfoEntry &h) { h.aux_value5 = 15; }},
        HostKeyCase{"aux_value6=16", [](LanNetInfoEntry &h) { h.aux_value6 = 16; }},
        HostKeyCase{"aux_text1=one", [](LanNetInfoEntry &h) { text(h.aux_text1, "one"); }},
        HostKeyCase{"aux_text2=two", [](LanNetInfoEntry &h) { text(h.aux_text2, "two"); }},
        HostKeyCase{"aux_text3=three", [](LanNetInfoEntry &h) { text(h.aux_text3, "three"); }},
        HostKeyCase{"aux_text4=four", [](LanNetInfoEntry &h) { text(h.aux_text4, "four"); }}));

TEST(LeaseKeys, SetTheirFields)
{
    LanConfig config;
    std::string error;
    ASSERT_TRUE(hgw::sim::parse_lan_config(
        "lease mac=02:00:00:00:00:01 ip=10.0.0.2 expires=86400 name=\"tv box\"  # the TV\n",
        config, error))
        << error;
    ASSERT_EQ(config.leases.size(), 1u);
    EXPECT_TRUE(config.hosts.empty());
    DhcpLeaseRecord expected = {};
    memcpy(expected.chaddr, "\x02\x00\x00\x00\x00\x01", 6);
    memcpy(&expected.yiaddr, "\x0a\x00\x00\x02", 4);
    expected.expires = 86400;
    strcpy(expected.hostname, "tv box");
    EXPECT_EQ(memcmp(&config.leases[0], &expected, sizeof expected), 0);
}

// A client line is a host for the simulated LAN alone: the same keys, kept
// apart from the table's hosts, which it neither joins nor reorders.
TEST(ClientLine, TakesTheHostKeysAndStaysOutOfTheTable)
{
    LanConfig config;
    std::string error;
    ASSERT_TRUE(hgw::sim::parse_lan_config("host mac=02:00:00:00:00:01 ifname=eth0\n"
                                           "client mac=02:00:00:00:00:09 ip=192.168.1.50 "
                                           "ifname=eth3 name=\"static box\"\n"
                                           "host mac=02:00:00:00:00:02 ifname=wl0\n",
                                           config, error))
        << error;
    ASSERT_EQ(config.hosts.size(), 2u);
    EXPECT_EQ(config.hosts[0].mac[5], 1);
    EXPECT_EQ(config.hosts[1].mac[5], 2);
    EXPECT_TRUE(config.leases.empty());
    ASSERT_EQ(config.clients.size(), 1u);
    LanNetInfoEntry expected = {};
    memcpy(expected.mac, "\x02\x00\x00\x00\x00\x09", 6);
    memcpy(&expected.ip_addr, "\xc0\xa8\x01\x32", 4);
    text(expected.ifname, "eth3");
    text(expected.host_name, "static box");
    EXPECT_EQ(memcmp(&config.clients[0], &expected, sizeof expected), 0);
}

class BadLine : public testing::TestWithParam<const char *> {};

// The good first line is kept; the second is refused by its number.
TEST_P(BadLine, IsRefusedWithItsNumber)
{
    LanConfig config;
    std::string error;
    EXPECT_FALSE(hgw::sim::parse_lan_config(
        std::string("host mac=02:00:00:00:00:01\n") + GetParam() + "\n", config, error));
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadLine,
    testing::Values("host port=256", "host medium=256", "host aux_state=-1", "host tx=-1",
                    "host rx=4294967296", "host conn_time=12x", "host aux_value7=1",
                    "host bogus=1", "host name=" "0123456789012345678901234567890123456789"
                    "012345678901234567890123",
                    "host mac=02:00:00:00:00", "host mac=02:00-00:00:00:01",
                    "host ip=192.168.1.256", "host name=\"open", "host port",
                    "lease port=1", "lease expires=-5", "router mac=02:00:00:00:00:01",
                    "client bogus=1", "client mac=02:00:00:00:00"));

} // namespace
