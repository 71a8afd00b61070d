// SPDX-License-Identifier: MIT
// The device views: hgw_lan_get_lan_dev_info and hgw_lan_get_wired_client_info.
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "hgwlan.h"
#include "lan/lease_record.h"
#include "support/dhcp_server.h"
#include "support/fixtures.h"
#include "support/reliability.h"
#include "support/views.h"

namespace {

using hgw::DhcpLeaseRecord;
using namespace hgw::test;

// The simulated DHCP server, with these leases, or a lease file shorter
// than one record.
Child dhcp_server(std::vector<DhcpLeaseRecord> leases, bool short_file = false)
{
    // Whatever short_file says, the leases go into the options as well, so a short-file case can
    // name a lease and still expect no device to receive its expiry.
    hgw::sim::LeaseServerOptions options;
    options.leases = std::move(leases);
    if (short_file)
        options.raw = std::vector<unsigned char>(95, 1);
    return start_dhcp_server(options);
}

// SIGUSR1 the server has received and answered so far.
int signals(Child &server)
{
    return hgw::sim::settled_signal_count(server.pid());
}

// SetUp runs before each test and each parameter case, so none sees a host table or DHCP files
// left by the one before. The cases called "no table" write none and depend on this removal.
class DeviceViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        remove_file("/var/lannetinfo");
        clear_dhcp_files();
    }
};

// --- record layout ---------------------------------------------------------

constexpr char kFullMac[] = "00:1a:2b:3c:4d:5e";

// A host with every field the device record carries set to a value of its
// own, and the stretches the library must not read filled with 0xEE.
LanNetInfoEntry full_host()
{
    // The 200 comes back as the port at offset 148 of the device record. It is above 127, so a
    // port widened as a signed byte would not compare equal.
    LanNetInfoEntry h = make_host(kFullMac, "192.168.1.23", "nas", true, 200, "eth0.3");
    memset(h.unused0, 0xEE, sizeof h.unused0);
    memset(h.unused2, 0xEE, sizeof h.unused2);
    memset(h.unused4, 0xEE, sizeof h.unused4);
    memset(h.unused9, 0xEE, sizeof h.unused9);
    memset(h.unused11, 0xEE, sizeof h.unused11);
    h.aux_byte = 0x11;
    // No byte value repeats in these three numbers, so a field that is swapped, shifted or stored
    // in the wrong byte order cannot match by chance.
    h.conn_time = 0x01020304;
    h.tx_rate = 0x05060708;
    h.rx_rate = 0x090a0b0c;
    h.aux_value1 = 0x11111111;
    h.aux_value2 = 0x22222222;
    h.aux_value3 = 0x33333333;
    h.aux_value4 = 0x44444444;
    h.aux_value5 = 0x55555555;
    h.aux_value6 = 0x66666666;
    // Zero is the state that makes aux_flag 1, which is the u32(1) expected at offset 156.
    h.aux_state = 0;
    snprintf(h.aux_text1, sizeof h.aux_text1, "text one");
    snprintf(h.aux_text2, sizeof h.aux_text2, "text two");
    snprintf(h.aux_text3, sizeof h.aux_text3, "text three");
    snprintf(h.aux_text4, sizeof h.aux_text4, "text four");
    h.aux_byte2 = 0x22;
    h.aux_byte3 = 0x33;
    return h;
}

// Gives the four bytes of v as they lie in memory, so they can be compared directly with the bytes
// of a record on the same machine.
std::string u32(uint32_t v)
{
    return std::string(reinterpret_cast<const char *>(&v), 4);
}

// Builds the whole 64-byte field, padding included, so a comparison also catches stale bytes after
// the terminator. The text must not be longer than 64 characters, since the copy is not bounded.
std::string text64(const char *s)
{
    std::string t(64, '\0');
    memcpy(t.data(), s, strlen(s));
    return t;
}

