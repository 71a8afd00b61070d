// SPDX-License-Identifier: MIT
// The LAN host table on arbitrary bytes of any length, through the device
// list, the wired list, the L2 list and the vendor data builder. Every
// record is compared byte for byte with what the record layouts promise:
// texts terminated inside their fields and cut at 63 (64 for the L2
// interface), conn_type and aux_flag 0 or 1, counts within the capacity,
// untouched or zero records after the count. Tables of an odd number of
// whole records also join the leases of a running simulated server; the
// others find no server (pid 0).
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hgwlan.h"
#include "host_table_writer.h"
#include "lan/lease_record.h"
#include "lease_server.h"
#include "support/harness.h"
#include "support/server_zygote.h"
#include "support/vendor_document.h"

namespace {

// Compares the library's list calls with a small model of their results. Start-up launches a lease
// server and saves its pid text; each input then selects that pid or 0, writes its bytes as the
// host table, and copies the same bytes into records. model_device predicts the output for one
// host, wired_devices keeps the predictions for wired ones, and the check functions hold the real
// output against them. The saved pid and leases are set once at start-up and only read afterwards.
constexpr char kIp[] = "192.168.1.1";
constexpr char kName[] = "fuzz-ap";
std::string g_server_pid;
std::vector<hgw::DhcpLeaseRecord> g_leases;

// Returns max when there is no terminator within the field, so a result below max proves that the
// text is terminated.
size_t text_len(const char *p, size_t max)
{
    size_t n = 0;
    while (n < max && p[n] != '\0')
        n++;
    return n;
}

// Writes no terminator itself: dst must be zeroed beforehand. A 64-byte source without a
// terminator gives 63 characters in a 64-byte field, and the last byte stays zero.
template <size_t N, size_t M>
void model_copy(char (&dst)[M], const char (&src)[N])
{
    size_t n = text_len(src, N);
    if (n > M - 1)
        n = M - 1;
    memcpy(dst, src, n);
}

uint32_t model_lease(const unsigned char *mac, bool with_leases)
{
    if (!with_leases)
        return 0;
    static const unsigned char zero[6] = {};
    // Only the first 128 records count, and the first usable match wins. Records with a zero
    // expiry or a zero MAC are passed over, so a later record for the same MAC can still match.
    for (size_t i = 0; i < g_leases.size() && i < 128; i++) {
        const hgw::DhcpLeaseRecord &r = g_leases[i];
        if (r.expires != 0 && memcmp(r.chaddr, zero, 6) != 0 && memcmp(r.chaddr, mac, 6) == 0)
            return r.expires;
    }
    return 0;
}

LanDevInfo model_device(const LanNetInfoEntry &h, bool with_leases)
{
    LanDevInfo d;
    // Clears padding as well as fields, because the callers compare whole records with memcmp.
    memset(&d, 0, sizeof d);
    d.ip_addr = h.ip_addr;
    memcpy(d.mac, h.mac, 6);
    model_copy(d.dev_name, h.host_name);
    // Tested after the copy, on the exact lower-case word. A host 02:00:00:00:00:03 without a name
    // becomes "02-00-00-00-00-03".
    if (d.dev_name[0] == '\0' || strcmp(d.dev_name, "unknown") == 0) {
        memset(d.dev_name, 0, sizeof d.dev_name);
        snprintf(d.dev_name, sizeof d.dev_name, "%02X-%02X-%02X-%02X-%02X-%02X", h.mac[0],
                 h.mac[1], h.mac[2], h.mac[3], h.mac[4], h.mac[5]);
    }
    d.lease_expires = model_lease(h.mac, with_leases);
    // Any medium other than 0 counts as not wired, since a fuzzed byte can hold any value.
    d.conn_type = h.medium == 0 ? 1 : 0;
    model_copy(d.conn_ifname, h.ifname);
    d.port = h.port;
    d.conn_time = h.conn_time;
    // The sense is inverted: state 0 gives flag 1, and any other state gives 0.
    d.aux_flag = h.aux_state == 0 ? 1 : 0;
    d.aux_byte = h.aux_byte;
    d.aux_value1 = h.aux_value1;
    d.aux_value2 = h.aux_value2;
    d.aux_value3 = h.aux_value3;
    d.aux_value4 = h.aux_value4;
    d.aux_value5 = h.aux_value5;
    d.aux_value6 = h.aux_value6;
    d.cur_tx_rate = h.tx_rate;
    d.cur_rx_rate = h.rx_rate;
    model_copy(d.aux_text1, h.aux_text1);
    model_copy(d.aux_text2, h.aux_text2);
    model_copy(d.aux_text3, h.aux_text3);
    d.aux_byte2 = h.aux_byte2;
    d.aux_byte3 = h.aux_byte3;
    model_copy(d.aux_text4, h.aux_text4);
    return d;
}

// The invariants on their own, so that a broken one is named plainly even
// where the byte comparison would also catch it.
void check_device_fields(const LanDevInfo &d)
{
    FUZZ_CHECK(d.conn_type == 0 || d.conn_type == 1);
    FUZZ_CHECK(d.aux_flag == 0 || d.aux_flag == 1);
    FUZZ_CHECK(d.port <= 255);
    FUZZ_CHECK(text_len(d.dev_name, 64) < 64);
    FUZZ_CHECK(text_len(d.conn_ifname, 64) < 64);
    FUZZ_CHECK(text_len(d.aux_text1, 64) < 64 && text_len(d.aux_text2, 64) < 64);
    FUZZ_CHECK(text_len(d.aux_text3, 64) < 64 && text_len(d.aux_text4, 64) < 64);
}

bool all_bytes(const void *p, size_t n, unsigned char value)
{
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++) {
        if (b[i] != value)
            return false;
    }
    return true;
}

