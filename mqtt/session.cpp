// SPDX-License-Identifier: MIT
#include "session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <mosquitto.h>
#include <poll.h>

#include "common/clock.h"
#include "format.h"

namespace hgwmqtt {
namespace {

// Drives libmosquitto from the owner's loop: the owner polls fd() for events(), passes the result
// to ready() and calls tick(), and the library runs these callbacks inside such calls.
// mosquitto_new() was given the Session as obj, so a callback finds its way back to it. tick()
// starts an attempt, on_connect() marks it made, and a failure goes to failed(), which sets the
// time of the next attempt or, before any connection was made, may set a fatal reason.
Session &of(void *obj)
{
    return *static_cast<Session *>(obj);
}

void connect_cb(mosquitto *, void *obj, int rc)
{
    of(obj).on_connect(rc);
}
void disconnect_cb(mosquitto *, void *obj, int rc)
{
    of(obj).on_disconnect(rc);
}
void publish_cb(mosquitto *, void *obj, int mid)
{
    of(obj).on_publish(mid);
}
void log_cb(mosquitto *, void *obj, int level, const char *line)
{
    of(obj).on_log(level, line);
}

} // namespace

unsigned Backoff::next_s()
{
    // Gives the wait to use now and doubles the next one up to the maximum. With a kBackoffMaxS of
    // 60, say, 16 leads to 32, and 32 to 60, not 64.
    const unsigned now = next_;
    next_ = next_ >= kBackoffMaxS / 2 ? kBackoffMaxS : next_ * 2;
    return now;
}

Session::~Session()
{
    if (mosq_ != nullptr)
        mosquitto_destroy(mosq_);
    mosquitto_lib_cleanup();
}

bool Session::open(const Options &options, const char *client_id, const char *will_topic, Text &error)
{
    mosquitto_lib_init();
    host_ = Text(options.host.c_str());
    port_ = options.effective_port();
    keepalive_ = options.keepalive;
    quiet_ = options.quiet;
    verbose_ = options.verbose;
    tls_ = !options.tls_ca.empty();
    // The client keeps this as its callback object, so the Session must stay at its address. true
    // asks for a clean session: the broker holds no session state for us between connections.
    mosq_ = mosquitto_new(client_id, true, this);
    if (mosq_ == nullptr) {
        error = Text("cannot make an MQTT client: ");
        error.append(strerror(errno));
        return false;
    }
    mosquitto_connect_callback_set(mosq_, connect_cb);
    mosquitto_disconnect_callback_set(mosq_, disconnect_cb);
    mosquitto_publish_callback_set(mosq_, publish_cb);
    mosquitto_log_callback_set(mosq_, log_cb);
    // The will travels in the CONNECT packet, so it has to be set before the first attempt. The
    // broker publishes it, retained, when we vanish without a goodbye. 7 is the length of
    // "offline".
    int rc = mosquitto_will_set(mosq_, will_topic, 7, "offline", 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !options.username.empty())
        rc = mosquitto_username_pw_set(mosq_, options.username.c_str(),
                                       options.have_password ? options.password.c_str() : nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = Text("cannot set up the MQTT client: ");
        error.append(mosquitto_strerror(rc));
        return false;
    }
    if (tls_) {
        rc = mosquitto_tls_set(mosq_, options.tls_ca.c_str(), nullptr,
                               options.tls_cert.empty() ? nullptr : options.tls_cert.c_str(),
                               options.tls_key.empty() ? nullptr : options.tls_key.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = Text("cannot use the TLS files (--tls-ca, --tls-cert, --tls-key): ");
            error.append(rc == MOSQ_ERR_INVAL ? "a file cannot be read" : mosquitto_strerror(rc));
            return false;
        }
    }
    return true;
}

int Session::fd() const
{
    return socket_open_ ? mosquitto_socket(mosq_) : -1;
}

short Session::events() const
{
    // POLLOUT only when something waits to go out: an idle socket is nearly always writable, and
    // poll would return at once over and over.
    return static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0));
}

void Session::where(Text &out) const
{
    out.clear();
    out.appendf("%s:%u", host_.c_str(), port_);
}

void Session::attempt(int64_t now_ms)
{
    // What an earlier attempt left would otherwise be named as the cause of this one's failure.
    last_error_.clear();
    refused_ = 0;
    // Only the first call carries the host, port and keepalive; the client remembers them for the
    // reconnects. Success means no more than that the attempt is under way; the broker's answer
    // comes in on_connect().
    const int rc = started_ ? mosquitto_reconnect_async(mosq_)
                            : mosquitto_connect_async(mosq_, host_.c_str(), static_cast<int>(port_),
                                                      static_cast<int>(keepalive_));
    started_ = true;
    if (rc != MOSQ_ERR_SUCCESS) {
        failed(rc, now_ms);
        return;
    }
    socket_open_ = true;
    // No CONNACK within the keepalive: libmosquitto's loop_misc gives up.
    deadline_ms_ = now_ms + 1000;
}

