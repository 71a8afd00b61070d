// SPDX-License-Identifier: MIT
#include "queue.h"

#include <cstdlib>
#include <cstring>

namespace hgwmqtt {
namespace {

// Keeps what is to be sent in two stores that own copies of their messages: a ring that gives up
// its oldest entry when full, and a list with one payload per topic and a hash index beside it.
// make() builds a message from copies and release() frees it. The NUL put behind the bytes is not
// counted in payload_len.
char *copy(const char *bytes, size_t len)
{
    char *p = static_cast<char *>(hgwcli::grow(nullptr, len + 1));
    if (len > 0)
        memcpy(p, bytes, len);
    p[len] = '\0';
    return p;
}

Message make(const char *topic, const char *payload, size_t len)
{
    return Message{copy(topic, strlen(topic)), copy(payload, len), len};
}

void release(Message &m)
{
    free(m.topic);
    free(m.payload);
    m = Message{};
}

} // namespace

OutQueue::OutQueue(size_t bound)
{
    // A bound of 0 becomes 1, as the ring takes remainders by the size.
    slots_.assign_zero(bound > 0 ? bound : 1);
}

OutQueue::~OutQueue()
{
    while (count_ > 0)
        pop();
}

void OutQueue::push(const char *topic, const char *payload, size_t payload_len)
{
    if (count_ == slots_.size()) {
        pop();
        dropped_++;
        dropped_total_++;
    }
    // With 3 slots, head_ 2 and count_ 2, the new message goes to (2 + 2) % 3, slot 1.
    slots_[(head_ + count_) % slots_.size()] = make(topic, payload, payload_len);
    count_++;
}

const Message &OutQueue::front() const
{
    // The caller checks size() first; an empty queue has no message here.
    return slots_[head_];
}

void OutQueue::pop()
{
    if (count_ == 0)
        return;
    release(slots_[head_]);
    head_ = (head_ + 1) % slots_.size();
    count_--;
}

size_t OutQueue::take_dropped()
{
    const size_t n = dropped_;
    dropped_ = 0;
    return n;
}

RetainedSet::~RetainedSet()
{
    for (Message &m : items_)
        release(m);
}

// FNV-1a: short topics that differ in their last hex digits spread well.
uint32_t topic_hash(const char *topic)
{
    uint32_t h = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(topic); *p != '\0'; p++)
        h = (h ^ *p) * 16777619u;
    return h;
}

long RetainedSet::index_of(const char *topic) const
{
    if (buckets_.empty())
        return -1;
    // The bucket count is a power of two, so the mask does the work of a modulo. At least half the
    // buckets are free, so the probe ends at a 0.
    const size_t mask = buckets_.size() - 1;
    for (size_t b = topic_hash(topic) & mask; buckets_[b] != 0; b = (b + 1) & mask) {
        const size_t i = buckets_[b] - 1;
        if (strcmp(items_[i].topic, topic) == 0)
            return static_cast<long>(i);
    }
    return -1;
}

void RetainedSet::index_one(size_t item)
{
    const size_t mask = buckets_.size() - 1;
    size_t b = topic_hash(items_[item].topic) & mask;
    while (buckets_[b] != 0)
        b = (b + 1) & mask;
    buckets_[b] = static_cast<uint32_t>(item + 1);
}

void RetainedSet::index_all()
{
    // At least 16 buckets, doubled until there are two per item: 8 items keep 16, 9 get 32.
    size_t n = 16;
    while (n < 2 * items_.size())
        n *= 2;
    buckets_.assign_zero(n);
    for (size_t i = 0; i < items_.size(); i++)
        index_one(i);
}

const Message *RetainedSet::find(const char *topic) const
{
    const long i = index_of(topic);
    return i < 0 ? nullptr : &items_[static_cast<size_t>(i)];
}

bool RetainedSet::set(const char *topic, const char *payload, size_t payload_len)
{
    const long i = index_of(topic);
    if (i < 0) {
        items_.push(make(topic, payload, payload_len));
        // The first topic arrives with no buckets at all: 2 > 0, so the table is built.
        if (2 * items_.size() > buckets_.size())
            index_all();
        else
            index_one(items_.size() - 1);
        return true;
    }
    Message &m = items_[static_cast<size_t>(i)];
    if (m.payload_len == payload_len && memcmp(m.payload, payload, payload_len) == 0)
        return false;
    free(m.payload);
    m.payload = copy(payload, payload_len);
    m.payload_len = payload_len;
    return true;
}

bool RetainedSet::remove(const char *topic)
{
    const long i = index_of(topic);
    if (i < 0)
        return false;
    // Released before the move overwrites the slot, or its strings would leak.
    release(items_[static_cast<size_t>(i)]);
    // Order kept: republishing goes in the order topics first came.
    const size_t at = static_cast<size_t>(i);
    memmove(static_cast<void *>(&items_[at]), &items_[at + 1],
            (items_.size() - at - 1) * sizeof(Message));
    items_.resize(items_.size() - 1);
    // Rare (a host forgotten): the indexes behind it moved.
    index_all();
    return true;
}

} // namespace hgwmqtt
