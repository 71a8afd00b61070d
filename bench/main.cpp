// SPDX-License-Identifier: MIT
// hgwlan-bench: every exported call against its floor, how its cost grows
// with the LAN, and its memory. Run it through scripts/bench (inside the
// sandbox); extra arguments are Google Benchmark's own, and
//   --summary=FILE   also writes the ratios and the memory figures as JSON;
//   --hosts-max=N    runs the hosts command's benchmarks up to N hosts only.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/utsname.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "call_probe.h"
#include "calls.h"
#include "hgwlan.h"
#include "hosts_command.h"
#include "mqtt_publish.h"
#include "sandbox_check.h"
#include "sim_lan.h"
#include "watch_agents.h"
#include "watch_kernel.h"

namespace hgw::bench {
namespace {

// Runs the benchmarks through a reporter that keeps one figure per benchmark name, then builds the
// time table, the ratios and the JSON summary by looking those names up again. A name that did not
// run yields NaN, which passes through the arithmetic and ends as a dash, "not run" or null, so a
// filtered run still prints whole tables. The memory figures come from separate calls made after
// the timings, on the 64-host LAN. main keeps the order: register, run, derive, probe memory, and
// only then stop the simulated router's server.
constexpr int kStackGoal = 16 * 1024;

// After an error us stays NaN, so arithmetic on a failed benchmark behaves as if it had not run;
// only the text in error tells the two apart.
struct Timing {
    double us = NAN;
    std::string error;
};

// Keeps every run, and shows one line per benchmark: the median when it was
// repeated.
class Reporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    // An error is tested first and wins over the figure. Without repetitions the single iteration
    // run is taken; with them each run has repetitions above 1 and is passed over, and only the
    // "median" aggregate is stored.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> shown;
        for (const Run &r : runs) {
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.error_occurred) {
                timings_[key(r)].error = r.error_message;
                failed_ = true;
                shown.push_back(r);
            } else if (single || median) {
                // The library reports this in the unit the benchmark was registered with, so it is
                // microseconds only for those registered with kMicrosecond. A benchmark in another
                // unit would distort the ratios it enters.
                timings_[key(r)].us = r.GetAdjustedRealTime();
                shown.push_back(r);
            }
        }
        // The individual runs of a repeated benchmark can arrive as a batch of their own, which
        // leaves nothing to show.
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    // Microseconds; NaN when it did not run.
    double us(const std::string &name, int size = 0) const
    {
        const auto it = timings_.find(key(name, size));
        return it == timings_.end() ? NAN : it->second.us;
    }
    // Empty means it ran without an error. print_times compares against the literal "did not run",
    // so the two texts must change together.
    std::string error(const std::string &name, int size = 0) const
    {
        const auto it = timings_.find(key(name, size));
        return it == timings_.end() ? "did not run" : it->second.error;
    }

    // A benchmark whose call did not do its whole job measured nothing.
    bool failed() const { return failed_; }

private:
    // Must build the same text as the overload for a Run: us("x", 1000) looks up "x/1000", and
    // size 0 looks up the bare "x".
    static std::string key(const std::string &name, int size)
    {
        return size > 0 ? name + "/" + std::to_string(size) : name;
    }
    // Joins only the function name and the arguments. The library's full name also carries
    // suffixes such as "/real_time" for UseRealTime, and with those the lookups by name and size
    // would find nothing.
    static std::string key(const Run &r)
    {
        return r.run_name.args.empty() ? r.run_name.function_name
                                       : r.run_name.function_name + "/" + r.run_name.args;
    }
    std::map<std::string, Timing> timings_;
    bool failed_ = false;
};

// Takes the first match only, which suits /proc/cpuinfo, where the same fields return for each
// processor. "MemTotal:   16000 kB" gives "16000 kB"; a file that cannot be opened gives
// "unknown".
std::string first_line_with(const char *path, const char *prefix)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    }
    return "unknown";
}

struct Machine {
    std::string cpu, kernel, memory;
    long cores = 0;
};

Machine machine()
{
    Machine m;
    m.cpu = first_line_with("/proc/cpuinfo", "model name");
    m.memory = first_line_with("/proc/meminfo", "MemTotal");
    m.cores = sysconf(_SC_NPROCESSORS_ONLN);
    utsname u;
    // If uname fails, kernel stays empty and the report goes on without it.
    if (uname(&u) == 0)
        m.kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
    return m;
}