TEST_F(DeviceViews, DeviceRecordHasEveryFieldAtItsOffsetAndZeroElsewhere)
{
    const LanNetInfoEntry h = full_host();
    write_host_table({h});
    // The lease carries another expiry than the host's own numbers and an empty name, so offset 76
    // can only be filled from the lease and "nas" only from the host table.
    Child server = dhcp_server({make_lease(kFullMac, "192.168.1.23", 86400, "")});

    struct Field {
        size_t offset;
        std::string bytes;
    };
    // Strings with an embedded zero byte need the explicit length: built from the literal alone,
    // the MAC that starts with \x00 would be an empty string and its check would compare nothing.
    const std::vector<Field> fields = {
        {0, std::string("\xc0\xa8\x01\x17", 4)}, // network byte order
        {4, std::string("\x00\x1a\x2b\x3c\x4d\x5e", 6)},
        {10, text64("nas")},
        {76, u32(86400)},
        {80, u32(1)},
        {84, text64("eth0.3")},
        {148, u32(200)},
        {152, u32(0x01020304)},
        {156, u32(1)},
        {180, "\x11"},
        {184, u32(0x11111111)},
        {188, u32(0x22222222)},
        {192, u32(0x33333333)},
        {196, u32(0x44444444)},
        {200, u32(0x55555555)},
        {204, u32(0x66666666)},
        {208, u32(0x05060708)},
        {212, u32(0x090a0b0c)},
        {216, text64("text one")},
        {280, text64("text two")},
        {344, text64("text three")},
        {442, "\x22"},
        {443, "\x33"},
        {444, text64("text four")},
    };

    LanDevInfo list[3];
    // The fill makes an unwritten byte visible. In an array that started as zeros, the checks for
    // zeroed reserved bytes and zeroed spare records would pass even if the library never touched
    // them.
    memset(list, kFill, sizeof list);
    int count = -1;
    ASSERT_EQ(hgw_lan_get_lan_dev_info(list, 3, &count), 0);
    ASSERT_EQ(count, 1);

    const auto *rec = reinterpret_cast<const unsigned char *>(&list[0]);
    // Marks the bytes the field list accounts for. What stays unmarked must be reserved, so a new
    // field in the record has to be added to the list or the loop below reports it.
    std::vector<bool> covered(sizeof(LanDevInfo));
    for (const Field &f : fields) {
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(rec + f.offset), f.bytes.size()), f.bytes)
            << "field at offset " << f.offset;
        for (size_t i = 0; i < f.bytes.size(); ++i)
            covered[f.offset + i] = true;
    }
    // The reserved stretches: 74-75, 160-179, 181-183, 408-441, 508-523.
    size_t reserved = 0;
    for (size_t i = 0; i < sizeof(LanDevInfo); ++i) {
        if (covered[i])
            continue;
        ++reserved;
        EXPECT_EQ(rec[i], 0) << "reserved byte " << i;
    }
    // The sum is 75. With the 449 bytes of the listed fields it makes 524, so a wrong offset or an
    // overlap in the list changes the number of unmarked bytes and fails here.
    EXPECT_EQ(reserved, 2u + 20 + 3 + 34 + 16);
    EXPECT_TRUE(all_bytes(&list[1], 2 * sizeof(LanDevInfo), 0)) << "records after the count";
}

// The wired list hands out the very records the device list makes.
TEST_F(DeviceViews, WiredRecordsAreTheDeviceRecordsByteForByte)
{
    // Position 1 is the only host that is not wired, so the wired list has to close a gap in the
    // middle: its records 0, 1 and 2 are the device records 0, 2 and 3.
    std::vector<LanNetInfoEntry> table = {full_host(), numbered_host(1, false), full_host(),
                                          numbered_host(3, true)};
    // The new last byte keeps this copy apart from record 0 and makes it match the second lease.
    // The state and the name then send it through the other branches: aux_flag 0 and a name made
    // from the MAC.
    table[2].mac[5] = 0x77;
    table[2].aux_state = 9;
    snprintf(table[2].host_name, sizeof table[2].host_name, "unknown");
    write_host_table(table);
    Child server = dhcp_server({make_lease(kFullMac, "10.0.0.1", 100, "a"),
                                make_lease("00:1a:2b:3c:4d:77", "10.0.0.2", 200, "b")});

    LanDevInfo devices[4];
    int n = 0;
    ASSERT_EQ(hgw_lan_get_lan_dev_info(devices, 4, &n), 0);
    ASSERT_EQ(n, 4);
    LanDevInfo wired[4];
    // Only the wired array is filled beforehand, because its fourth record must stay untouched.
    // The device array is full after four hosts and has no spare record to check.
    memset(wired, kFill, sizeof wired);
    int count = -1;
    ASSERT_EQ(hgw_lan_get_wired_client_info(wired, 4, &count), 0);
    ASSERT_EQ(count, 3);
    const int positions[] = {0, 2, 3};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(memcmp(&wired[k], &devices[positions[k]], sizeof(LanDevInfo)), 0) << "wired record " << k;
    EXPECT_TRUE(all_bytes(&wired[3], sizeof(LanDevInfo), kFill)) << "a record past the count was written";
}