void check_device_list(const std::vector<LanNetInfoEntry> &hosts, int capacity, bool leases)
{
    std::vector<LanDevInfo> list(static_cast<size_t>(capacity));
    // The fill pattern exposes bytes the call leaves alone, and the starting count of -7 can't
    // equal a valid result, so a count that was never stored fails the check.
    memset(list.data(), 0x5a, list.size() * sizeof(LanDevInfo));
    int count = -7;
    FUZZ_CHECK(hgw_lan_get_lan_dev_info(list.data(), capacity, &count) == 0);
    const int n = static_cast<int>(hosts.size());
    FUZZ_CHECK(count == (n < capacity ? n : capacity));
    for (int i = 0; i < capacity; i++) {
        const LanDevInfo &got = list[static_cast<size_t>(i)];
        if (i >= count) {
            // The call must clear the unused tail: 3 hosts with a capacity of 5 give a count of 3
            // and records 3 and 4 all zero.
            FUZZ_CHECK(all_bytes(&got, sizeof got, 0));
            continue;
        }
        check_device_fields(got);
        const LanDevInfo want = model_device(hosts[static_cast<size_t>(i)], leases);
        FUZZ_CHECK(memcmp(&got, &want, sizeof want) == 0);
    }
}

std::vector<LanDevInfo> wired_devices(const std::vector<LanNetInfoEntry> &hosts, bool leases)
{
    std::vector<LanDevInfo> wired;
    for (const LanNetInfoEntry &h : hosts) {
        if (h.medium == 0)
            wired.push_back(model_device(h, leases));
    }
    return wired;
}

void check_wired_list(const std::vector<LanNetInfoEntry> &hosts, int capacity, bool leases)
{
    std::vector<LanDevInfo> list(static_cast<size_t>(capacity));
    memset(list.data(), 0x5a, list.size() * sizeof(LanDevInfo));
    int count = -7;
    FUZZ_CHECK(hgw_lan_get_wired_client_info(list.data(), capacity, &count) == 0);
    const std::vector<LanDevInfo> wired = wired_devices(hosts, leases);
    const int w = static_cast<int>(wired.size());
    // Capacity applies after the filter. For wired, wireless, wired hosts and a capacity of 2, the
    // count is 2 and the records are those of hosts 0 and 2.
    FUZZ_CHECK(count == (w < capacity ? w : capacity));
    for (int i = 0; i < capacity; i++) {
        const LanDevInfo &got = list[static_cast<size_t>(i)];
        if (i >= count) {
            FUZZ_CHECK(all_bytes(&got, sizeof got, 0x5a)); // never written
            continue;
        }
        check_device_fields(got);
        FUZZ_CHECK(got.conn_type == 1);
        FUZZ_CHECK(memcmp(&got, &wired[static_cast<size_t>(i)], sizeof got) == 0);
    }
}

void check_l2_list(const std::vector<LanNetInfoEntry> &hosts, int capacity)
{
    std::vector<L2Entry> list(static_cast<size_t>(capacity));
    memset(list.data(), 0x5a, list.size() * sizeof(L2Entry));
    int count = -7;
    FUZZ_CHECK(hgw_ethernet_get_l2_list(list.data(), capacity, &count, 0) == 0);
    const int n = static_cast<int>(hosts.size());
    FUZZ_CHECK(count == (n < capacity ? n : capacity));
    for (int i = 0; i < capacity; i++) {
        const L2Entry &got = list[static_cast<size_t>(i)];
        L2Entry want;
        // Serves both cases: a used record is filled in below, while one past the count must equal
        // this zero record.
        memset(&want, 0, sizeof want);
        if (i < count) {
            const LanNetInfoEntry &h = hosts[static_cast<size_t>(i)];
            want.port = h.port;
            memcpy(want.mac, h.mac, 6);
            // A source name that fills its field has no terminator; all of it is copied, and the
            // zeroed remainder of the longer destination ends the text.
            memcpy(want.ifname, h.ifname, text_len(h.ifname, sizeof h.ifname));
            FUZZ_CHECK(got.port <= 255);
            FUZZ_CHECK(text_len(got.ifname, sizeof got.ifname) <= 64);
        }
        FUZZ_CHECK(memcmp(&got, &want, sizeof want) == 0);
    }
}

