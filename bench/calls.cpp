// SPDX-License-Identifier: MIT
#include "calls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "common/run_files.h"
#include "hgwlan.h"
#include "sim_lan.h"
#include "vendor_payload.h"

namespace hgw::bench {

// Times the library's calls and the bare system calls they rest on, and packages one call of each
// function for the memory probe. A benchmark of a library call first makes an untimed call whose
// outcome goes through check(), and enters its timed loop only if that passed. Benchmarks run in
// the order register_benchmarks() adds them, which keeps those of one LAN size together. kCalls
// and memory_cases() pick names from this array by position, so reordering it means reordering
// both.
const char *const kExported[13] = {
    "hgw_set_lock",
    "flock_set",
    "read_data_from_file",
    "hgw_get_pid_from_file",
    "get_lan_net_info",
    "hgw_lan_get_dhcp_client_list",
    "hgw_get_dhcp_info_by_mac",
    "hgw_lan_get_lan_dev_info",
    "hgw_lan_get_wired_client_info",
    "hgw_ethernet_get_l2_list",
    "map_fill_topo_response_vendor_data",
    "map_process_topo_response_vendor_data",
    "map_write_sta_info_to_file",
};

namespace {

using benchmark::State;

constexpr char kLockPath[] = "/var/tmp/hgwlan-bench.lock";
constexpr char kAgent[] = "bench-agent";
// A station info file written by the benchmarks only.
const std::string kWriterPath = sim::sta_info_path("bench-writer");
constexpr char kIp[] = "10.0.0.1";
constexpr char kName[] = "bench-ap";

// Setup for a benchmark registered with Arg(size). range(0) exists only then, so a body registered
// without an argument must not call this. It runs before the timed loop, so switching the router's
// files does not count in the figure.
int hosts_of(State &s)
{
    const int hosts = static_cast<int>(s.range(0));
    router().use(hosts);
    return hosts;
}

// The count the wired list has to give, taken from the simulated hosts, where medium 0 means
// wired. With 1,000 hosts, half of them wired, this is 500.
int wired_hosts()
{
    int n = 0;
    for (const LanNetInfoEntry &h : router().hosts())
        n += h.medium == 0;
    return n;
}

// The host whose lease is the last record a lookup searches.
const unsigned char *last_searched_mac()
{
    // Index 63 needs a LAN of at least 64 hosts, which the smallest of kSizes just meets.
    return router().hosts()[63].mac;
}

// Preconditions: a call that does not do its whole job measures nothing.
bool check(State &s, bool ok, const std::string &what)
{
    // Skipping marks the run as an error, which the reporter in main turns into a failing exit
    // status. It does not leave the benchmark body, so callers return when this gives false.
    if (!ok)
        s.SkipWithError(what.c_str());
    return ok;
}

// Builds a message for check(), such as "hosts: expected 1000, got 998". The text is built even
// when the check passes, so calls belong outside the timed loops.
std::string got(const char *what, long expected, long actual)
{
    return std::string(what) + ": expected " + std::to_string(expected) + ", got " +
           std::to_string(actual);
}

// --- floors and references

void usleep_floor(State &s)
{
    // A sleeper may wake late, so the pause is measured and not taken as 1,000 microseconds. main
    // divides by this figure, adds it to the device views' floor and takes it off before computing
    // their growth.
    for (auto _ : s)
        usleep(1000);
}

// What get_lan_net_info cannot do without: open, a shared record lock on
// the whole file, size, one read into a buffer that is already there,
// unlock, close.
void table_floor(State &s)
{
    hosts_of(s);
    std::vector<char> buf(router().table_bytes() + 1);
    for (auto _ : s) {
        const int fd = open(kHostTablePath, O_RDONLY | O_CLOEXEC);
        // Zero l_start and l_len with SEEK_SET cover the file from its first byte to its end,
        // however long it is.
        struct flock lk = {};
        lk.l_type = F_RDLCK;
        lk.l_whence = SEEK_SET;
        // F_SETLKW waits for a conflicting lock to go. The release below uses F_SETLK, since it
        // has nothing to wait for.
        fcntl(fd, F_SETLKW, &lk);
        struct stat st;
        fstat(fd, &st);
        const ssize_t n = read(fd, buf.data(), static_cast<size_t>(st.st_size));
        lk.l_type = F_UNLCK;
        fcntl(fd, F_SETLK, &lk);
        close(fd);
        benchmark::DoNotOptimize(n);
    }
}

// What every lease call cannot do without, beside the pause: open the lease
// file, its exclusive flock(), size, one read into a buffer that is already
// there, unlock, close.
void lease_floor(State &s)
{
    hosts_of(s);
    std::vector<char> buf(router().lease_bytes() + 1);
    for (auto _ : s) {
        const int fd = open(kLeasePath, O_RDONLY | O_CLOEXEC);
        // Unlike an exclusive record lock, which needs write access, an exclusive flock() works on
        // this read-only descriptor.
        flock(fd, LOCK_EX);
        struct stat st;
        fstat(fd, &st);
        const ssize_t n = read(fd, buf.data(), static_cast<size_t>(st.st_size));
        flock(fd, LOCK_UN);
        close(fd);
        benchmark::DoNotOptimize(n);
    }
}

// The machine's own growth: one copy of as many bytes as the table has,
// between buffers that are already there.
void memcpy_floor(State &s)
{
    hosts_of(s);
    const size_t bytes = router().table_bytes();
    // Filling both buffers touches their pages before timing starts, so the first copy does not
    // pay for page faults.
    std::vector<char> from(bytes, 1), to(bytes, 2);
    for (auto _ : s) {
        memcpy(to.data(), from.data(), bytes);
        // Makes the compiler treat the copied bytes as read, which keeps the memcpy from being
        // dropped.
        benchmark::ClobberMemory();
    }
}

// The join as a device list made it before it read one snapshot: one
// lookup, and so one signal, one pause and one lease file read, per device.
void per_device_joins(State &s)
{
    // Registered without an argument, so the size is set here and not through hosts_of().
    router().use(64);
    int found = 0;
    for (const LanNetInfoEntry &h : router().hosts()) {
        DhcpClientEntry e = {};
        // A zero return means found, so each host with a lease adds 1. All 64 must have one, or
        // the reference would be timing failed lookups.
        found += hgw_get_dhcp_info_by_mac(h.mac, &e) == 0;
    }
    if (!check(s, found == 64, got("leases found", 64, found)))
        return;
    for (auto _ : s) {
        for (const LanNetInfoEntry &h : router().hosts()) {
            DhcpClientEntry e = {};
            benchmark::DoNotOptimize(hgw_get_dhcp_info_by_mac(h.mac, &e));
        }
    }
}

// --- the exported functions

void set_lock(State &s)
{
    hosts_of(s);
    const int fd = open(kLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // The chain stops at the first failure, so the lock calls run only on a descriptor that open()
    // really gave.
    if (!check(s, fd >= 0 && hgw_set_lock(fd, 1) == 0 && hgw_set_lock(fd, 2) == 0, "lock file"))
        return;
    // One lock and its release.
    for (auto _ : s) {
        hgw_set_lock(fd, 1);
        hgw_set_lock(fd, 2);
    }
    close(fd);
}

void record_lock(State &s)
{
    hosts_of(s);
    const int fd = open(kHostTablePath, O_RDONLY | O_CLOEXEC);
    // A shared record lock needs only read access, so the read-only descriptor is enough.
    if (!check(s, fd >= 0 && flock_set(fd, F_RDLCK) == 0 && flock_set(fd, F_UNLCK) == 0, "table lock"))
        return;
    for (auto _ : s) {
        flock_set(fd, F_RDLCK);
        flock_set(fd, F_UNLCK);
    }
    close(fd);
}

void read_file(State &s)
{
    hosts_of(s);
    const int fd = open(kHostTablePath, O_RDONLY | O_CLOEXEC);
    int len = 0;
    // len starts at 0, so a read that fails without setting it does not match the table's size and
    // stops the benchmark below.
    free(read_data_from_file(fd, kHostTablePath, &len));
    if (!check(s, len == static_cast<long>(router().table_bytes()),
               got("bytes read", static_cast<long>(router().table_bytes()), len)))
        return;
    for (auto _ : s) {
        // All iterations share one descriptor. Rewinding makes each read start at the first byte
        // and not where the last one ended; this lseek is part of the time.
        lseek(fd, 0, SEEK_SET);
        free(read_data_from_file(fd, kHostTablePath, &len));
    }
    close(fd);
}

void pid_file(State &s)
{
    hosts_of(s);
    // A zero or negative result fails the check, so the loop does not time an error path.
    if (!check(s, hgw_get_pid_from_file(kServerPidPath) > 0, "pid file"))
        return;
    for (auto _ : s)
        benchmark::DoNotOptimize(hgw_get_pid_from_file(kServerPidPath));
}

void table_load(State &s)
{
    const int hosts = hosts_of(s);
    LanNetInfoEntry *table = nullptr;
    int n = 0;
    const int r = get_lan_net_info(&table, &n);
    // The table is the caller's to free, here as in the loop, where the release is timed together
    // with the load. It starts as null, so a load that sets nothing frees nothing.
    free(table);
    if (!check(s, r == 0 && n == hosts, got("hosts", hosts, n)))
        return;
    for (auto _ : s) {
        get_lan_net_info(&table, &n);
        free(table);
    }
}

// A list call into an array of capacity records: checked once for the
// count it must give (and whatever else ok asks of the records), then timed.
template <typename Record, typename Call>
void time_list(State &s, int capacity, int expected, const char *what, Call call,
               bool (*ok)(const std::vector<Record> &) = nullptr, const char *not_ok = "")
{
    // Room is made once, so the loop times the call and not the array. Callers name Record
    // explicitly, because it cannot be deduced from a lambda passed as ok.
    std::vector<Record> list(static_cast<size_t>(capacity));
    int n = 0;
    const int r = call(list.data(), capacity, &n);
    // The count is checked first and ok runs only if it fits, so at most one error is raised. For
    // the wired list at 1,000 hosts, capacity is 1,000 and expected 500.
    if (!check(s, r == 0 && n == expected, got(what, expected, n)) ||
        (ok != nullptr && !check(s, ok(list), not_ok)))
        return;
    for (auto _ : s)
        call(list.data(), capacity, &n);
}

void lease_list(State &s)
{
    hosts_of(s);
    // Capacity equals the number of leases, so the full list just fits: 128 records on the 64-host
    // LAN.
    const int capacity = router().lease_count();
    time_list<DhcpClientEntry>(s, capacity, capacity, "leases", hgw_lan_get_dhcp_client_list);
}

void lease_lookup(State &s)
{
    hosts_of(s);
    DhcpClientEntry e = {};
    if (!check(s, hgw_get_dhcp_info_by_mac(last_searched_mac(), &e) == 0, "lease of host 63"))
        return;
    for (auto _ : s)
        benchmark::DoNotOptimize(hgw_get_dhcp_info_by_mac(last_searched_mac(), &e));
}

void device_list(State &s)
{
    const int hosts = hosts_of(s);
    // The count alone would also pass if no lease had been joined, so record 63 must carry an
    // expiry as well. The lambda captures nothing, which lets it convert to the plain function
    // pointer time_list() takes.
    time_list<LanDevInfo>(
        s, hosts, hosts, "devices", hgw_lan_get_lan_dev_info,
        [](const std::vector<LanDevInfo> &list) { return list[63].lease_expires != 0; },
        "no lease joined to host 63");
}

void wired_list(State &s)
{
    const int hosts = hosts_of(s);
    // The array has room for every host although only the wired ones are expected, so capacity
    // cannot be what limits the count.
    time_list<LanDevInfo>(s, hosts, wired_hosts(), "wired devices", hgw_lan_get_wired_client_info);
}

void l2_list(State &s)
{
    const int hosts = hosts_of(s);
    // The lambda fixes the fourth argument at 0, which gives the call the three-argument shape
    // time_list() uses.
    time_list<L2Entry>(s, hosts, hosts, "L2 entries", [](L2Entry *list, int capacity, int *n) {
        return hgw_ethernet_get_l2_list(list, capacity, n, 0);
    });
}

// Counts matches that do not overlap: after a hit the search goes on past the whole word, so "aa"
// is found twice in "aaaa". Null text gives 0, so vendor_data() needs no null check of its own.
// word must not be empty, or the search would not move on.
long count_of(const char *text, const char *word)
{
    long n = 0;
    for (const char *p = text; p != nullptr && (p = strstr(p, word)) != nullptr; p += strlen(word))
        n++;
    return n;
}

void vendor_data(State &s)
{
    hosts_of(s);
    char *text = map_fill_topo_response_vendor_data(kIp, kName);
    // The quotes are part of the pattern, so the key matches only as a whole quoted name and not
    // inside a longer one.
    const std::string mac_key = std::string("\"") + doc_member(DocField::kMacAddress).key + "\"";
    const long clients = count_of(text, mac_key.c_str());
    free(text);
    // 64 is expected at each LAN size, 10,000 hosts included, so growth in this figure cannot come
    // from more clients in the text.
    if (!check(s, clients == 64, got("clients in the vendor data", 64, clients)))
        return;
    for (auto _ : s)
        free(map_fill_topo_response_vendor_data(kIp, kName));
}

// The receiver and the writer get the document of as many clients as the
// LAN has hosts (an agent sends at most 64; larger ones show the growth).
void receive_vendor_data(State &s)
{
    const int hosts = hosts_of(s);
    const std::string payload =
        sim::vendor_payload("vendor", kAgent, "unused", vendor_document(hosts));
    const std::string path = sim::sta_info_path(kAgent);
    // Removing a file left by an earlier run makes the access() check prove that this call wrote
    // one.
    unlink(path.c_str());
    map_process_topo_response_vendor_data(payload.data());
    if (!check(s, access(path.c_str(), F_OK) == 0, "no station info file written"))
        return;
    for (auto _ : s)
        map_process_topo_response_vendor_data(payload.data());
}

void write_sta_info(State &s)
{
    const int hosts = hosts_of(s);
    const std::string text = vendor_document(hosts);
    // kWriterPath is built from another name than kAgent's file, so this benchmark leaves the
    // output of receive_vendor_data() alone.
    if (!check(s, map_write_sta_info_to_file(kWriterPath.c_str(), text.c_str()) == 0,
               "station info write"))
        return;
    for (auto _ : s)
        map_write_sta_info_to_file(kWriterPath.c_str(), text.c_str());
}

// Pairs a reported name with its body. main looks times up by name and size, so a wrong pairing
// would show one call's time under another's name.
struct Entry {
    const char *name;
    void (*run)(State &);
};

const Entry kCalls[] = {
    {kExported[0], set_lock},
    {kExported[1], record_lock},
    {kExported[2], read_file},
    {kExported[3], pid_file},
    {kExported[4], table_load},
    {kExported[5], lease_list},
    {kExported[6], lease_lookup},
    {kExported[7], device_list},
    {kExported[8], wired_list},
    {kExported[9], l2_list},
    {kExported[10], vendor_data},
    {kExported[11], receive_vendor_data},
    {kExported[12], write_sta_info},
};

// Returns the benchmark it was given, so that Arg() can be chained. Reporter::us() hands the
// figure on in the unit set here; main's headings and its nanoseconds per host rely on
// microseconds.
benchmark::internal::Benchmark *timed(benchmark::internal::Benchmark *b)
{
    // Wall time: the calls sleep and wait for locks and for the server.
    return b->UseRealTime()->Unit(benchmark::kMicrosecond);
}

} // namespace

void register_benchmarks()
{
    // Without an Arg the run's key has no size suffix, and main looks it up without a size.
    timed(benchmark::RegisterBenchmark(kUsleepFloor, usleep_floor));
    // Size is the outer loop, so the 16 sized benchmarks of one LAN run in a row. Three sizes and
    // the two benchmarks without an argument make 50.
    for (int size : kSizes) {
        timed(benchmark::RegisterBenchmark(kMemcpyFloor, memcpy_floor))->Arg(size);
        timed(benchmark::RegisterBenchmark(kTableFloor, table_floor))->Arg(size);
        timed(benchmark::RegisterBenchmark(kLeaseFloor, lease_floor))->Arg(size);
        for (const Entry &e : kCalls)
            timed(benchmark::RegisterBenchmark(e.name, e.run))->Arg(size);
        // Placed in the 64-host pass, where the router already has the size per_device_joins()
        // asks for.
        if (size == 64)
            timed(benchmark::RegisterBenchmark(kPerDevice, per_device_joins));
    }
}

// Prepares descriptors, buffers and texts ahead, so that the probe sees what the call uses and not
// its setup. They are static because the returned closures capture nothing and run after this
// function has ended. A second call refills the same storage, so cases from an earlier call then
// work on the newer LAN.
std::vector<MemoryCase> memory_cases()
{
    static int lock_fd = -1;
    static int table_fd = -1;
    static std::vector<DhcpClientEntry> leases;
    static std::vector<LanDevInfo> devices;
    static std::vector<L2Entry> l2;
    static std::string payload;
    static std::string document;
    static int count = 0;
    if (lock_fd < 0)
        lock_fd = open(kLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // The table is opened afresh on each call because the router's files change with the LAN. The
    // lock file does not depend on it and stays open.
    if (table_fd >= 0)
        close(table_fd);
    table_fd = open(kHostTablePath, O_RDONLY | O_CLOEXEC);
    const int hosts = router().host_count();
    // Sizes follow the LAN the router has at this moment, so router().use() has to come before
    // memory_cases().
    leases.assign(static_cast<size_t>(router().lease_count()), DhcpClientEntry{});
    devices.assign(static_cast<size_t>(hosts), LanDevInfo{});
    l2.assign(static_cast<size_t>(hosts), L2Entry{});
    document = vendor_document(hosts);
    payload = sim::vendor_payload("vendor", kAgent, "unused", document);

    return {
        {kExported[0], [] { hgw_set_lock(lock_fd, 1); hgw_set_lock(lock_fd, 2); return nullptr; }},
        {kExported[1], [] { flock_set(table_fd, F_RDLCK); flock_set(table_fd, F_UNLCK); return nullptr; }},
        {kExported[2], []() -> void * {
             lseek(table_fd, 0, SEEK_SET);
             // Returned and not freed here, so the block is still live when the heap probe stops;
             // probe_call() frees it after that.
             return read_data_from_file(table_fd, kHostTablePath, &count);
         }},
        {kExported[3], []() -> void * { hgw_get_pid_from_file(kServerPidPath); return nullptr; }},
        {kExported[4], []() -> void * {
             LanNetInfoEntry *table = nullptr;
             get_lan_net_info(&table, &count);
             return table;
         }},
        {kExported[5], []() -> void * {
             hgw_lan_get_dhcp_client_list(leases.data(), static_cast<int>(leases.size()), &count);
             return nullptr;
         }},
        {kExported[6], []() -> void * {
             // This record lies in the closure's own frame, so its size counts in the stack
             // figure.
             DhcpClientEntry e = {};
             hgw_get_dhcp_info_by_mac(last_searched_mac(), &e);
             return nullptr;
         }},
        {kExported[7], []() -> void * {
             hgw_lan_get_lan_dev_info(devices.data(), static_cast<int>(devices.size()), &count);
             return nullptr;
         }},
        {kExported[8], []() -> void * {
             hgw_lan_get_wired_client_info(devices.data(), static_cast<int>(devices.size()), &count);
             return nullptr;
         }},
        {kExported[9], []() -> void * {
             hgw_ethernet_get_l2_list(l2.data(), static_cast<int>(l2.size()), &count, 0);
             return nullptr;
         }},
        {kExported[10], []() -> void * { return map_fill_topo_response_vendor_data(kIp, kName); }},
        {kExported[11], []() -> void * {
             map_process_topo_response_vendor_data(payload.data());
             return nullptr;
         }},
        {kExported[12], []() -> void * {
             map_write_sta_info_to_file(kWriterPath.c_str(), document.c_str());
             return nullptr;
         }},
    };
}

} // namespace hgw::bench