// --- conversion rules ------------------------------------------------------

struct NameCase {
    const char *what;
    std::string host_name; // up to 64 bytes; shorter ones are NUL-padded
    // The expected name without padding, at most 63 characters, because the test pads it to 64
    // bytes and the last one must be NUL.
    std::string dev_name;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter. Without it a
// failing case would be shown as a dump of raw bytes.
void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.what;
}

// Joins the fixture that clears the files with the interface that supplies GetParam, so the clean
// start applies to each case separately.
class DeviceNames : public DeviceViews, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DeviceNames, NameIsTheHostNameOrTheMacText)
{
    // The host starts with an empty name, and the copy below adds no terminator. Shorter names end
    // at the zeros already there, while the 64-byte case fills the field to its end with no NUL at
    // all.
    LanNetInfoEntry h = make_host("00:1a:2b:3c:4d:5e", "192.168.1.2", "", true);
    memcpy(h.host_name, GetParam().host_name.data(), GetParam().host_name.size());
    write_host_table({h});
    LanDevInfo dev;
    int count = 0;
    ASSERT_EQ(hgw_lan_get_lan_dev_info(&dev, 1, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(dev.dev_name, sizeof dev.dev_name), text64(GetParam().dev_name.c_str()));
}

// Only an empty name or exactly "unknown" gives way to the MAC text. Another capital, a trailing
// blank or a longer word is kept as it is, and 64 characters without a terminator are cut to 63.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceNames,
    ::testing::Values(NameCase{"unknown", "unknown", "00-1A-2B-3C-4D-5E"},
                      NameCase{"empty", "", "00-1A-2B-3C-4D-5E"},
                      NameCase{"capital", "Unknown", "Unknown"},
                      NameCase{"trailing_blank", "unknown ", "unknown "},
                      NameCase{"longer", "unknownhost", "unknownhost"},
                      NameCase{"plain", "nas", "nas"},
                      NameCase{"unterminated", std::string(64, 'n'), std::string(63, 'n')}),
    [](const auto &info) { return std::string(info.param.what); });

// The first three values go into the host entry, the last three are expected in the record. Medium
// 0 gives conn_type 1 and aux_state 0 gives aux_flag 1, any other tested value gives 0, and the
// port is passed on widened.
struct Derivation {
    uint8_t medium, aux_state, port;
    uint32_t conn_type, aux_flag, port_out;
};

TEST_F(DeviceViews, ConnTypeAuxFlagAndPortAreDerivedFromTheirBytes)
{
    // Ports 200 and 255 check that the byte is widened without its sign: as a signed byte, 200
    // would become 4294967240. The pairs of medium and aux_state also vary separately, so one
    // cannot be derived from the other.
    const Derivation cases[] = {
        {0, 0, 0, 1, 1, 0},   {1, 1, 1, 0, 0, 1},     {2, 0, 127, 0, 1, 127},
        {255, 7, 200, 0, 0, 200}, {0, 255, 255, 1, 0, 255},
    };
    std::vector<LanNetInfoEntry> table;
    for (const Derivation &c : cases) {
        LanNetInfoEntry h = numbered_host(static_cast<int>(table.size()));
        h.medium = c.medium;
        h.aux_state = c.aux_state;
        h.port = c.port;
        table.push_back(h);
    }
    write_host_table(table);
    LanDevInfo list[5];
    int count = 0;
    ASSERT_EQ(hgw_lan_get_lan_dev_info(list, 5, &count), 0);
    ASSERT_EQ(count, 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].conn_type, cases[i].conn_type);
        EXPECT_EQ(list[i].aux_flag, cases[i].aux_flag);
        EXPECT_EQ(list[i].port, cases[i].port_out);
    }
}