// Filled by position in ratios(), so the order of the fields matters. informational changes only
// the printed note: met() is still computed and written to the summary.
struct Ratio {
    std::string name;
    double value;
    bool at_most; // goal: value <= goal (else value >= goal)
    double goal;
    bool informational = false;
    // For growth: this call's growth over the table floor's own growth,
    // which is the machine's (memory and caches), not the code's.
    double over_floor = NAN;
    // The finite test matters for the ">=" goals: a division by zero gives infinity, which would
    // otherwise pass as met.
    bool met() const { return std::isfinite(value) && (at_most ? value <= goal : value >= goal); }
};

std::string fmt(double v, int decimals = 2)
{
    if (!std::isfinite(v))
        return "-";
    char buf[64];
    snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Time per host at 10,000 hosts over time per host at 1,000, less a fixed
// part (the pause) when one is given.
double growth(const Reporter &r, const std::string &name, double fixed = 0)
{
    // 1 means the cost per host is unchanged. With 1,200 and 3,600 us and a fixed part of 1,000,
    // 200 and 2,600 remain, so 0.26 / 0.2 = 1.3; with the pause left in, the same call would show
    // 0.3 and hide its growth.
    const double t1k = r.us(name, 1000) - fixed;
    const double t10k = r.us(name, 10000) - fixed;
    return (t10k / 10000) / (t1k / 1000);
}

std::vector<Ratio> ratios(const Reporter &r)
{
    const double pause = r.us(kUsleepFloor);
    const double dev64 = r.us("hgw_lan_get_lan_dev_info", 64);
    // The per-device entry is the only one whose goal is a minimum: 40 means that the joined calls
    // took forty times as long as one device list.
    std::vector<Ratio> out = {
        {"device list 64 / usleep(1000)", dev64 / pause, true, 1.15},
        {"per-device joins / device list 64", r.us(kPerDevice) / dev64, false, 40},
        {"L2 list 64 / locked table load floor 64",
         r.us("hgw_ethernet_get_l2_list", 64) / r.us(kTableFloor, 64), true, 2},
        {"vendor data 64 wired / device list 64",
         r.us("map_fill_topo_response_vendor_data", 64) / dev64, true, 1.3},
    };
    // The device views' floor: the pause, the locked table load and the
    // locked lease load, each measured alone at the same size.
    for (int size : {1000, 10000}) {
        // A sum of three separate medians: 1,060 + 300 + 40 gives 1,400 us, and a goal of 1.2 then
        // allows 1,680. If one of the three is missing, the sum is NaN and both ratios show as not
        // run.
        const double floor = pause + r.us(kTableFloor, size) + r.us(kLeaseFloor, size);
        const double goal = size == 1000 ? 1.2 : 1.5;
        // Any size but 1,000 gets the 10,000 label and goal, so a further size in this loop needs
        // its own.
        const std::string at = size == 1000 ? " 1,000" : " 10,000";
        out.push_back({"device list" + at + " / its floor", r.us("hgw_lan_get_lan_dev_info", size) / floor,
                       true, goal});
        out.push_back({"wired list" + at + " / its floor",
                       r.us("hgw_lan_get_wired_client_info", size) / floor, true, goal});
    }
    const double floor_growth = growth(r, kTableFloor);
    out.push_back({std::string("per host 10,000 / 1,000: ") + kMemcpyFloor, growth(r, kMemcpyFloor),
                   true, 1.5, true});
    // Calls without the pause whose work grows with the LAN.
    for (const char *name : {kTableFloor, "read_data_from_file", "get_lan_net_info",
                             "hgw_ethernet_get_l2_list", "map_process_topo_response_vendor_data",
                             "map_write_sta_info_to_file"}) {
        out.push_back({std::string("per host 10,000 / 1,000: ") + name, growth(r, name), true, 1.5});
        // Refers to the entry just added, so it must directly follow the push_back. A growth of
        // 1.8 over a floor growth of 1.5 gives 1.2; the table floor's own entry gives 1.
        out.back().over_floor = out.back().value / floor_growth;
    }
    // The hosts command over its floor, and the time it spends beyond the
    // floor (its own work, the process's start included), which should grow
    // no faster than the LAN.
    // The text table and the JSON are measured apart: they share the
    // reading and the merge, not the output.
    for (const auto &[command, label] : {std::pair{kHostsTextCommand, "hosts (text)"},
                                         std::pair{kHostsCommand, "hosts --json"}}) {
        // Sizes left out by --hosts-max have no timings, so their ratios, and the growth below
        // that needs both sizes, come out as not run.
        for (int size : kHostsSizes) {
            const std::string at = size == 1000 ? " 1,000" : " 10,000";
            out.push_back({label + at + " / its floor",
                           r.us(command, size) / r.us(kHostsFloor, size), true, 1.3});
        }
        // Here whole times are compared, not times per host, so linear growth gives 10 and the
        // goal of 12 leaves a fifth on top. Example: (52,000 - 40,000) / (5,000 - 4,000) = 12.
        out.push_back({std::string(label) + " beyond its floor, 10,000 / 1,000",
                       (r.us(command, 10000) - r.us(kHostsFloor, 10000)) /
                           (r.us(command, 1000) - r.us(kHostsFloor, 1000)),
                       true, 12});
    }
    // The agents grow 200 times while the time may grow only 1.5 times, so the goal asks for a
    // nearly constant cost per update.
    out.push_back({"watch agent update 20,000 / 100 agents, less the settle",
                   r.us(kWatchAgentUpdate, 20000) / r.us(kWatchAgentUpdate, 100), true, 1.5});
    // This entry and the next two are not ratios but times, divided by 1,000 to turn microseconds
    // into milliseconds, with the goal in the same unit.
    out.push_back({"watch kernel bridge entry to line less the settle, ms",
                   r.us(kWatchFdbToLine) / 1000, true, 5});
    out.push_back({"watch kernel neighbour to line less the settle, ms",
                   r.us(kWatchNeighToLine) / 1000, true, 5});
    out.push_back({"watch inactive after its deadline, ms", r.us(kWatchInactiveLate) / 1000, true,
                   100});
    // Dividing by the churn's length in microseconds gives a fraction: 500,000 us over 10 seconds
    // would be 0.05.
    out.push_back({"watch CPU share, 10,000 entries churning (2,000 changes/s)",
                   r.us(kWatchChurnCpu) / (kChurnSeconds * 1e6), true, 1, true});
    // The same for the calls with the pause, once the pause is taken off.
    for (const char *name : {"hgw_lan_get_lan_dev_info", "hgw_lan_get_wired_client_info"}) {
        out.push_back({std::string("per host 10,000 / 1,000 less usleep: ") + name,
                       growth(r, name, pause), true, 1.5, true});
        out.back().over_floor = out.back().value / floor_growth;
    }
    return out;
}

void print_times(const Reporter &r)
{
    printf("\nMedian wall time per call, microseconds (per host: nanoseconds)\n");
    printf("%-40s %10s %10s %10s %9s %9s\n", "call", "64", "1,000", "10,000", "ns/h 1k", "ns/h 10k");
    // Sized rows look up all three sizes, and one that was not registered or was filtered out
    // prints as a dash.
    const auto row = [&r](const std::string &name, bool sized) {
        if (!sized) {
            printf("%-40s %10s\n", name.c_str(), fmt(r.us(name)).c_str());
            return;
        }
        const double t64 = r.us(name, 64), t1k = r.us(name, 1000), t10k = r.us(name, 10000);
        // Microseconds per call to nanoseconds per host.
        const auto per_host = [](double us, int hosts) { return fmt(us * 1000 / hosts, 1); };
        printf("%-40s %10s %10s %10s %9s %9s\n", name.c_str(), fmt(t64).c_str(), fmt(t1k).c_str(),
               fmt(t10k).c_str(), per_host(t1k, 1000).c_str(), per_host(t10k, 10000).c_str());
        // Errors go on lines of their own below the row. "did not run" is left out because the
        // dash already says it.
        for (int size : kSizes) {
            const std::string e = r.error(name, size);
            if (!e.empty() && e != "did not run")
                printf("    %d hosts: %s\n", size, e.c_str());
        }
    };
    row(kUsleepFloor, false);
    row(kPerDevice, false);
    row(kMemcpyFloor, true);
    row(kTableFloor, true);
    row(kLeaseFloor, true);
    for (const char *name : kExported)
        row(name, true);
    // The hosts benchmarks are registered for the sizes in kHostsSizes only, so their 64 column
    // stays a dash.
    row(kHostsFloor, true);
    row(kHostsFloorInProcess, true);
    row(kHostsCommand, true);
    row(kHostsTextCommand, true);
    for (int agents : kWatchAgents)
        printf("%-40s %10s   (%d agents)\n", kWatchAgentUpdate,
               fmt(r.us(kWatchAgentUpdate, agents)).c_str(), agents);
}

void print_ratios(const std::vector<Ratio> &rs)
{
    printf("\nRatios, measured in this run, against their goals (growth: also over the\n"
           "table floor's own growth, which is the machine's memory, not the code)\n");
    for (const Ratio &q : rs) {
        // The order of the tests matters: a missing value is "not run" even for an informational
        // entry, and met() is asked last because it is also false for a missing value.
        std::string note = !std::isfinite(q.value) ? "not run"
                           : q.informational       ? "for information"
                           : q.met()               ? "met"
                                                   : "MISSED";
        if (std::isfinite(q.over_floor))
            note += ", over floor " + fmt(q.over_floor);
        // Whole goals print without decimals, others with two: 12 and 1.15.
        printf("  %-70s %7s  goal %s %-5s %s\n", q.name.c_str(), fmt(q.value).c_str(),
               q.at_most ? "<=" : ">=", fmt(q.goal, q.goal == std::floor(q.goal) ? 0 : 2).c_str(),
               note.c_str());
    }
}

// name is a copied pointer that is still used after the vector from memory_cases() is gone, so it
// must point to text that outlives that vector, such as a literal.
struct Memory {
    const char *name;
    CallMemory m;
};

std::vector<Memory> measure_memory()
{
    // Comes first because the benchmarks may have left another LAN size, and both the byte sizes
    // read below and the memory cases depend on the current one.
    router().use(64);
    HeapShapes shapes;
    shapes.table_bytes = router().table_bytes();
    shapes.lease_bytes = router().lease_bytes();
    // The probe recognises this block by its size, so the product must equal what the vendor data
    // builder allocates.
    shapes.work_record_bytes = 64 * sizeof(LanDevInfo);
    std::vector<Memory> out;
    for (const MemoryCase &c : memory_cases())
        out.push_back({c.name, probe_call(c.call, shapes)});
    return out;
}

void print_memory(const std::vector<Memory> &ms)
{
    printf("\nMemory of one call at 64 hosts, 128 leases (bytes; heap parts are their own peaks)\n");
    printf("%-38s %6s %7s %6s", "call", "stack", "heap", "blocks");
    // The header and the rows walk HeapPart in the same order up to Count, so a new part placed
    // before Count gets its column in both.
    for (size_t p = 0; p < size_t(HeapPart::Count); p++)
        printf(" %8s", heap_part_name(HeapPart(p)));
    printf("\n");
    for (const Memory &x : ms) {
        printf("%-38s %6zu %7zu %6zu", x.name, x.m.stack, x.m.heap.peak, x.m.heap.allocations);
        // The parts need not add up to the heap peak: 4,000 bytes freed before another part takes
        // 3,000 give a peak of 4,000 but parts of 7,000.
        for (size_t p = 0; p < size_t(HeapPart::Count); p++)
            printf(" %8zu", x.m.heap.part_peak[p]);
        printf("%s%s\n", x.m.stack > kStackGoal ? "  STACK OVER 16 KiB" : "",
               x.m.heap.overflow ? "  (heap log full)" : "");
    }
    size_t deepest = 0;
    for (const Memory &x : ms)
        deepest = x.m.stack > deepest ? x.m.stack : deepest;
    printf("  deepest stack %zu bytes   goal <= %d   %s\n", deepest, kStackGoal,
           deepest <= kStackGoal ? "met" : "MISSED");
}

std::string json_escape(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        // Control characters are dropped, not escaped. Without the cast, bytes from 0x80 up would
        // be negative where char is signed and would be dropped too, breaking UTF-8 text.
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    return out;
}

std::string json_number(double v)
{
    // JSON has no NaN or infinity, so a missing figure becomes null.
    return std::isfinite(v) ? fmt(v, 4) : "null";
}

void write_summary(const std::string &path, const Machine &mc, const Reporter &r,
                   const std::vector<Ratio> &rs, const std::vector<Memory> &ms)
{
    std::ostringstream j;
    j << "{\n  \"machine\": {\"cpu\": \"" << json_escape(mc.cpu) << "\", \"cores\": " << mc.cores
      << ", \"memory\": \"" << json_escape(mc.memory) << "\", \"kernel\": \""
      << json_escape(mc.kernel) << "\"},\n";
    j << "  \"median_us\": {\n    \"" << kUsleepFloor << "\": " << json_number(r.us(kUsleepFloor))
      << ",\n    \"" << kPerDevice << "\": " << json_number(r.us(kPerDevice));
    std::vector<std::string> names = {kMemcpyFloor, kTableFloor, kLeaseFloor};
    names.insert(names.end(), std::begin(kExported), std::end(kExported));
    names.insert(names.end(), {kHostsFloor, kHostsFloorInProcess, kHostsCommand, kHostsTextCommand});
    for (const std::string &n : names) {
        j << ",\n    \"" << n << "\": {";
        // Empty for the first entry and a comma afterwards, so that no comma trails; the lists
        // below do the same.
        const char *sep = "";
        for (int size : kSizes) {
            j << sep << "\"" << size << "\": " << json_number(r.us(n, size));
            sep = ", ";
        }
        j << "}";
    }
    j << "\n  },\n  \"ratios\": [";
    const char *sep = "\n";
    for (const Ratio &q : rs) {
        // The goal is written as text with its direction, such as "<= 1.15". A ratio that did not
        // run has a null value and "met": false, so a reader must look at the value before taking
        // it for a missed goal.
        j << sep << "    {\"name\": \"" << json_escape(q.name) << "\", \"value\": "
          << json_number(q.value) << ", \"goal\": \"" << (q.at_most ? "<= " : ">= ") << q.goal
          << "\", \"met\": " << (q.met() ? "true" : "false")
          << ", \"informational\": " << (q.informational ? "true" : "false");
        if (std::isfinite(q.over_floor))
            j << ", \"over_floor_growth\": " << json_number(q.over_floor);
        j << "}";
        sep = ",\n";
    }
    j << "\n  ],\n  \"memory_64_hosts\": [";
    sep = "\n";
    for (const Memory &x : ms) {
        j << sep << "    {\"call\": \"" << x.name << "\", \"stack_bytes\": " << x.m.stack
          << ", \"peak_heap_bytes\": " << x.m.heap.peak << ", \"blocks\": " << x.m.heap.allocations
          << ", \"parts\": {";
        const char *psep = "";
        for (size_t p = 0; p < size_t(HeapPart::Count); p++) {
            j << psep << "\"" << heap_part_name(HeapPart(p)) << "\": " << x.m.heap.part_peak[p];
            psep = ", ";
        }
        j << "}}";
        sep = ",\n";
    }
    j << "\n  ]\n}\n";
    // The temporary stream is flushed and closed at the end of this statement, before main reports
    // the file as written.
    std::ofstream(path) << j.str();
}

} // namespace
} // namespace hgw::bench

