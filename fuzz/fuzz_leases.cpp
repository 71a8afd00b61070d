// SPDX-License-Identifier: MIT
// The DHCP server's lease file on arbitrary bytes, served by the simulated
// server in its raw mode (a fresh server process per input, which writes
// exactly these bytes as "/var/udhcpd/udhcpd.leases" at start and on every
// SIGUSR1), read through both lease functions. Each result is compared with
// what the record layout promises, slot by slot and byte by byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "hgwlan.h"
#include "lan/lease_record.h"
#include "support/harness.h"
#include "support/server_zygote.h"

namespace {

constexpr size_t kRecord = sizeof(hgw::DhcpLeaseRecord);

bool carries_lease(const hgw::DhcpLeaseRecord &r)
{
    static const unsigned char zero[6] = {};
    return r.expires != 0 && memcmp(r.chaddr, zero, 6) != 0;
}

size_t text_len(const char *p, size_t max)
{
    size_t n = 0;
    while (n < max && p[n] != '\0')
        n++;
    return n;
}

// The slot that a record fills: the lease, or zero bytes for a skipped one.
DhcpClientEntry expected_slot(const hgw::DhcpLeaseRecord &r)
{
    DhcpClientEntry e;
    memset(&e, 0, sizeof e);
    if (!carries_lease(r))
        return e;
    memcpy(&e.ip_addr, &r.yiaddr, 4);
    memcpy(e.mac, r.chaddr, 6);
    e.expires = r.expires;
    size_t n = text_len(r.hostname, sizeof r.hostname);
    if (n > 63)
        n = 63;
    memcpy(e.host_name, r.hostname, n);
    return e;
}

std::vector<hgw::DhcpLeaseRecord> records_of(const uint8_t *data, size_t size)
{
    std::vector<hgw::DhcpLeaseRecord> records(size / kRecord);
    if (!records.empty())
        memcpy(records.data(), data, records.size() * kRecord);
    return records;
}

void check_list(const std::vector<hgw::DhcpLeaseRecord> &records, int capacity)
{
    std::vector<DhcpClientEntry> list(static_cast<size_t>(capacity));
    memset(list.data(), 0x5a, list.size() * sizeof(DhcpClientEntry));
    int count = -7;
    const int result = hgw_lan_get_dhcp_client_list(list.data(), capacity, &count);
    const int n = static_cast<int>(records.size());
    if (n == 0) {
        FUZZ_CHECK(result == -1);
        FUZZ_CHECK(count == 0);
    } else {
        FUZZ_CHECK(result == 0);
        FUZZ_CHECK(count == (n < capacity ? n : capacity));
    }
    for (int i = 0; i < capacity; i++) {
        DhcpClientEntry want;
        memset(&want, 0, sizeof want);
        if (i < count)
            want = expected_slot(records[static_cast<size_t>(i)]);
        FUZZ_CHECK(memcmp(&list[static_cast<size_t>(i)], &want, sizeof want) == 0);
    }
}

void check_lookup(const std::vector<hgw::DhcpLeaseRecord> &records, const unsigned char *mac)
{
    const hgw::DhcpLeaseRecord *match = nullptr;
    for (size_t i = 0; i < records.size() && i < 128 && match == nullptr; i++) {
        if (carries_lease(records[i]) && memcmp(records[i].chaddr, mac, 6) == 0)
            match = &records[i];
    }
    DhcpClientEntry entry;
    memset(&entry, 0xa5, sizeof entry);
    DhcpClientEntry before = entry;
    const int result = hgw_get_dhcp_info_by_mac(mac, &entry);
    if (match == nullptr) {
        FUZZ_CHECK(result == -1);
        FUZZ_CHECK(memcmp(&entry, &before, sizeof entry) == 0);
        return;
    }
    FUZZ_CHECK(result == 0);
    const DhcpClientEntry want = expected_slot(*match);
    FUZZ_CHECK(entry.ip_addr == want.ip_addr);
    FUZZ_CHECK(entry.expires == want.expires);
    FUZZ_CHECK(memcmp(entry.mac, before.mac, sizeof entry.mac) == 0);
    FUZZ_CHECK(memcmp(entry.reserved, before.reserved, sizeof entry.reserved) == 0);
    FUZZ_CHECK(text_len(entry.host_name, sizeof entry.host_name) < sizeof entry.host_name);
    FUZZ_CHECK(strcmp(entry.host_name, want.host_name) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    hgw::fuzz::init_harness((*argv)[0]);
    hgw::fuzz::start_server_zygote();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<hgw::DhcpLeaseRecord> records = records_of(data, size);
    hgw::fuzz::RawLeaseServer server(data, size);

    check_list(records, 1 + static_cast<int>(size % 7));
    check_list(records, 130);
    // The MAC of some record (chosen by the bytes), the all-zero MAC and one
    // that the bytes name nowhere but in the last partial record.
    static const unsigned char zero[6] = {};
    check_lookup(records, zero);
    if (!records.empty())
        check_lookup(records, records[data[0] % records.size()].chaddr);
    if (size >= 6)
        check_lookup(records, data + size - 6);
    return 0;
}