TEST_F(DeviceViews, TextFieldsAreCutTo63Characters)
{
    LanNetInfoEntry h = numbered_host(0);
    // These three fields are filled to the last byte with no terminator, so a copy that looked for
    // a NUL would read on into the fields behind them.
    memset(h.ifname, 'i', sizeof h.ifname);
    memset(h.aux_text1, '1', sizeof h.aux_text1);
    memset(h.aux_text4, '4', sizeof h.aux_text4);
    h.aux_text2[0] = 'x'; // the neighbouring fields must not run on into it
    write_host_table({h});
    LanDevInfo dev;
    int count = 0;
    ASSERT_EQ(hgw_lan_get_lan_dev_info(&dev, 1, &count), 0);
    // Adding '\0' as a character appends a real NUL and makes the expected text 64 bytes long, so
    // the terminator itself is compared.
    EXPECT_EQ(std::string(dev.conn_ifname, 64), std::string(63, 'i') + '\0');
    EXPECT_EQ(std::string(dev.aux_text1, 64), std::string(63, '1') + '\0');
    EXPECT_EQ(std::string(dev.aux_text2, 64), text64("x"));
    EXPECT_EQ(std::string(dev.aux_text4, 64), std::string(63, '4') + '\0');
}

// --- the lease join --------------------------------------------------------

struct LeaseCase {
    const char *what;
    // With kNoServer no process is started. kShortLeaseFile starts one whose lease file holds less
    // than a record. In both cases the views must still succeed, with expiry 0 for each device.
    enum { kServer, kNoServer, kShortLeaseFile } source;
    // leases as (host index or -1 for a filler MAC, expires, host name)
    std::vector<std::tuple<int, uint32_t, const char *>> leases;
    std::vector<uint32_t> expires; // per host 0, 1, 2
};

void PrintTo(const LeaseCase &c, std::ostream *os)
{
    *os << c.what;
}

class LeaseJoin : public DeviceViews, public ::testing::WithParamInterface<LeaseCase> {};

TEST_P(LeaseJoin, EachDeviceGetsTheExpiryOfItsLease)
{
    // All three hosts are wired, so both views list the same records and one set of expectations
    // serves for both.
    std::vector<LanNetInfoEntry> table = numbered_hosts(3, [](int) { return true; });
    table[2].host_name[0] = '\0'; // named by its MAC, whatever its lease says
    write_host_table(table);
    std::vector<DhcpLeaseRecord> leases;
    for (auto [who, expires, name] : GetParam().leases) {
        // The filler MAC starts with 0e while the numbered hosts start with 02, so a filler lease
        // takes up a place in the file without matching a device.
        const std::string mac = who < 0 ? "0e:00:00:00:00:00" : numbered_mac(who);
        leases.push_back(make_lease(mac.c_str(), "10.0.0.9", expires, name));
    }
    // The optional lets the server be absent, and when there is one it keeps the process alive
    // across both passes of the loop below.
    std::optional<Child> server;
    if (GetParam().source != LeaseCase::kNoServer)
        server.emplace(dhcp_server(leases, GetParam().source == LeaseCase::kShortLeaseFile));

    for (bool wired_list : {false, true}) {
        SCOPED_TRACE(wired_list ? "wired list" : "device list");
        LanDevInfo list[3];
        int count = 0;
        const int status = wired_list ? hgw_lan_get_wired_client_info(list, 3, &count)
                                      : hgw_lan_get_lan_dev_info(list, 3, &count);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(count, 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // Zero stands for a device without a usable lease, so a missing lease never makes the
            // call fail.
            EXPECT_EQ(list[i].lease_expires, GetParam().expires[i]);
            // The rest of the record does not depend on the lease.
            EXPECT_EQ(memcmp(list[i].mac, table[i].mac, 6), 0);
            EXPECT_STREQ(list[i].conn_ifname, "eth0");
            EXPECT_EQ(list[i].conn_type, 1u);
        }
        // Host 0 keeps its table name although the lease in the first case calls it "a", and host
        // 2 gets its MAC text although its lease says "phone". Lease names do not reach the
        // record.
        EXPECT_STREQ(list[0].dev_name, "host0");
        EXPECT_STREQ(list[2].dev_name, "02-00-00-00-00-02");
    }
}

// Makes n leases that match no host. Their expiry of 5 is not expected in any case, so a filler
// joined by mistake would show.
std::vector<std::tuple<int, uint32_t, const char *>> fillers(int n)
{
    std::vector<std::tuple<int, uint32_t, const char *>> out(n, {-1, 5, "filler"});
    return out;
}

