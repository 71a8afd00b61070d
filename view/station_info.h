// SPDX-License-Identifier: MIT
// The controller's station info files read back: one document per agent, as
// the library's receiver stored it. Each file is read whole under a shared
// flock, so a text being rewritten is never seen half-written.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cjson/cJSON.h>

#include "buffer.h"

namespace hgwcli {

// Only files up to this size are read; a document of 64 clients is about
// 12 KiB.
inline constexpr long kMaxStationFile = 1024 * 1024;

enum class AgentState : unsigned char {
    kOk,
    kNotJson,       // by the receiver's strict rule
    kNotDocument,   // valid JSON without a "Devices" array
    kEmpty,
    kBusy,          // the shared lock was not had within 1 s
    kUnreadable,    // not a regular file, or a read failed
    kTooLarge,      // over kMaxStationFile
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

// Every *.info file of the station info directory, whatever it holds (a
// file removed meanwhile is left out). false when the directory cannot be
// opened (errno says why).
bool read_agents(Agents &agents);

} // namespace hgwcli

