// SPDX-License-Identifier: MIT
/* A firmware program that defines functions of the library's generic names
 * itself, each answering garbage. The dynamic linker binds a program's
 * definitions first, so the library's calls between its own functions would
 * reach these unless they are bound inside it; then every answer below
 * would be wrong.
 *
 *   interposer --lan-config   prints the LAN below as a config file, for the
 *                             simulated router (hgwlan-table, udhcpd -c)
 *   interposer                asks the library about that LAN and checks
 *                             every answer; 0 when all are right
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include "check.h"
#include "hgwlan.h"

/* ------------------------------------------------ the program's own versions */

static int own_calls;

/* One junk record, as if the table held a host nobody has. */
static void *junk(size_t size)
{
    // Heap memory, because whoever receives the record may pass it to free(), as call_own_exports
    // in self_calls.c does.
    void *p = malloc(size);
    // A failed allocation is handed on as NULL. get_lan_net_info below then reports 0 records
    // instead of 1.
    if (p != NULL)
        memset(p, 0xa5, size);
    return p;
}

// The length is that of exactly one record, so the junk can pass for a table of one host rather
// than stand out by its size.
char *read_data_from_file(int fd, const char *path, int *len)
{
    (void)fd;
    (void)path;
    own_calls++;
    *len = (int)sizeof(LanNetInfoEntry);
    return junk(sizeof(LanNetInfoEntry));
}

int flock_set(int fd, int type)
{
    (void)fd;
    (void)type;
    own_calls++;
    // Neither 0 nor -1, so it resembles no usual answer of a lock call.
    return 77;
}

int hgw_set_lock(int fd, int op)
{
    (void)fd;
    (void)op;
    own_calls++;
    return -77;
}

// Reports success with one junk host, so a caller that reached it would carry on with the wrong
// table. The count follows the pointer: 1 with a record, 0 when junk() gave NULL.
int get_lan_net_info(LanNetInfoEntry **table, int *count)
{
    own_calls++;
    *table = junk(sizeof(LanNetInfoEntry));
    *count = *table != NULL ? 1 : 0;
    return 0;
}

int hgw_get_pid_from_file(const char *path)
{
    (void)path;
    own_calls++;
    return -77;
}

// Claims one wired client whatever the capacity. The record is written only when there is room for
// it, since a caller may pass NULL with capacity 0, as self_calls.c does.
int hgw_lan_get_wired_client_info(LanDevInfo *list, int capacity, int *count)
{
    own_calls++;
    if (capacity > 0) {
        memset(&list[0], 0xa5, sizeof list[0]);
        // The fill left no NUL in the record, so both names are set to terminated strings that
        // match no host of the LAN.
        strcpy(list[0].dev_name, "garbage");
        strcpy(list[0].conn_ifname, "garbage");
    }
    *count = 1;
    return 0;
}

// Claims success and writes nothing. If the library's receiver reached this one, check_receiver
// would not find the text it expects in the agent's file.
int map_write_sta_info_to_file(const char *path, const char *text)
{
    (void)path;
    (void)text;
    own_calls++;
    return 0;
}

/* ------------------------------------------------------------------ the LAN */

struct host {
    // Addresses are kept as text, which print_config prints as it stands. The checks turn them
    // into bytes with parse_mac and ip_of, so the configuration and the expected answers come from
    // one table.
    const char *mac, *ip, *name;
    // 1 is also the conn_type expected for a wired device, and 0 the one for a wireless device.
    int wired;
    unsigned port;
    const char *ifname;
    unsigned conn_time, tx, rx;
    unsigned expires;            /* 0: no lease */
    // May differ from name, as "Phone" does from "phone". The lease checks expect this one; the
    // device checks expect name or the MAC.
    const char *lease_name;
};