void Session::failed(int rc, int64_t now_ms)
{
    // Taken first, as the calls below may change errno before it is put into words.
    const int saved = errno;
    const bool was_connected = connected_;
    connected_ = false;
    socket_open_ = false;
    // A socket a failed handshake left open is closed by the next attempt.
    Text at;
    where(at);
    Text why;
    if (refused_ != 0)
        why.appendf("the broker at %s refused the connection: %s", at.c_str(),
                    mosquitto_connack_string(refused_));
    else if (rc == MOSQ_ERR_TLS)
        why.appendf("TLS with the broker at %s failed: %s", at.c_str(),
                    last_error_.empty() ? "the handshake failed" : last_error_.c_str());
    else if (rc == MOSQ_ERR_ERRNO)
        why.appendf("the broker at %s cannot be reached: %s", at.c_str(), strerror(saved));
    else if (was_connected)
        why.appendf("the connection to the broker at %s was lost: %s", at.c_str(),
                    mosquitto_strerror(rc));
    else
        why.appendf("the broker at %s cannot be reached: %s", at.c_str(), mosquitto_strerror(rc));
    // Retrying cannot mend a refused login or an untrusted certificate: at
    // the first connection that is a fault in the set-up, said once.
    if (!ever_connected_ && ((refused_ != 0 && refused_ != 3) || rc == MOSQ_ERR_TLS)) {
        // With fatal_ set, tick() does nothing more and run() ends with this text. After one good
        // connection the same refusal is only retried.
        fatal_ = static_cast<Text &&>(why);
        return;
    }
    const unsigned wait = backoff_.next_s();
    if (!quiet_)
        fprintf(stderr, "hgwlan-mqtt: %s; trying again in %u s\n", why.c_str(), wait);
    deadline_ms_ = now_ms + static_cast<int64_t>(wait) * 1000;
}

void Session::ready(short revents, int64_t now_ms)
{
    if (!socket_open_)
        return;
    int rc = MOSQ_ERR_SUCCESS;
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        rc = mosquitto_loop_read(mosq_, 1);
    // The read may have run on_disconnect(), which already called failed(). socket_open_ is then
    // false, and the tests here and below keep that loss from being counted twice.
    if (rc == MOSQ_ERR_SUCCESS && socket_open_ && (revents & POLLOUT) != 0)
        rc = mosquitto_loop_write(mosq_, 1);
    // Lost in a callback already, or here (a TLS handshake's failure comes
    // back without one).
    if (rc != MOSQ_ERR_SUCCESS && socket_open_)
        failed(rc, now_ms);
}

void Session::tick(int64_t now_ms)
{
    if (!fatal_.empty())
        return;
    if (!socket_open_) {
        if (now_ms >= deadline_ms_)
            attempt(now_ms);
        return;
    }
    const int rc = mosquitto_loop_misc(mosq_);
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
        failed(rc, now_ms);
        return;
    }
    if (rc == MOSQ_ERR_NO_CONN && socket_open_) {
        failed(MOSQ_ERR_CONN_LOST, now_ms);
        return;
    }
    // The keepalive: libmosquitto pings when a keepalive passed without
    // traffic, and gives up on a silent broker; looking twice per period is
    // enough for both. Until the broker answers, once a second.
    const int64_t period = connected_ ? static_cast<int64_t>(keepalive_) * 500 : 1000;
    // With a keepalive of 60 a connected session looks again in 30000 ms. The loop waits no longer
    // than deadline_ms(), so tick() runs even when nothing arrives.
    deadline_ms_ = now_ms + period;
}

bool Session::publish(const char *topic, const char *payload, size_t len, bool retain, int *mid)
{
    if (!connected_)
        return false;
    // Sent with QoS 1. Success means that libmosquitto took the message, not that the broker has
    // it; the acknowledgement comes later, with its mid, in on_publish().
    const int rc = mosquitto_publish(mosq_, mid, topic, static_cast<int>(len), payload, 1, retain);
    return rc == MOSQ_ERR_SUCCESS;
}

void Session::disconnect()
{
    if (socket_open_) {
        mosquitto_disconnect(mosq_);
        // The DISCONNECT packet out before the socket closes.
        mosquitto_loop_write(mosq_, 1);
    }
    connected_ = false;
    socket_open_ = false;
}

void Session::on_connect(int rc)
{
    if (rc != 0) {
        // Only noted here: failed() puts it into words once the connection is closed.
        refused_ = rc;
        return;
    }
    connected_ = true;
    just_connected_ = true;
    if (ever_connected_ && !quiet_) {
        Text at;
        where(at);
        fprintf(stderr, "hgwlan-mqtt: connected to the broker at %s again\n", at.c_str());
    }
    ever_connected_ = true;
    // Reset on the broker's yes, not on an open socket, so the waits keep growing while a broker
    // answers but refuses.
    backoff_.reset();
}

void Session::on_disconnect(int rc)
{
    if (!socket_open_)
        return;
    if (rc == MOSQ_ERR_SUCCESS) {   // our own disconnect
        connected_ = false;
        socket_open_ = false;
        return;
    }
    // The time is taken again by the next tick; failed() needs one now.
    failed(rc, hgw::monotonic_ms());
}

void Session::on_log(int level, const char *line)
{
    // A line may carry what a peer sent (a certificate's names): made safe
    // for a terminal as every line of the command is.
    Text safe;
    hgwcli::append_terminal(safe, line, strlen(line));
    // Kept even when not verbose, since failed() quotes it for a TLS failure.
    if (level == MOSQ_LOG_ERR)
        last_error_ = static_cast<Text &&>(safe);
    if (verbose_)
        fprintf(stderr, "hgwlan-mqtt: libmosquitto: %s\n", level == MOSQ_LOG_ERR ? last_error_.c_str() : safe.c_str());
}

} // namespace hgwmqtt