int main(int argc, char **argv)
{
    using namespace hgw::bench;
    std::string summary;
    int hosts_max = 10000;
    // Starts at 1 to keep the program name. The arguments are compacted in place, which works
    // because kept never passes i.
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--summary=", 10) == 0)
            summary = argv[i] + 10;
        else if (strncmp(argv[i], "--hosts-max=", 12) == 0)
            hosts_max = atoi(argv[i] + 12);
        else
            argv[kept++] = argv[i];
    }
    // The program's own two options must be gone by now, or the library would report them as
    // unrecognized and the run would end with 1.
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    hgw::sim::require_sandbox("hgwlan-bench");

    const Machine mc = machine();
    benchmark::AddCustomContext("cpu_model", mc.cpu);
    benchmark::AddCustomContext("kernel", mc.kernel);
    benchmark::AddCustomContext("memory", mc.memory);
    benchmark::AddCustomContext("lan", "64 hosts all wired, 128 leases; 1,000 and 10,000 hosts "
                                       "half wired, 1,000 leases; hosts: as many "
                                       "neighbour pairs and bridge entries");
    register_benchmarks();
    register_watch_benchmarks();
    register_mqtt_benchmarks();
    register_watch_kernel_benchmarks();
    register_hosts_benchmarks(hosts_max);
    Reporter reporter(isatty(1) ? benchmark::ConsoleReporter::OO_Color
                                : benchmark::ConsoleReporter::OO_None);
    // Passing the reporter puts it in place of the library's default display; its figures are
    // complete only once this returns.
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nMachine: %s, %ld cores, %s, %s\n", mc.cpu.c_str(), mc.cores, mc.memory.c_str(),
           mc.kernel.c_str());
    print_times(reporter);
    const std::vector<Ratio> rs = ratios(reporter);
    print_ratios(rs);
    const std::vector<Memory> ms = measure_memory();
    print_memory(ms);
    // Must follow measure_memory, which switches the router to 64 hosts and makes calls over that
    // LAN.
    router().stop_server();
    if (!summary.empty()) {
        write_summary(summary, mc, reporter, rs, ms);
        printf("\nSummary written to %s\n", summary.c_str());
    }
    benchmark::Shutdown();
    // Only a benchmark that reported an error makes the exit status 1 here. Missed goals and
    // benchmarks that were filtered out leave it at 0.
    if (reporter.failed()) {
        fprintf(stderr, "hgwlan-bench: some calls did not do their whole job (see above); "
                        "their figures are missing\n");
        return 1;
    }
    return 0;
}
