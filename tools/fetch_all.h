// A library list call made with room for every record, so nothing is cut.
#pragma once

#include <climits>

#include "buffer.h"
#include "stdout_redirect.h"

namespace hgwcli {

// Calls a list function with a capacity that holds every record: the file's
// size gives the first guess (hint), and a full array means the file grew
// meanwhile, so the call is made again with twice the room. The call's
// status; records holds what it gave (nothing on failure).
template <typename Record, typename Call>
int fetch_all(Array<Record> &records, long hint, Call call)
{
    constexpr long kFirstCapacity = 16;
    long capacity = hint + 1 > kFirstCapacity ? hint + 1 : kFirstCapacity;
    if (capacity > INT_MAX)
        capacity = INT_MAX;
    for (;;) {
        records.assign_zero(static_cast<size_t>(capacity));
        int count = 0;
        int status;
        {
            LibraryCall call_guard;
            status = call(records.data(), static_cast<int>(capacity), &count);
        }
        if (status != 0) {
            records.resize(0);
            return status;
        }
        if (count < capacity || capacity == INT_MAX) {
            records.resize(count > 0 ? static_cast<size_t>(count) : 0);
            return 0;
        }
        capacity = capacity > INT_MAX / 2 ? INT_MAX : capacity * 2;
    }
}

} // namespace hgwcli
