// SPDX-License-Identifier: MIT
// Heap use of one call: this program replaces malloc, free, calloc and
// realloc (passing them on to the C library's own), and while a probe is
// active on the calling thread it logs every block with its size and the
// code that asked for it. Each block is then put down to one part of the
// call's memory (the host table, the lease snapshot, the stdio buffers...).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hgw::bench {

// What a block of the call was for.
enum class HeapPart {
    Table,          // the host table buffer (as large as the table file)
    Leases,         // the lease snapshot (as large as the lease file)
    WorkRecords,    // the vendor data builder's 64 device records
    Returned,       // handed to the caller (the text, the table, a buffer)
    Json,           // cJSON's nodes, keys, strings and print buffers
    Stdio,          // the C library's FILE objects and stream buffers
    Other,          // anything else the library allocated (text copies)
    Count
};

const char *heap_part_name(HeapPart part);

struct HeapUse {
    size_t peak = 0;                          // most bytes live at once
    size_t allocations = 0;                   // blocks allocated
    size_t part_peak[size_t(HeapPart::Count)] = {};  // most live at once, per part
    size_t part_blocks[size_t(HeapPart::Count)] = {};
    bool overflow = false;                    // the log ran out of room
};

// Sizes that tell the library's own blocks apart.
struct HeapShapes {
    size_t table_bytes = 0;
    size_t lease_bytes = 0;
    size_t work_record_bytes = 0;
};

// Logs the heap traffic of this thread between start() and stop(). One
// probe at a time, per process.
class HeapProbe {
public:
    void start();
    // Ends the log; blocks still live are the call's results.
    HeapUse stop(const HeapShapes &shapes);
};

} // namespace hgw::bench
