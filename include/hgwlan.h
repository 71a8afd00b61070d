/* SPDX-License-Identifier: MIT */
/*
 * hgwlan: the LAN clients of a home router, as its run-time files describe them.
 *
 * Contract, stated once:
 * - No state, no threads. Every call reads the run-time files again:
 *   "/var/lannetinfo" (the LAN host table) and "/var/udhcpd/udhcpd.leases"
 *   (the DHCP server's lease file, written out on request).
 * - Record arrays belong to the caller, who passes the array, its capacity in
 *   records and a pointer to a count. A null pointer or a capacity of 0 or less
 *   gives -1, and then neither the array nor the count is written.
 * - Results: 0 for success, -1 for a bad argument or a failure, unless a
 *   function says otherwise below.
 * - Handed over to the caller: the buffer of read_data_from_file() and the
 *   table of get_lan_net_info() come from malloc() and are released with
 *   free(). The text of map_fill_topo_response_vendor_data() is cJSON's: it
 *   is released with cJSON_free(), or with free() while cJSON keeps its
 *   default hooks (no cJSON_InitHooks()).
 * - Diagnostics are single lines on standard output (one on standard error),
 *   as each function lists them.
 * - IPv4 addresses (ip_addr) are in network byte order; every other integer is
 *   in host byte order. Text fields hold NUL-terminated text.
 * - The run-time files are opened without blocking and read only when they
 *   are regular files: a FIFO, a device or a socket at their paths counts as
 *   a file that cannot be opened.
 *
 * Threads. Every function may be called from any thread, and from several at
 * once; none keeps state that another call sees. The waits:
 * - the LAN host table (every call that reads it: get_lan_net_info() and the
 *   LAN client views and vendor data above it): a shared open-file-description
 *   lock (F_OFD_SETLKW) on the call's own descriptor, so one thread's unlock
 *   never drops another's. It waits as long as the table's writer holds its
 *   exclusive record lock. Lock calls that fail (a signal, no lock resources)
 *   are repeated 1 ms apart for at most 50 ms from the first failure, each
 *   printing its line. Where the kernel refuses OFD locks, a classic record
 *   lock is taken instead, and threads of one process then share it.
 * - the lease file (the lease functions, the device list, the wired list and
 *   vendor data): an exclusive flock(), tried for at most 1 s; then the read
 *   fails as when the lock is refused. After signalling the DHCP server, a
 *   pause of at least 1 ms, and none when no server was signalled.
 * - a station info file (map_write_sta_info_to_file() and the receiver): an
 *   exclusive flock(), tried for at most 1 s.
 * - hgw_set_lock() and flock_set() wait without limit, as their callers ask.
 * Record locks (fcntl) belong to the process, which has two consequences:
 * - any call that reads the table closes its descriptor and so drops every
 *   record lock that the calling process holds on the table (POSIX close).
 *   A writer releases its lock before it calls the library; a caller that
 *   holds a conflicting record lock on the table gets -3 at once, and
 *   nothing printed, from get_lan_net_info(), and the views above it fail.
 * - the kernel checks OFD waits for no deadlock: a caller must not hold
 *   record locks that the table's writer may wait for while it calls.
 */
#ifndef HGWLAN_H
#define HGWLAN_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define HGWLAN_API __attribute__((visibility("default")))
#else
#define HGWLAN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ records */

/* One host of the LAN host table, 832 bytes, as its writer stores it: ip_addr
 * in network byte order, the other integers in host byte order. conn_time,
 * tx_rate, rx_rate and the aux_* fields carry no fixed unit: the library
 * passes them on as the table's writer keeps them. */
typedef struct LanNetInfoEntry {
    unsigned char mac[6];
    unsigned char unused0[6];
    char host_name[64];         /* "" or "unknown": no name */
    uint8_t aux_byte;
    unsigned char unused1[3];
    uint32_t ip_addr;           /* network byte order */
    unsigned char unused2[136];
    uint8_t medium;             /* 0: wired */
    unsigned char unused3[1];
    uint8_t port;
    char ifname[64];
    char aux_text1[64];
    char aux_text2[64];
    char aux_text3[64];
    unsigned char unused4[129];
    uint32_t conn_time;         /* host byte order, the writer's unit */
    uint32_t tx_rate;           /* host byte order, the writer's unit */
    uint32_t rx_rate;           /* host byte order, the writer's unit */
    unsigned char unused5[8];
    uint32_t aux_value2;
    unsigned char unused6[4];
    uint32_t aux_value1;
    unsigned char unused7[1];
    uint8_t aux_state;
    unsigned char unused8[1];
    char aux_text4[64];
    unsigned char unused9[65];
    uint8_t aux_byte2;
    uint8_t aux_byte3;
    unsigned char unused10[2];
    uint32_t aux_value4;
    uint32_t aux_value3;
    uint32_t aux_value5;
    uint32_t aux_value6;
    unsigned char unused11[40];
} LanNetInfoEntry;

