// SPDX-License-Identifier: MIT
// The broker session on libmosquitto, driven through its socket by the
// caller's one poll: no thread of libmosquitto's. Connects without
// blocking, retries with exponential back-off (1 s doubling to 60 s), and
// tells the caller when a connection is made (to publish every retained
// message again), lost, or refused at the first attempt (login, certificate:
// a fault to end on, since retrying cannot mend it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.h"
#include "options.h"

struct mosquitto;

namespace hgwmqtt {

using hgwcli::Text;

inline constexpr unsigned kBackoffFirstS = 1;
inline constexpr unsigned kBackoffMaxS = 60;

// The wait before each new attempt: 1, 2, 4, ... 60, 60 s; back to 1 after
// a connection is made.
class Backoff {
public:
    unsigned next_s();
    void reset() { next_ = kBackoffFirstS; }

private:
    unsigned next_ = kBackoffFirstS;
};

class Session {
public:
    Session() = default;
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The client with its will (offline, retained, on will_topic), login and
    // TLS set; false with the reason in error (one line's text).
    bool open(const Options &options, const char *client_id, const char *will_topic, Text &error);

    // Poll on fd() (-1: none now) for events(); hand what came to ready().
    int fd() const;
    short events() const;
    void ready(short revents, int64_t now_ms);
    // The timers: a reconnect that is due, the keepalive. Call after every
    // wake; deadline_ms() is the next one.
    void tick(int64_t now_ms);
    int64_t deadline_ms() const { return deadline_ms_; }

    bool connected() const { return connected_; }
    // True once per connection made, when the broker accepted us.
    bool take_connected()
    {
        const bool was = just_connected_;
        just_connected_ = false;
        return was;
    }
    // A refusal at the first connection: its line (the caller exits 1).
    const char *fatal() const { return fatal_.empty() ? nullptr : fatal_.c_str(); }

    // QoS 1. false when not connected or libmosquitto would not take it.
    bool publish(const char *topic, const char *payload, size_t len, bool retain, int *mid = nullptr);
    // Whether the broker acknowledged message mid (the one awaited).
    void await(int mid)
    {
        awaited_mid_ = mid;
        awaited_acked_ = false;
    }
    bool acknowledged() const { return awaited_acked_; }
    // A clean goodbye (the will is not sent).
    void disconnect();

    // libmosquitto's callbacks land here.
    void on_connect(int rc);
    void on_disconnect(int rc);
    void on_publish(int mid)
    {
        if (mid == awaited_mid_)
            awaited_acked_ = true;
    }
    void on_log(int level, const char *line);

private:
    void attempt(int64_t now_ms);
    void failed(int rc, int64_t now_ms);
    void where(Text &out) const;

    mosquitto *mosq_ = nullptr;
    Text host_;
    unsigned port_ = 0;
    unsigned keepalive_ = kDefaultKeepalive;
    bool quiet_ = false;
    bool verbose_ = false;
    bool tls_ = false;
    bool started_ = false;          // an attempt has been made (reconnect from then on)
    bool socket_open_ = false;      // an attempt is under way or a connection stands
    bool connected_ = false;
    bool ever_connected_ = false;
    bool just_connected_ = false;
    int refused_ = 0;               // the CONNACK code of a refusal
    int awaited_mid_ = -1;
    bool awaited_acked_ = false;
    int64_t deadline_ms_ = 0;
    Backoff backoff_;
    Text last_error_;               // libmosquitto's last error line (TLS detail)
    Text fatal_;
};

} // namespace hgwmqtt
