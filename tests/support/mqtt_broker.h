// SPDX-License-Identifier: MIT
// Debian's mosquitto as a real broker for the tests, in the sandbox's own
// network namespace (loopback only, brought up by scripts/sandbox), on
// 127.0.0.1 at a free port, with a configuration the test writes; a
// subscriber (python3-paho-mqtt) that connects after the fact to see what is
// retained; and hgwlan-mqtt run as a program.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace hgw::test::mqtt {

// Why the broker tests cannot run here ("" when they can): no mosquitto or
// paho, or an emulator (the broker is a host program; the target's build
// is checked by its unit tests).
std::string broker_unavailable();

struct BrokerConfig {
    // A password file with this one user (anonymous clients allowed too
    // unless anonymous is false, so that the subscriber needs none).
    std::string user, password;
    // TLS on the listener: the server's certificate, its key and the CA.
    std::string certfile, keyfile, cafile;
    // false: every client must log in.
    bool anonymous = true;
    // 0: a free one.
    int port = 0;
};

class Broker {
public:
    explicit Broker(BrokerConfig config = {});
    ~Broker();
    Broker(const Broker &) = delete;
    Broker &operator=(const Broker &) = delete;

    // Starts it and waits until its port takes connections (5 s at most).
    bool start();
    // SIGTERM, then SIGKILL after 2 s; waited for.
    void stop();
    int port() const { return port_; }
    // Sends sig to the running broker (SIGSTOP: a broker that stops
    // answering but keeps its state).
    void signal(int sig) const;
    std::string log() const;

private:
    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

struct Received {
    bool retained = false;
    std::string topic;
    std::string payload;
};

// A new subscriber's view: every message on '#' until the broker has been
// quiet for quiet_ms (limit_ms in all). cafile: connect with TLS.
std::vector<Received> subscribe_after(int port, int quiet_ms = 300, int limit_ms = 5000,
                                      const std::string &cafile = "");
// The retained payload of topic in what a new subscriber sees, or "\x01"
// when there is none.
std::string retained_payload(const std::vector<Received> &seen, const std::string &topic);
// Subscribes again until topic holds payload, retained (timeout_ms at most).
bool wait_retained(int port, const std::string &topic, const std::string &payload, int timeout_ms,
                   const std::string &cafile = "");

// hgwlan-mqtt ARGS..., with extra environment entries; standard error kept.
class Publisher {
public:
    explicit Publisher(const std::vector<std::string> &args, const std::vector<std::string> &env = {});
    ~Publisher();
    Publisher(const Publisher &) = delete;
    Publisher &operator=(const Publisher &) = delete;

    void signal(int sig);
    // Its exit code (128 + signal when killed), or -1 if it still runs after
    // timeout_ms.
    int wait(int timeout_ms);
    std::string err() const;
    pid_t pid() const { return pid_; }

private:
    std::string err_path_;
    pid_t pid_ = -1;
    int code_ = -1;
};

// A live subscriber (mosquitto_sub, QoS 1) to one topic filter from its
// start on, for what is not retained (the events); it resubscribes when the
// broker comes back.
class Listener {
public:
    Listener(int port, const std::string &filter);
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // Waits until the broker has taken the subscription (5 s at most).
    bool subscribed(int timeout_ms = 5000) const;
    // The payloads received so far, in order.
    std::vector<std::string> payloads() const;
    // Waits until a payload satisfies match (timeout_ms at most).
    bool wait_for(const std::function<bool(const std::string &)> &match, int timeout_ms) const;
    // Waits until count payloads came (timeout_ms at most).
    bool wait_count(size_t count, int timeout_ms) const;

private:
    std::string out_path_;
    std::string filter_;
    int port_;
    pid_t pid_ = -1;
};

// A CA, and a certificate for 127.0.0.1 signed by it, made with openssl
// under dir: dir/ca.crt, dir/server.crt, dir/server.key. false on failure.
bool make_ca_and_server_cert(const std::string &dir, const std::string &ca_name);
// A CA alone: dir/ca.crt (for the wrong-CA case).
bool make_ca(const std::string &dir, const std::string &ca_name);

} // namespace hgw::test::mqtt
