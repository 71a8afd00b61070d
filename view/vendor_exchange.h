// SPDX-License-Identifier: MIT
// The vendor data exchange seen from outside the library: the payload the
// controller's receiver is handed, the station info file it writes for an
// agent, what became of that file, and why the agent's side built no
// document. The library returns nothing that says so itself.
#pragma once

#include <cstddef>

#include "buffer.h"
#include "common/run_files.h"
#include "station_info.h"

namespace hgwcli {

// Four NUL-terminated strings; only the second (the agent) and the fourth
// (the JSON text) mean anything to the receiver.
struct Payload {
    Text bytes;
    Text agent;
    Text text;
};

// data as a payload; the number of terminated strings found, 4 when the
// payload is whole (what follows them is not part of it).
int split_payload(const Text &data, Payload &payload);
// The payload of agent and text (which holds no NUL); strings 1 and 3 are
// the sender's affair and left empty.
void build_payload(const char *agent, const Text &text, Payload &payload);

// The longest agent name whose station info file the receiver writes.
inline constexpr size_t kMaxAgentName =
    hgw::kStaInfoPathRoom - 1 - sizeof hgw::kStaInfoDir - hgw::kStaInfoSuffixLen;

struct StationFile {
    char path[hgw::kStaInfoPathRoom] = "";
    bool refused = false; // the receiver touches no file for this name
    bool slash = false;   // refused for a '/' in it; else for its length
};
StationFile station_file_of(const char *agent);

enum class Stored : unsigned char {
    kStored,      // the file holds the text and a newline
    kNoDirectory, // there is no station info directory
    kRemoved,     // not JSON: the file that was there is gone
    kNothing,     // not JSON, and there was no file
    kFailed,      // any other state of the file
};
// What the receiver did with text, from its file afterwards; existed: the
// file was there before. bytes: the stored file's size; problem: why a
// kFailed file was not read back, or null.
Stored stored_outcome(const StationFile &file, const Text &text, bool existed, size_t &bytes,
                      const char *&problem);

enum class NoDocument : unsigned char {
    kNoTable,       // the LAN host table cannot be read
    kNoWiredClient,
    kUnknown,       // the table has wired clients: memory, most likely
};
// Why map_fill_topo_response_vendor_data returned none: asks the library
// once more, silently.
NoDocument why_no_document();

// The payload's text from a file or standard input is taken up to the
// size of a station info file the command reads back.
inline constexpr size_t kMaxPayloadText = static_cast<size_t>(kMaxStationFile);

// The whole of a regular file of at most kMaxPayloadText bytes (a link is
// followed); false with problem set when it is refused or cannot be read.
bool read_regular_file(const char *path, Text &data, const char *&problem);
// All of standard input up to kMaxPayloadText bytes; false with problem
// set when it holds more or cannot be read.
bool read_stdin(Text &data, const char *&problem);
// Whether path names anything, a dangling link too.
bool exists(const char *path);

} // namespace hgwcli