/* One lease of the DHCP server, 80 bytes. */
typedef struct DhcpClientEntry {
    uint32_t ip_addr;           /* the lease's four address bytes as the server
                                   stores them (network byte order for udhcpd) */
    unsigned char mac[6];
    unsigned char reserved[2];
    uint32_t expires;           /* host byte order; no fixed unit: as the server
                                   keeps it. 0: the slot holds no lease */
    char host_name[64];
} DhcpClientEntry;

/* One LAN device, 524 bytes: a host of the table joined with its lease.
 * ip_addr is in network byte order, every other integer in host byte order.
 * lease_expires, conn_time, the rates and the aux_* fields carry no fixed
 * unit: they are passed on as the table's writer and the server keep them. */
typedef struct LanDevInfo {
    uint32_t ip_addr;           /* network byte order */
    unsigned char mac[6];
    char dev_name[64];          /* host name, or the MAC as "00-1A-2B-3C-4D-5E" */
    unsigned char reserved0[2];
    uint32_t lease_expires;     /* the lease's expires, unchanged; 0: no lease */
    uint32_t conn_type;         /* 1: wired, 0: not wired */
    char conn_ifname[64];
    uint32_t port;
    uint32_t conn_time;         /* the table's conn_time, unchanged */
    uint32_t aux_flag;          /* 1 when the table's aux_state is 0 */
    unsigned char reserved1[20];
    uint8_t aux_byte;
    unsigned char reserved2[3];
    uint32_t aux_value1;
    uint32_t aux_value2;
    uint32_t aux_value3;
    uint32_t aux_value4;
    uint32_t aux_value5;
    uint32_t aux_value6;
    uint32_t cur_tx_rate;       /* the table's tx_rate, unchanged */
    uint32_t cur_rx_rate;       /* the table's rx_rate, unchanged */
    char aux_text1[64];
    char aux_text2[64];
    char aux_text3[64];
    unsigned char reserved3[34];
    uint8_t aux_byte2;
    uint8_t aux_byte3;
    char aux_text4[64];
    unsigned char reserved4[16];
} LanDevInfo;

/* One host of the L2 list, 80 bytes. */
typedef struct L2Entry {
    uint32_t port;              /* host byte order */
    unsigned char mac[6];
    char ifname[70];            /* at most 64 characters, zero after them */
} L2Entry;

/* Layout checks: these records cross the interface and are fixed to the byte. */
#if defined(__cplusplus)
#define HGWLAN_CHECK(name, cond) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define HGWLAN_CHECK(name, cond) _Static_assert(cond, #name)
#else
#define HGWLAN_CHECK(name, cond) typedef char hgwlan_check_##name[(cond) ? 1 : -1]
#endif
#define HGWLAN_AT(type, field, off) HGWLAN_CHECK(type##_##field, offsetof(type, field) == (off))

HGWLAN_CHECK(LanNetInfoEntry_size, sizeof(LanNetInfoEntry) == 832);
HGWLAN_AT(LanNetInfoEntry, mac, 0);
HGWLAN_AT(LanNetInfoEntry, host_name, 12);
HGWLAN_AT(LanNetInfoEntry, aux_byte, 76);
HGWLAN_AT(LanNetInfoEntry, ip_addr, 80);
HGWLAN_AT(LanNetInfoEntry, medium, 220);
HGWLAN_AT(LanNetInfoEntry, port, 222);
HGWLAN_AT(LanNetInfoEntry, ifname, 223);
HGWLAN_AT(LanNetInfoEntry, aux_text1, 287);
HGWLAN_AT(LanNetInfoEntry, aux_text2, 351);
HGWLAN_AT(LanNetInfoEntry, aux_text3, 415);
HGWLAN_AT(LanNetInfoEntry, conn_time, 608);
HGWLAN_AT(LanNetInfoEntry, tx_rate, 612);
HGWLAN_AT(LanNetInfoEntry, rx_rate, 616);
HGWLAN_AT(LanNetInfoEntry, aux_value2, 628);
HGWLAN_AT(LanNetInfoEntry, aux_value1, 636);
HGWLAN_AT(LanNetInfoEntry, aux_state, 641);
HGWLAN_AT(LanNetInfoEntry, aux_text4, 643);
HGWLAN_AT(LanNetInfoEntry, aux_byte2, 772);
HGWLAN_AT(LanNetInfoEntry, aux_byte3, 773);
HGWLAN_AT(LanNetInfoEntry, aux_value4, 776);
HGWLAN_AT(LanNetInfoEntry, aux_value3, 780);
HGWLAN_AT(LanNetInfoEntry, aux_value5, 784);
HGWLAN_AT(LanNetInfoEntry, aux_value6, 788);
HGWLAN_AT(LanNetInfoEntry, unused11, 792);

