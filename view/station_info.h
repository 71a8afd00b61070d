// SPDX-License-Identifier: MIT
// The controller's station info files read back: one document per agent, as
// the library's receiver stored it. Each file is read whole under a shared
// flock, so a text being rewritten is never seen half-written.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cjson/cJSON.h>

#include "buffer.h"
#include "common/open_file.h"

namespace hgwcli {

// Only files up to this size and this many JSON values are read: a
// document of 64 clients is about 12 KiB, one of 10,000 about 2 MB, and
// cJSON spends some 40 bytes a value, which a 32-bit router must afford.
inline constexpr long kMaxStationFile = 16L * 1024 * 1024;
inline constexpr size_t kMaxStationValues = 200000;

enum class AgentState : unsigned char {
    kOk,
    kNotJson,       // by the receiver's strict rule
    kNotDocument,   // valid JSON without a "Devices" array
    kEmpty,
    kBusy,          // the shared lock was not had within 1 s
    kUnreadable,    // not a regular file, or a read failed
    kTooLarge,      // over kMaxStationFile bytes or kMaxStationValues values
    kStale,         // ok, but last written longer ago than the caller allows
};

// "ok", "not_json", ...
const char *state_text(AgentState state);

// The length of the agent's name in the name of its station info file,
// AGENT.info; 0 for a name that is no agent's file.
size_t station_file_stem(const char *file);

struct Agent {
    char *name;             // the file's name without ".info" (malloc'd)
    AgentState state;
    bool has_age;           // the file could be opened and stat'ed
    uint32_t age_s;         // now - mtime, 0 when mtime lies ahead
    uint64_t size;          // kTooLarge: the file's size
    cJSON *document;        // kOk: the parsed document
    const cJSON *devices;   // kOk: its "Devices" array
};

// Agents in name order; frees what they own.
class Agents {
public:
    Agents() noexcept = default;
    Agents(const Agents &) = delete;
    Agents &operator=(const Agents &) = delete;
    ~Agents();

    Array<Agent> list;
};

// The station info directory, opened by the receiver's rules: no link, a
// directory, owned by us or root. A refused one is read by no one.
hgw::OpenedFile open_station_directory();

// Every *.info file of the station info directory, whatever it holds (a
// file removed meanwhile is left out). false when the directory is missing
// or refused: then problem says why ("No such file or directory", "a
// symbolic link", "owned by another user") and error is its errno, 0 when
// refused.
bool read_agents(Agents &agents, const char *&problem, int &error);

// The state of one agent's file, read as read_agents reads it (kUnreadable
// when the directory or the file cannot be had).
AgentState agent_file_state(const char *agent);

} // namespace hgwcli