// T is deduced from the first argument alone, which lets callers write the second as a braced
// list. Order is kept, a before b, and the position of a lease in the file matters to the case
// that uses this.
template <typename T>
std::vector<T> join(std::vector<T> a, const std::vector<T> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first matching lease with a nonzero expiry wins: 100 before 999, and 400 after a skipped 0.
// In the long case 127 fillers put host 1's lease at record 128, the last one read, and host 0's
// at record 129, so host 0 gets 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeaseJoin,
    ::testing::Values(
        LeaseCase{"each_its_own", LeaseCase::kServer, {{1, 200, "b"}, {0, 100, "a"}, {2, 300, "phone"}}, {100, 200, 300}},
        LeaseCase{"some_without", LeaseCase::kServer, {{1, 200, "b"}}, {0, 200, 0}},
        LeaseCase{"earliest_wins", LeaseCase::kServer, {{0, 100, ""}, {0, 999, ""}}, {100, 0, 0}},
        LeaseCase{"no_lease_record_skipped", LeaseCase::kServer, {{0, 0, ""}, {0, 400, ""}}, {400, 0, 0}},
        LeaseCase{"first_128_records_only", LeaseCase::kServer,
                  join(fillers(127), {{1, 127, ""}, {0, 128, ""}}), {0, 127, 0}},
        LeaseCase{"no_server", LeaseCase::kNoServer, {}, {0, 0, 0}},
        LeaseCase{"lease_file_too_short", LeaseCase::kShortLeaseFile, {{0, 100, ""}}, {0, 0, 0}}),
    [](const auto &info) { return std::string(info.param.what); });

// --- signals to the DHCP server --------------------------------------------

enum class View { kDevices, kWired };

// A wired_from equal to hosts means that no host is wired. The expected number of signals depends
// on whether the view makes a record, not on how many hosts it reads.
struct SignalCase {
    const char *what;
    View view;
    int hosts;     // -1: no table file
    int wired_from; // hosts from this position on are wired
    int capacity;
    int signals;
};

void PrintTo(const SignalCase &c, std::ostream *os)
{
    *os << c.what;
}

class ServerSignals : public DeviceViews, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ServerSignals, OneSignalPerCallThatMakesRecordsNoneOtherwise)
{
    const SignalCase &c = GetParam();
    // For -1 nothing is written, and the table removed in SetUp stays absent. Zero hosts still
    // writes a table, an empty one.
    if (c.hosts >= 0)
        write_host_table(numbered_hosts(c.hosts, [&](int i) { return i >= c.wired_from; }));
    // There is a lease for each of up to 64 hosts, so a view that asked the server once per device
    // would be seen as many signals instead of one.
    std::vector<DhcpLeaseRecord> leases;
    for (int i = 0; i < 64; ++i)
        leases.push_back(make_lease(numbered_mac(i).c_str(), "10.0.0.9", 1000 + i, ""));
    Child server = dhcp_server(leases);
    // The count has to start at zero, since the total checked at the end is taken as the work of
    // the one call in between.
    ASSERT_EQ(signals(server), 0);

    std::vector<LanDevInfo> list(c.capacity);
    int count = 0;
    OutputCapture out; // the failure lines of a missing table
    if (c.view == View::kDevices)
        hgw_lan_get_lan_dev_info(list.data(), c.capacity, &count);
    else
        hgw_lan_get_wired_client_info(list.data(), c.capacity, &count);
    // The captured text is dropped here. The failure lines have their own tests, and this one
    // judges the signals only.
    out.text();
    EXPECT_EQ(signals(server), c.signals);
}

// The wired cases set the rule apart: one wired host at position 39 of 40 costs one signal, while
// 40 hosts with none wired cost none, although the table was there to read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerSignals,
    ::testing::Values(SignalCase{"devices_64", View::kDevices, 64, 0, 64, 1},
                      SignalCase{"devices_cut_by_capacity", View::kDevices, 10, 0, 2, 1},
                      SignalCase{"devices_empty_table", View::kDevices, 0, 0, 8, 0},
                      SignalCase{"devices_no_table", View::kDevices, -1, 0, 8, 0},
                      SignalCase{"wired_many", View::kWired, 64, 10, 64, 1},
                      SignalCase{"wired_one_at_the_end", View::kWired, 40, 39, 8, 1},
                      SignalCase{"wired_none_wired", View::kWired, 40, 40, 8, 0},
                      SignalCase{"wired_empty_table", View::kWired, 0, 0, 8, 0},
                      SignalCase{"wired_no_table", View::kWired, -1, 0, 8, 0}),
    [](const auto &info) { return std::string(info.param.what); });

