// SPDX-License-Identifier: MIT
// What waits for the broker. libmosquitto refuses to publish while it is
// disconnected, so events made meanwhile wait here: at most a bound of them,
// the oldest dropped first (the newest say most about the LAN now), and the
// drops counted for one warning. The retained messages are kept apart, as
// the last payload per topic, and all of them are published again after
// every reconnect (a broker without persistence has lost them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.h"

namespace hgwmqtt {

using hgwcli::Array;
using hgwcli::Text;

inline constexpr size_t kQueueBound = 1000;

// A topic and its payload, owned (malloc).
struct Message {
    char *topic;
    char *payload;
    size_t payload_len;
};

class OutQueue {
public:
    explicit OutQueue(size_t bound = kQueueBound);
    ~OutQueue();
    OutQueue(const OutQueue &) = delete;
    OutQueue &operator=(const OutQueue &) = delete;

    // Copies topic and payload in; when full, the oldest goes first.
    void push(const char *topic, const char *payload, size_t payload_len);
    size_t size() const { return count_; }
    // The oldest; valid until the next push or pop.
    const Message &front() const;
    void pop();

    // Dropped since the last call (for the warning), and in all.
    size_t take_dropped();
    size_t dropped_total() const { return dropped_total_; }

private:
    Array<Message> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
    size_t dropped_ = 0;
    size_t dropped_total_ = 0;
};

// The retained messages: one payload per topic, in the order topics came.
class RetainedSet {
public:
    RetainedSet() = default;
    ~RetainedSet();
    RetainedSet(const RetainedSet &) = delete;
    RetainedSet &operator=(const RetainedSet &) = delete;

    // false when topic already holds exactly this payload (nothing to send).
    bool set(const char *topic, const char *payload, size_t payload_len);
    // false when the topic held nothing.
    bool remove(const char *topic);
    size_t size() const { return items_.size(); }
    const Message &operator[](size_t i) const { return items_[i]; }
    // The entry of topic, or null.
    const Message *find(const char *topic) const;

private:
    long index_of(const char *topic) const;
    void index_all();
    void index_one(size_t item);

    Array<Message> items_;
    // Open addressing over items_ (item + 1; 0 free), at most half full, so
    // that a thousand hosts' topics are found without a scan each.
    Array<uint32_t> buckets_;
};

} // namespace hgwmqtt