// The order is part of the test: entry i is compared with answer i. The addresses are not
// ascending (.5 comes last), so a list sorted by address would fail. Between them the entries
// cover a host without a name, a wireless host and a host without a lease; check_leases picks the
// last of these by its index, 3.
static const struct host lan[] = {
    {"02:00:5e:10:00:01", "192.168.1.10", "nas", 1, 1, "eth0", 3600, 1000, 900, 86400, "nas"},
    {"02:00:5e:10:00:02", "192.168.1.11", "", 1, 3, "eth2", 60, 100, 90, 7200, "NPI5E"},
    {"02:00:5e:10:00:03", "192.168.1.20", "phone", 0, 0, "wl0", 900, 866, 780, 3600, "Phone"},
    {"02:00:5e:10:00:04", "192.168.1.5", "desktop", 1, 4, "eth3", 28800, 1000, 1000, 0, ""},
};
// Cast to int to match the signed counters and the counts the library returns. It stays a
// constant, which check_leases needs for an array size.
#define HOSTS ((int)(sizeof lan / sizeof lan[0]))
/* A lease whose client has left the LAN: in the lease list, in no view. */
static const struct host guest = {"02:00:5e:10:00:09", "192.168.1.30", "", 0, 0, "", 0, 0, 0, 1800, "guest"};

static void print_config(void)
{
    int i;
    for (i = 0; i < HOSTS; i++)
        printf("host mac=%s ip=%s name=%s medium=%s port=%u ifname=%s conn_time=%u tx=%u rx=%u\n",
               lan[i].mac, lan[i].ip, lan[i].name, lan[i].wired ? "wired" : "wireless", lan[i].port,
               lan[i].ifname, lan[i].conn_time, lan[i].tx, lan[i].rx);
    /* The lease records in this order: slot i of the lease list is line i. */
    for (i = 0; i < HOSTS; i++)
        if (lan[i].expires != 0)
            printf("lease mac=%s ip=%s expires=%u name=%s\n", lan[i].mac, lan[i].ip, lan[i].expires,
                   lan[i].lease_name);
    // The guest comes last here and last in check_leases' expected list. It gets no host line, so
    // the device and L2 lists must still have HOSTS entries.
    printf("lease mac=%s ip=%s expires=%u name=%s\n", guest.mac, guest.ip, guest.expires,
           guest.lease_name);
}

/* ------------------------------------------------------------------- checks */