void check_vendor_data(const std::vector<LanNetInfoEntry> &hosts, bool leases)
{
    std::vector<LanDevInfo> wired = wired_devices(hosts, leases);
    // The document holds at most the first 64 wired clients, counted after wireless hosts are
    // dropped.
    if (wired.size() > 64)
        wired.resize(64);
    char *text = map_fill_topo_response_vendor_data(kIp, kName);
    // Without a wired client the builder returns null instead of a document with an empty list.
    // Otherwise the caller owns the text and frees it.
    if (wired.empty()) {
        FUZZ_CHECK(text == nullptr);
        return;
    }
    FUZZ_CHECK(text != nullptr);
    hgw::fuzz::check_vendor_document(text, kName, kIp, wired);
    free(text);
}

// The server's leases: MACs that seeded tables use, one skipped, one twice.
std::vector<hgw::DhcpLeaseRecord> server_leases()
{
    std::vector<hgw::DhcpLeaseRecord> leases;
    for (int i = 1; i <= 8; i++) {
        hgw::DhcpLeaseRecord r = {};
        r.chaddr[0] = 0x02;
        r.chaddr[5] = static_cast<unsigned char>(i);
        r.yiaddr = htonl(0xc0a80100u + static_cast<uint32_t>(i));
        // Lease 5 is the skipped one: model_lease treats a zero expiry as no lease, so that MAC is
        // expected to report 0.
        r.expires = i == 5 ? 0 : 1000u + static_cast<uint32_t>(i);
        snprintf(r.hostname, sizeof r.hostname, "lease%d", i);
        leases.push_back(r);
    }
    // Repeats the MAC ending in 3 with another expiry. The earlier record must win, so the
    // expected value is 1003 and not 77.
    leases.push_back(leases[2]);
    leases.back().expires = 77;
    return leases;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    hgw::fuzz::init_harness((*argv)[0]);
    hgw::fuzz::start_server_zygote();
    g_leases = server_leases();
    const std::vector<unsigned char> bytes = hgw::sim::lease_file_bytes(g_leases);
    // Lives as long as the fuzzer; its file never changes.
    static hgw::fuzz::RawLeaseServer *server =
        new hgw::fuzz::RawLeaseServer(bytes.data(), bytes.size());
    (void)server;
    char pid[32];
    // The pid is read back now because every input replaces this file. fgets keeps the newline, so
    // the saved text can be written back as it was.
    FILE *f = fopen(hgw::kServerPidPath, "re");
    FUZZ_CHECK(f != nullptr && fgets(pid, sizeof pid, f) != nullptr);
    fclose(f);
    g_server_pid = pid;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Three whole records join the leases and two do not; input shorter than one record counts as
    // zero records and so runs without a server.
    const bool leases = (size / sizeof(LanNetInfoEntry)) % 2 == 1;
    const std::string pid = leases ? g_server_pid : "0\n";
    // Written for each input, since the previous one may have left the other pid in place.
    hgw::fuzz::replace_file(hgw::kServerPidPath, pid.data(), pid.size());
    hgw::fuzz::write_whole_file(hgw::sim::kHostTablePath, data, size);

    // The division drops an incomplete record at the end, although the file holds it, so the lists
    // are expected to ignore it.
    std::vector<LanNetInfoEntry> hosts(size / sizeof(LanNetInfoEntry));
    // Copying gives properly aligned records, which the raw input does not promise. Empty input
    // skips the copy.
    if (!hosts.empty())
        memcpy(hosts.data(), data, hosts.size() * sizeof(LanNetInfoEntry));

    // Capacities come from the size, so an input always repeats the same run: 140 bytes give 1, 47
    // and 21. The added 1 keeps each list from being empty.
    check_device_list(hosts, 1 + static_cast<int>(size % 70), leases);
    check_wired_list(hosts, 1 + static_cast<int>((size / 3) % 70), leases);
    check_l2_list(hosts, 1 + static_cast<int>((size / 7) % 80));
    check_vendor_data(hosts, leases);
    return 0;
}
