// SPDX-License-Identifier: MIT
// The exported readers of small run-time files: a whole file into memory,
// a pid file.
#include "common/diagnostics.h"
#include "common/pid_file.h"
#include "common/whole_io.h"
#include "hgwlan.h"

extern "C" char *read_data_from_file(int fd, const char *path, int *len)
{
    if (fd < 0 || path == nullptr)
        return nullptr;
    // Sized from the file that is read, not whatever the path names by now.
    size_t size = 0;
    if (!hgw::whole_file_size(fd, size))
        return nullptr;
    hgw::WholeFile file = hgw::read_whole_file(fd, size);
    if (!file.data)
        return nullptr;
    if (!file.complete())
        hgw::say(hgw::Line::kReadShort);
    const size_t total = file.got.bytes;
    *len = file.got.failed && total == 0 ? -1 : static_cast<int>(total);
    return file.data.release();
}

extern "C" int hgw_get_pid_from_file(const char *path)
{
    const hgw::PidFile file = hgw::read_pid_file(path);
    if (file.unreadable)
        hgw::say(hgw::Line::kPidFileUnreadable);
    return file.pid;
}