HGWLAN_CHECK(DhcpClientEntry_size, sizeof(DhcpClientEntry) == 80);
HGWLAN_AT(DhcpClientEntry, ip_addr, 0);
HGWLAN_AT(DhcpClientEntry, mac, 4);
HGWLAN_AT(DhcpClientEntry, reserved, 10);
HGWLAN_AT(DhcpClientEntry, expires, 12);
HGWLAN_AT(DhcpClientEntry, host_name, 16);

HGWLAN_CHECK(LanDevInfo_size, sizeof(LanDevInfo) == 524);
HGWLAN_AT(LanDevInfo, ip_addr, 0);
HGWLAN_AT(LanDevInfo, mac, 4);
HGWLAN_AT(LanDevInfo, dev_name, 10);
HGWLAN_AT(LanDevInfo, reserved0, 74);
HGWLAN_AT(LanDevInfo, lease_expires, 76);
HGWLAN_AT(LanDevInfo, conn_type, 80);
HGWLAN_AT(LanDevInfo, conn_ifname, 84);
HGWLAN_AT(LanDevInfo, port, 148);
HGWLAN_AT(LanDevInfo, conn_time, 152);
HGWLAN_AT(LanDevInfo, aux_flag, 156);
HGWLAN_AT(LanDevInfo, reserved1, 160);
HGWLAN_AT(LanDevInfo, aux_byte, 180);
HGWLAN_AT(LanDevInfo, reserved2, 181);
HGWLAN_AT(LanDevInfo, aux_value1, 184);
HGWLAN_AT(LanDevInfo, aux_value2, 188);
HGWLAN_AT(LanDevInfo, aux_value3, 192);
HGWLAN_AT(LanDevInfo, aux_value4, 196);
HGWLAN_AT(LanDevInfo, aux_value5, 200);
HGWLAN_AT(LanDevInfo, aux_value6, 204);
HGWLAN_AT(LanDevInfo, cur_tx_rate, 208);
HGWLAN_AT(LanDevInfo, cur_rx_rate, 212);
HGWLAN_AT(LanDevInfo, aux_text1, 216);
HGWLAN_AT(LanDevInfo, aux_text2, 280);
HGWLAN_AT(LanDevInfo, aux_text3, 344);
HGWLAN_AT(LanDevInfo, reserved3, 408);
HGWLAN_AT(LanDevInfo, aux_byte2, 442);
HGWLAN_AT(LanDevInfo, aux_byte3, 443);
HGWLAN_AT(LanDevInfo, aux_text4, 444);
HGWLAN_AT(LanDevInfo, reserved4, 508);

HGWLAN_CHECK(L2Entry_size, sizeof(L2Entry) == 80);
HGWLAN_AT(L2Entry, port, 0);
HGWLAN_AT(L2Entry, mac, 4);
HGWLAN_AT(L2Entry, ifname, 10);

#undef HGWLAN_AT
#undef HGWLAN_CHECK

/* --------------------------------------------------- locks and file readers */

/* The codes of hgw_set_lock. They are not <sys/file.h>'s LOCK_SH (1),
 * LOCK_EX (2) and LOCK_UN (8): LOCK_EX given here releases the lock, and
 * LOCK_SH takes an exclusive one. (8 releases as well, for old callers.) */
#define HGW_LOCK_SHARED 0
#define HGW_LOCK_EXCLUSIVE 1
#define HGW_LOCK_RELEASE 2

/* Whole-file flock() lock on an open descriptor: op HGW_LOCK_SHARED,
 * HGW_LOCK_EXCLUSIVE, or HGW_LOCK_RELEASE (or 8). Waits without limit until
 * granted; a wait cut by a signal is asked again after 1 ms. 0: done; -1:
 * another op (prints "\nhgw_set_lock:46 Invalid argument!!!\n") or flock()
 * failed. */
HGWLAN_API int hgw_set_lock(int fd, int op);

/* The types of flock_set, which on Linux equal F_RDLCK, F_WRLCK and F_UNLCK;
 * named here so that a caller needs no <fcntl.h> to be sure. */
#define HGW_RECORD_READ 0
#define HGW_RECORD_WRITE 1
#define HGW_RECORD_RELEASE 2

/* Whole-file classic POSIX record lock (fcntl, waiting without limit), owned
 * by the process, as the table's writer takes it: type HGW_RECORD_READ,
 * HGW_RECORD_WRITE or HGW_RECORD_RELEASE. 0: set; 1: failed (prints "Lock
 * failed:type = %d\n"). */
HGWLAN_API int flock_set(int fd, int type);

