// SPDX-License-Identifier: MIT
#include "heap_probe.h"

#include <cstdint>
#include <cstring>

#include <dlfcn.h>

// The C library's own allocator, under the names glibc exports for programs
// that replace malloc.
extern "C" {
// Replaces the malloc family for the whole program and records one thread's blocks between start()
// and stop(). The replacements forward to the functions declared here and, while t_active is set,
// append to fixed global arrays of blocks and of events. stop() ends the logging, assigns each
// block to a part and replays the events in order to find the peaks. The arrays have no lock, so
// only one probe may be active at a time.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void __libc_free(void *ptr);
}

namespace hgw::bench {
namespace {

// live tells entries with the same ptr apart, since the allocator reuses addresses. After the log
// ends it marks what the call left behind.
struct Block {
    const void *ptr;
    size_t size;
    const void *caller;
    bool live;
};

struct Event {
    uint32_t block;
    bool alloc;
};

// Fixed room: the log must not allocate. The vendor data document of 64
// clients takes about 1,500 blocks.
constexpr size_t kMaxBlocks = 1 << 16;
// A block has at most one allocation and one release, so 131,072 events are enough for a full
// block log.
constexpr size_t kMaxEvents = 2 * kMaxBlocks;
Block g_blocks[kMaxBlocks];
Event g_events[kMaxEvents];
size_t g_block_count = 0;
size_t g_event_count = 0;
bool g_overflow = false;

thread_local bool t_active = false;

void log_alloc(const void *ptr, size_t size, const void *caller) noexcept
{
    if (g_block_count == kMaxBlocks || g_event_count == kMaxEvents) {
        g_overflow = true;
        return;
    }
    g_blocks[g_block_count] = {ptr, size, caller, true};
    g_events[g_event_count++] = {static_cast<uint32_t>(g_block_count), true};
    g_block_count++;
}

// Blocks allocated before the probe started are not the call's.
void log_free(const void *ptr) noexcept
{
    // Searches from the newest entry, and only live ones match, because a reused address has
    // several entries. An unknown address leaves the log unchanged.
    for (size_t i = g_block_count; i-- > 0;) {
        if (g_blocks[i].live && g_blocks[i].ptr == ptr) {
            g_blocks[i].live = false;
            if (g_event_count == kMaxEvents) {
                g_overflow = true;
                return;
            }
            g_events[g_event_count++] = {static_cast<uint32_t>(i), false};
            return;
        }
    }
}

bool from(const void *caller, const char *library)
{
    // dladdr() finds the loaded object holding the address. The name is matched as a substring, so
    // "libc.so" also fits libc.so.6.
    Dl_info info;
    return dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
           strstr(info.dli_fname, library) != nullptr;
}

HeapPart classify(const Block &b, const HeapShapes &shapes)
{
    HeapPart part = HeapPart::Other;
    if (from(b.caller, "libhgwlan")) {
        // Sizes must match exactly, and the first match wins. They are tried only for direct calls
        // from the library: a strdup() copy is allocated inside the C library and lands in Stdio.
        if (b.size == shapes.table_bytes)
            part = HeapPart::Table;
        else if (b.size == shapes.lease_bytes)
            part = HeapPart::Leases;
        else if (b.size == shapes.work_record_bytes)
            part = HeapPart::WorkRecords;
    } else if (from(b.caller, "libcjson")) {
        part = HeapPart::Json;
    } else if (from(b.caller, "libc.so")) {
        part = HeapPart::Stdio;
    }
    // Still live after the call: the caller's to free.
    if (b.live && (part == HeapPart::Json || part == HeapPart::Other))
        part = HeapPart::Returned;
    return part;
}

} // namespace

const char *heap_part_name(HeapPart part)
{
    switch (part) {
    case HeapPart::Table: return "table";
    case HeapPart::Leases: return "leases";
    case HeapPart::WorkRecords: return "records";
    case HeapPart::Returned: return "returned";
    case HeapPart::Json: return "json";
    case HeapPart::Stdio: return "stdio";
    case HeapPart::Other: return "other";
    case HeapPart::Count: break;
    }
    return "?";
}

void HeapProbe::start()
{
    g_block_count = 0;
    g_event_count = 0;
    g_overflow = false;
    t_active = true;
}

HeapUse HeapProbe::stop(const HeapShapes &shapes)
{
    // Has to come before the vector below, whose own allocation would otherwise be logged.
    t_active = false;
    HeapUse use;
    use.overflow = g_overflow;
    use.allocations = g_block_count;
    std::vector<HeapPart> parts(g_block_count);
    for (size_t i = 0; i < g_block_count; i++) {
        parts[i] = classify(g_blocks[i], shapes);
        use.part_blocks[size_t(parts[i])]++;
    }
    size_t live = 0;
    size_t part_live[size_t(HeapPart::Count)] = {};
    // Allocating 100, allocating 50, freeing 100 and allocating 30 gives live totals of 100, 150,
    // 50 and 80, so the peak is 150.
    for (size_t e = 0; e < g_event_count; e++) {
        const Block &b = g_blocks[g_events[e].block];
        const auto part = size_t(parts[g_events[e].block]);
        if (g_events[e].alloc) {
            live += b.size;
            part_live[part] += b.size;
        } else {
            live -= b.size;
            part_live[part] -= b.size;
        }
        if (live > use.peak)
            use.peak = live;
        if (part_live[part] > use.part_peak[part])
            use.part_peak[part] = part_live[part];
    }
    return use;
}

} // namespace hgw::bench

using hgw::bench::log_alloc;
using hgw::bench::log_free;
using hgw::bench::t_active;

// The replacements: the program's definitions win over the C library's for
// every caller, the library under test, cJSON and the C library itself.
extern "C" void *malloc(size_t size) noexcept
{
    void *p = __libc_malloc(size);
    // The return address is taken here because inside log_alloc() it would point into this file
    // and not at the code that asked.
    if (t_active && p != nullptr)
        log_alloc(p, size, __builtin_return_address(0));
    return p;
}

extern "C" void *calloc(size_t n, size_t size) noexcept
{
    void *p = __libc_calloc(n, size);
    // The product cannot have wrapped: calloc returns null for such a request.
    if (t_active && p != nullptr)
        log_alloc(p, n * size, __builtin_return_address(0));
    return p;
}

extern "C" void *realloc(void *ptr, size_t size) noexcept
{
    void *p = __libc_realloc(ptr, size);
    if (t_active) {
        // Logged before the new block: if the address stays the same, the reverse order would mark
        // the new entry as freed. Growing 100 bytes to 200 thus peaks at 200, not 300. A failed
        // resize to a nonzero size keeps the old block live.
        if (ptr != nullptr && (p != nullptr || size == 0))
            log_free(ptr);
        if (p != nullptr)
            log_alloc(p, size, __builtin_return_address(0));
    }
    return p;
}

extern "C" void free(void *ptr) noexcept
{
    if (t_active && ptr != nullptr)
        log_free(ptr);
    __libc_free(ptr);
}
