// SPDX-License-Identifier: MIT
// The controller's side of the vendor data: one station info file per agent,
// holding the JSON text that agent sent last.
#pragma once

#include "common/run_files.h"

namespace hgw {

enum class StoreResult : unsigned char {
    kStored,
    kNotOpened,  // no file that may be written: the caller says so with the path
    kNotLocked,  // the file is left as it was
    kNotWritten, // the file is left empty
    kRemoved,    // the text was no JSON, and the agent's file is gone
};

// Replaces the content of the file at path (links followed, a regular file
// only, created where missing) with text and a newline, under the file's
// exclusive flock().
[[nodiscard]] StoreResult write_sta_info(const char *path, const char *text) noexcept;

// The receiver's store: path is the agent's file by sta_info_path(). Text
// whose invalid UTF-8 is repaired first (common/utf8.h) and that is then
// JSON by the receiver's rule (common/run_files.h) is stored as
// write_sta_info() does, but only in a regular file of one link, opened
// without following links, in the station info directory (itself no link,
// and the caller's or root's); any other text removes the file.
[[nodiscard]] StoreResult receive_sta_info(const char (&path)[kStaInfoPathRoom], const char *text) noexcept;

} // namespace hgw