/* Reads the file open on fd from its current position into a new malloc'd,
 * zero-filled buffer as large as the file is (sized through fd; path must be
 * given); the caller frees it. *len receives the bytes delivered, -1 when the
 * first read fails; fewer than the size print "(read_data_from_file:113),Read
 * file data failed!\n". Null for a negative fd, a null path, a file that
 * cannot be sized or exceeds INT_MAX bytes, or no memory; *len is then
 * untouched. */
HGWLAN_API char *read_data_from_file(int fd, const char *path, int *len);

/* The decimal number on the first line of a pid file (0 when the line holds
 * none); -1 when the file cannot be opened or is not a regular file (prints
 * "Read pid file error!\n" on standard error), holds no line, or the number
 * does not fit an int. */
HGWLAN_API int hgw_get_pid_from_file(const char *path);

/* ------------------------------------------------------ LAN host sources */

/* Loads "/var/lannetinfo" under a shared OFD lock. *table receives a
 * malloc'd buffer of *count records, which the caller frees (also when
 * *count is 0). 0: loaded; -1: null argument; -3 (*table null, *count 0):
 * no regular file to open; the caller's own conflicting record lock (nothing
 * printed); lock calls failing for 50 ms; or the read failed (prints
 * "(get_lan_net_info)184 read file error!\n", after the reader's line when
 * a read was made). */
HGWLAN_API int get_lan_net_info(LanNetInfoEntry **table, int *count);

/* Every lease of the DHCP server: signals the server (SIGUSR1, only a process
 * that is udhcpd) to write its lease file, gives it 1 ms, then reads it under
 * an exclusive flock() waited for at most 1 s. Slot i belongs to record i of
 * the lease file, and a slot whose expires is 0 holds no lease. *count is the
 * number of records examined, at most capacity. -1: no server pid, no regular
 * lease file or less than one record in it, the lock refused or not had
 * within 1 s (*count 0, the array all zero). */
HGWLAN_API int hgw_lan_get_dhcp_client_list(DhcpClientEntry *list, int capacity, int *count);

/* The lease of one MAC among the first 128 lease records, the earliest one:
 * fills ip_addr, expires and host_name of *entry (its mac is left alone).
 * The all-zero MAC has no lease. -1: none (entry untouched). */
HGWLAN_API int hgw_get_dhcp_info_by_mac(const unsigned char *mac, DhcpClientEntry *entry);

/* ------------------------------------------------------ LAN client views */

/* One LanDevInfo per host of the table, in table order, at most capacity;
 * the rest of the array is zero. -1: bad argument or no table. */
HGWLAN_API int hgw_lan_get_lan_dev_info(LanDevInfo *list, int capacity, int *count);

/* The wired devices (conn_type 1) of the table, in table order, at most
 * capacity; only the first *count records are written. */
HGWLAN_API int hgw_lan_get_wired_client_info(LanDevInfo *list, int capacity, int *count);

/* Port, MAC and interface of every host of the table, at most capacity; the
 * rest of the array is zero. flag is only printed, when the table is missing. */
HGWLAN_API int hgw_ethernet_get_l2_list(L2Entry *out, int capacity, int *count, int flag);

/* --------------------------------------------------- Multi-AP vendor data */

/* The agent's vendor data: compact JSON of this device and its wired clients
 * (at most 64). Every string in it is valid UTF-8: each invalid sequence of
 * the arguments or the records becomes U+FFFD. The text is cJSON's: free it
 * with cJSON_free() (free() under cJSON's default hooks). NULL when the
 * clients cannot be read, there is no wired client, or no memory. */
HGWLAN_API char *map_fill_topo_response_vendor_data(const char *ip_str, const char *device_name_str);

/* The controller's receiver: payload is four NUL-terminated strings (unused,
 * agent name, unused, JSON text). Each maximal invalid UTF-8 subpart of the
 * text becomes U+FFFD; the text is then stored in
 * "/var/tmp/map_agent_sta_info/<agent>.info", or that file is removed when
 * it is not JSON: one RFC 8259 value (a leading BOM allowed, no lone
 * surrogate escape) with only space, tab, LF or CR around it, nested at
 * most 64 arrays/objects deep. Writes only a regular file of one link,
 * opened without following links, in that directory (itself no link, and
 * the caller's or root's); else prints "Error opening %s!\n". Waits at most
 * 1 s for the file's lock. Always 0. */
HGWLAN_API int map_process_topo_response_vendor_data(const char *payload);

/* Replaces the content of path (links followed) with text and a newline
 * under an exclusive flock(), waited for at most 1 s. 0: stored; -1: not
 * opened or no regular file (prints "Error opening %s!\n"; a FIFO or device
 * gets nothing), not locked (file untouched) or not written (file left
 * empty). */
HGWLAN_API int map_write_sta_info_to_file(const char *path, const char *text);

#ifdef __cplusplus
}
#endif

#endif /* HGWLAN_H */