// --- counts and capacity ---------------------------------------------------

// The MAC's last two bytes give back the table position of a record.
int position(const LanDevInfo &d)
{
    // The shifts bind before the OR, so bytes 10 and 39 give 10 * 256 + 39 = 2599. Two bytes cover
    // positions up to 65535.
    return d.mac[4] << 8 | d.mac[5];
}

// The expected count is the smaller of hosts and capacity.
struct DeviceCut {
    int hosts, capacity, count;
};

TEST_F(DeviceViews, DeviceListTakesTableOrderUpToCapacityAndZeroesTheRest)
{
    const DeviceCut cases[] = {{5, 3, 3}, {2, 8, 2}, {1, 1, 1}, {0, 4, 0}, {70, 70, 70}};
    for (const DeviceCut &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hosts << " hosts, capacity " << c.capacity);
        // Every second host is not wired, which shows that the device list takes both kinds and
        // leaves no gap between them.
        write_host_table(numbered_hosts(c.hosts, [](int i) { return i % 2 == 0; }));
        std::vector<LanDevInfo> list(c.capacity);
        memset(list.data(), kFill, list.size() * sizeof(LanDevInfo));
        int count = -1;
        OutputCapture out;
        ASSERT_EQ(hgw_lan_get_lan_dev_info(list.data(), c.capacity, &count), 0);
        // Neither an empty table nor one cut by the capacity counts as a failure, so nothing may
        // be printed.
        EXPECT_EQ(out.text(), "");
        ASSERT_EQ(count, c.count);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(position(list[i]), i);
        // With 2 hosts and capacity 8, the six records after the count must be zero. The wired
        // list differs here and leaves such records alone.
        EXPECT_TRUE(all_bytes(list.data() + c.count, (c.capacity - c.count) * sizeof(LanDevInfo), 0));
    }
}

// A table larger than the piece the views read at a time (1,024 hosts),
// into a list large enough to be written around the cache, gives the same
// records as the same hosts in tables of one piece each, into small lists:
// no host lost or doubled at a piece's edge, every byte of every record
// stored, and each lease joined to its own host.
TEST_F(DeviceViews, LargeTableGivesTheRecordsOfItsParts)
{
    // 2,600 hosts need three pieces, with edges at 1,024 and 2,048. The part size must divide this
    // number, or the last slice below would run past the end of hosts, and it must stay under
    // 1,024 to be read in one piece.
    constexpr int kHosts = 2600;
    constexpr int kPart = 650;
    std::vector<LanNetInfoEntry> hosts = numbered_hosts(kHosts, [](int i) { return i % 3 != 0; });
    for (int i = 0; i < kHosts; i += 7)
        hosts[i].host_name[0] = '\0'; // named by its MAC
    // One lease falls in each piece, and each expiry equals its host's position, so a join that
    // used the index within a piece would give a wrong number.
    Child server = dhcp_server({make_lease(numbered_mac(5).c_str(), "10.0.0.5", 500, "a"),
                                make_lease(numbered_mac(1030).c_str(), "10.0.4.6", 1030, "b"),
                                make_lease(numbered_mac(2599).c_str(), "10.0.10.39", 2599, "c")});

    std::vector<LanDevInfo> parts(kHosts);
    for (int from = 0; from < kHosts; from += kPart) {
        // Each write replaces the table with the next 650 hosts, while the records land at their
        // position in the full table, so parts ends up in the order of the large list.
        write_host_table(std::vector<LanNetInfoEntry>(hosts.begin() + from, hosts.begin() + from + kPart));
        int n = -1;
        ASSERT_EQ(hgw_lan_get_lan_dev_info(parts.data() + from, kPart, &n), 0);
        ASSERT_EQ(n, kPart);
    }
    // The reference is checked by itself first. Otherwise a join that failed in both readings
    // would give equal records and pass.
    EXPECT_EQ(parts[5].lease_expires, 500u);
    EXPECT_EQ(parts[1030].lease_expires, 1030u);
    EXPECT_EQ(parts[2599].lease_expires, 2599u);

    write_host_table(hosts);
    std::vector<LanDevInfo> list(kHosts + 100);
    memset(list.data(), kFill, list.size() * sizeof(LanDevInfo));
    int count = -1;
    ASSERT_EQ(hgw_lan_get_lan_dev_info(list.data(), static_cast<int>(list.size()), &count), 0);
    ASSERT_EQ(count, kHosts);
    // Stops at the first difference, because one lost host would shift all records after it and
    // report each of them.
    for (int i = 0; i < kHosts; ++i)
        ASSERT_EQ(memcmp(&list[i], &parts[i], sizeof(LanDevInfo)), 0) << "device record " << i;
    EXPECT_TRUE(all_bytes(list.data() + kHosts, 100 * sizeof(LanDevInfo), 0));

    std::vector<LanDevInfo> wired(kHosts);
    ASSERT_EQ(hgw_lan_get_wired_client_info(wired.data(), kHosts, &count), 0);
    // k moves on only for wired hosts, while i walks the whole table. Of 2,600 hosts 867 are
    // divisible by 3, so k ends at 1,733, which the count must equal.
    int k = 0;
    for (int i = 0; i < kHosts; ++i) {
        if (i % 3 != 0) {
            ASSERT_EQ(memcmp(&wired[k++], &parts[i], sizeof(LanDevInfo)), 0) << "wired record of host " << i;
        }
    }
    EXPECT_EQ(count, k);
}