static void parse_mac(const char *text, unsigned char mac[6])
{
    // %x stores an unsigned int, so the octets are read into full integers and narrowed
    // afterwards: "02:00:5e:10:00:01" gives 2, 0, 0x5e, 0x10, 0, 1.
    unsigned v[6];
    int i;
    CHECK(sscanf(text, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6);
    for (i = 0; i < 6; i++)
        mac[i] = (unsigned char)v[i];
}

static uint32_t ip_of(const char *text)
{
    struct in_addr addr;
    CHECK(inet_pton(AF_INET, text, &addr) == 1);
    return addr.s_addr;
}

/* The name a device shows: the host's, or its MAC as "02-00-5E-10-00-02". */
static void device_name(const struct host *h, char out[64])
{
    unsigned char m[6];
    if (h->name[0] != '\0') {
        snprintf(out, 64, "%s", h->name);
        return;
    }
    parse_mac(h->mac, m);
    // The table holds lower-case hex with colons, so the name is rebuilt from the bytes in upper
    // case with dashes. It takes 17 characters and the NUL of the 64.
    snprintf(out, 64, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Compares one lease record field by field. A failed CHECK does not return, so one wrong record
// reports each of its wrong fields.
static void check_lease(const DhcpClientEntry *e, const struct host *h)
{
    unsigned char mac[6];
    parse_mac(h->mac, mac);
    CHECK(memcmp(e->mac, mac, 6) == 0);
    CHECK(e->ip_addr == ip_of(h->ip));
    CHECK(e->expires == h->expires);
    CHECK(strcmp(e->host_name, h->lease_name) == 0);
}

static void check_device_list(void)
{
    LanDevInfo devs[8];
    char name[64];
    unsigned char mac[6];
    // -1 is no possible count, so a call that leaves it unset fails the check below. The arrays
    // hold 8, more than the 4 hosts, so that surplus entries show in the count.
    int count = -1, i;

    CHECK(hgw_lan_get_lan_dev_info(devs, 8, &count) == 0);
    CHECK(count == HOSTS);
    // Bounded by both numbers, because the program goes on after a wrong count: a short answer is
    // not read past its end, nor is the table by a long one.
    for (i = 0; i < HOSTS && i < count; i++) {
        const struct host *h = &lan[i];
        parse_mac(h->mac, mac);
        device_name(h, name);
        CHECK(memcmp(devs[i].mac, mac, 6) == 0);
        CHECK(devs[i].ip_addr == ip_of(h->ip));
        CHECK(strcmp(devs[i].dev_name, name) == 0);
        CHECK(devs[i].conn_type == (uint32_t)h->wired);
        CHECK(devs[i].port == h->port);
        CHECK(strcmp(devs[i].conn_ifname, h->ifname) == 0);
        CHECK(devs[i].conn_time == h->conn_time);
        CHECK(devs[i].cur_tx_rate == h->tx && devs[i].cur_rx_rate == h->rx);
        // The desktop has no lease and must show 0 here, the same value that marks "no lease" in
        // the table.
        CHECK(devs[i].lease_expires == h->expires);
    }
}

// The wireless phone is expected in this list too, with port 0 and "wl0", so the count is all 4
// hosts and not just the 3 wired ones.
static void check_l2_list(void)
{
    L2Entry l2[8];
    unsigned char mac[6];
    int count = -1, i;

    CHECK(hgw_ethernet_get_l2_list(l2, 8, &count, 0) == 0);
    CHECK(count == HOSTS);
    for (i = 0; i < HOSTS && i < count; i++) {
        parse_mac(lan[i].mac, mac);
        CHECK(memcmp(l2[i].mac, mac, 6) == 0);
        CHECK(l2[i].port == lan[i].port);
        CHECK(strcmp(l2[i].ifname, lan[i].ifname) == 0);
    }
}

static void check_leases(void)
{
    // One slot more than the hosts, for the guest. With this table the list becomes nas, the
    // unnamed host, phone, guest, so n is 4: the desktop drops out and the guest joins.
    const struct host *leased[HOSTS + 1];
    DhcpClientEntry list[8], one;
    unsigned char mac[6];
    int n = 0, count = -1, i;

    for (i = 0; i < HOSTS; i++)
        if (lan[i].expires != 0)
            leased[n++] = &lan[i];
    leased[n++] = &guest;

    CHECK(hgw_lan_get_dhcp_client_list(list, 8, &count) == 0);
    CHECK(count == n);
    for (i = 0; i < n && i < count; i++)
        check_lease(&list[i], leased[i]);

    // Only the MAC is filled in beforehand. The guest's address, expiry and name are all
    // non-empty, so a lookup that left any of them untouched would fail check_lease.
    parse_mac(guest.mac, mac);
    memset(&one, 0, sizeof one);
    memcpy(one.mac, mac, 6);
    CHECK(hgw_get_dhcp_info_by_mac(mac, &one) == 0);
    check_lease(&one, &guest);
    /* The desktop has a fixed address and no lease. */
    parse_mac(lan[3].mac, mac);
    CHECK(hgw_get_dhcp_info_by_mac(mac, &one) == -1);
}

// Builds the expected JSON by hand and compares the whole text, so member order, spacing and
// letter case all count.
static void check_vendor_data(void)
{
    char expected[2048], name[64];
    size_t used;
    char *text;
    int i;

    used = (size_t)snprintf(expected, sizeof expected,
                            "{\"DeviceName\":\"agent-1\",\"IpAddr\":\"192.168.1.2\",\"Devices\":[");
    // Wireless hosts are skipped, so the phone must be missing from the text and three devices
    // remain.
    for (i = 0; i < HOSTS; i++) {
        const struct host *h = &lan[i];
        unsigned char m[6];
        if (!h->wired)
            continue;
        parse_mac(h->mac, m);
        device_name(h, name);
        // The last character written so far decides the comma: after '[' comes the first device,
        // without one. The MAC has no separators here ("02005E100001"), unlike in a device name,
        // and the receive rate comes before the transmit rate.
        used += (size_t)snprintf(expected + used, sizeof expected - used,
                                 "%s{\"DevName\":\"%s\",\"IPAddress\":\"%s\","
                                 "\"MacAddress\":\"%02X%02X%02X%02X%02X%02X\",\"ConnType\":1,"
                                 "\"ConnIfname\":\"%s\",\"ConnTime\":%u,\"CurRxRate\":%u,"
                                 "\"CurTxRate\":%u,\"IsBackhaulBSS\":0}",
                                 expected[used - 1] == '[' ? "" : ",", name, h->ip, m[0], m[1], m[2],
                                 m[3], m[4], m[5], h->ifname, h->conn_time, h->rx, h->tx);
    }
    snprintf(expected + used, sizeof expected - used, "]}");

    text = map_fill_topo_response_vendor_data("192.168.1.2", "agent-1");
    CHECK(text != NULL);
    // Counted by hand instead of through CHECK, which would print the condition but neither of the
    // two texts.
    if (text != NULL && strcmp(text, expected) != 0) {
        fprintf(stderr, "vendor data:\n  got      %s\n  expected %s\n", text, expected);
        failures++;
    }
    // The text belongs to the caller; free() accepts the NULL of a failed call.
    free(text);
}

static void check_receiver(void)
{
    /* Four NUL-terminated strings: unused, the agent, unused, its JSON. */
    static const char payload[] = "x\0agent-7\0y\0{\"Devices\":[]}";
    // The file name is the second string of the payload with ".info" added.
    static const char path[] = "/var/tmp/map_agent_sta_info/agent-7.info";
    char stored[64] = "";
    // Stays 0 when the file cannot be opened, so stored ends as an empty string and the comparison
    // below still runs and fails.
    size_t n = 0;
    FILE *f;

    // Parent first, then child. The results are ignored because the directories may already exist.
    mkdir("/var/tmp", 0755);
    mkdir("/var/tmp/map_agent_sta_info", 0755);
    CHECK(map_process_topo_response_vendor_data(payload) == 0);
    f = fopen(path, "r");
    CHECK(f != NULL);
    if (f != NULL) {
        n = fread(stored, 1, sizeof stored - 1, f);
        fclose(f);
    }
    stored[n] = '\0';
    // The stored text is the fourth string plus a newline: 14 characters and one more.
    CHECK(strcmp(stored, "{\"Devices\":[]}\n") == 0);
}

int main(int argc, char **argv)
{
    // Handled before the sandbox test, because printing the configuration touches nothing under
    // /var.
    if (argc == 2 && strcmp(argv[1], "--lan-config") == 0) {
        print_config();
        return 0;
    }
    /* The library's paths are fixed: a real /var is never touched. */
    if (access("/var/.hgwlan-sandbox", F_OK) != 0) {
        fprintf(stderr, "interposer: not inside the test sandbox; refusing to run\n");
        // 2 sets a refusal apart from 1, which means failed checks.
        return 2;
    }
    check_device_list();
    check_l2_list();
    check_leases();
    check_vendor_data();
    check_receiver();
    // Checked last, after every library call made here. A call that reached one of the program's
    // versions counts as a failure even if all the answers came out right.
    if (own_calls != 0) {
        fprintf(stderr, "interposer: the library called the program's functions %d times\n",
                own_calls);
        failures++;
    }
    // The count itself is not returned: an exit status keeps only 8 bits, so 256 failures would
    // read as 0.
    if (failures != 0)
        return 1;
    puts("interposer: every answer right, none of the program's functions called");
    return 0;
}