// The listed positions are the first ones of wired, as many as the capacity allows. The full wired
// set is kept apart so that each case shows what was cut.
struct WiredCut {
    const char *what;
    int hosts;
    std::vector<int> wired; // table positions of the wired hosts
    int capacity;
    std::vector<int> listed;
};

void PrintTo(const WiredCut &c, std::ostream *os)
{
    *os << c.what;
}

class WiredList : public DeviceViews, public ::testing::WithParamInterface<WiredCut> {};

TEST_P(WiredList, KeepsWiredHostsInTableOrderUpToCapacity)
{
    const WiredCut &c = GetParam();
    // Wires exactly the hosts whose position is in the list, so gaps can be placed anywhere in the
    // table.
    write_host_table(numbered_hosts(c.hosts, [&](int i) {
        return std::find(c.wired.begin(), c.wired.end(), i) != c.wired.end();
    }));
    std::vector<LanDevInfo> list(c.capacity);
    memset(list.data(), kFill, list.size() * sizeof(LanDevInfo));
    int count = -1;
    OutputCapture out;
    ASSERT_EQ(hgw_lan_get_wired_client_info(list.data(), c.capacity, &count), 0);
    EXPECT_EQ(out.text(), "");
    // Checked before the loop, which uses count to index both list and listed and would run past
    // them if it were too large.
    ASSERT_EQ(count, static_cast<int>(c.listed.size()));
    for (int k = 0; k < count; ++k) {
        EXPECT_EQ(position(list[k]), c.listed[k]) << "record " << k;
        EXPECT_EQ(list[k].conn_type, 1u);
    }
    // Only what the count covers is written.
    EXPECT_TRUE(all_bytes(list.data() + count, (c.capacity - count) * sizeof(LanDevInfo), kFill));
}

// The upper end is not included: range(60, 70) gives the ten positions 60 to 69, and equal ends
// give an empty list.
std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

// The capacity counts wired hosts found, not hosts read: with capacity 1 the host at position 3 is
// still listed after three others. In the last case 40 hosts are wired and the list stops after
// ten, at position 69.
INSTANTIATE_TEST_SUITE_P(
    Cases, WiredList,
    ::testing::Values(WiredCut{"two_of_six", 6, {3, 5}, 64, {3, 5}},
                      WiredCut{"capacity_one", 6, {3, 5}, 1, {3}},
                      WiredCut{"last_host_wired", 6, {5}, 4, {5}},
                      WiredCut{"capacity_reached_on_the_last", 6, {1, 5}, 2, {1, 5}},
                      WiredCut{"none_wired", 6, {}, 4, {}},
                      WiredCut{"empty_table", 0, {}, 4, {}},
                      WiredCut{"past_position_64", 100, range(70, 100), 100, range(70, 100)},
                      WiredCut{"all_100_wired", 100, range(0, 100), 100, range(0, 100)},
                      WiredCut{"cut_past_64", 100, range(60, 100), 10, range(60, 70)}),
    [](const auto &info) { return std::string(info.param.what); });

// --- failures --------------------------------------------------------------

constexpr char kDeviceLine[] = "(hgw_lan_get_lan_dev_info)771  get lan net info faild!\n";
// Both lines are compared byte for byte, spelling and spacing included, so a change to either text
// in the library has to be made here too.
constexpr char kWiredLine[] = "(hgw_lan_get_wired_client_info)890 get lan net info failed!\n";

// The parameter is only the cause of the failure. The expected output, status and array are the
// same for each cause, so callers cannot tell them apart.
class TableFailure : public DeviceViews, public ::testing::WithParamInterface<TableFault> {};

TEST_P(TableFailure, DeviceListFailsWithItsLineAndAClearedArray)
{
    if (GetParam() == TableFault::kLockBudget)
        HGW_SKIP_UNLESS_SIGNALS_CUT_OFD_WAITS();
    LanDevInfo list[4];
    memset(list, kFill, sizeof list);
    // 77 is neither a count the call could give for four records nor the 0 expected after a
    // failure, so it shows whether count was written.
    int count = 77;
    int status = 0;
    // The call runs inside the lambda while the fault is in place, and its status and count come
    // back through the captured references.
    const std::string out = output_without_table(
        GetParam(), [&] { status = hgw_lan_get_lan_dev_info(list, 4, &count); });
    EXPECT_EQ(out, kDeviceLine);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(all_bytes(list, sizeof list, 0));
}

TEST_P(TableFailure, WiredListPrintsTheDeviceLineThenItsOwnAndWritesNothing)
{
    if (GetParam() == TableFault::kLockBudget)
        HGW_SKIP_UNLESS_SIGNALS_CUT_OFD_WAITS();
    LanDevInfo list[4];
    memset(list, kFill, sizeof list);
    int count = 77;
    int status = 0;
    const std::string out = output_without_table(
        GetParam(), [&] { status = hgw_lan_get_wired_client_info(list, 4, &count); });
    // The order matters: the device list's line comes first, then the wired list's own, so a
    // failed wired call prints two lines where a device call prints one.
    EXPECT_EQ(out, std::string(kDeviceLine) + kWiredLine);
    EXPECT_EQ(status, -1);
    // Unlike the device list, which sets count to 0 and clears the array, the wired list leaves
    // both as the caller had them. A caller must look at the status before using either.
    EXPECT_EQ(count, 77);
    EXPECT_TRUE(all_bytes(list, sizeof list, kFill));
}

INSTANTIATE_TEST_SUITE_P(Causes, TableFailure,
                         ::testing::Values(TableFault::kNoTable, TableFault::kLockBudget,
                                           TableFault::kDirectory, TableFault::kUnreadable,
                                           TableFault::kFifo),
                         [](const auto &info) { return std::string(name_of(info.param)); });

TEST_F(DeviceViews, BadArgumentsWriteNothing)
{
    // The table is valid and all its hosts are wired, so either view would succeed with good
    // arguments and the -1 can only come from the bad one.
    write_host_table(numbered_hosts(3, [](int) { return true; }));
    using Call = int (*)(LanDevInfo *, int, int *);
    for (Call call : {Call(hgw_lan_get_lan_dev_info), Call(hgw_lan_get_wired_client_info)}) {
        struct Args {
            bool list;
            int capacity;
            bool count;
        };
        // Each set has exactly one bad argument: no list, capacity 0, a negative capacity, or no
        // count. One check therefore cannot hide that another is missing.
        for (const Args a : {Args{false, 2, true}, Args{true, 0, true}, Args{true, -1, true},
                             Args{true, 2, false}}) {
            SCOPED_TRACE(testing::Message() << "list " << a.list << ", capacity " << a.capacity
                                            << ", count " << a.count);
            LanDevInfo list[2];
            memset(list, kFill, sizeof list);
            int count = 77;
            OutputCapture out;
            EXPECT_EQ(call(a.list ? list : nullptr, a.capacity, a.count ? &count : nullptr), -1);
            // Bad arguments are refused silently, whereas a table that cannot be read prints its
            // failure line.
            EXPECT_EQ(out.text(), "");
            EXPECT_EQ(count, 77);
            EXPECT_TRUE(all_bytes(list, sizeof list, kFill));
        }
    }
}

} // namespace
