// SPDX-License-Identifier: MIT
#include "host_table_writer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "common/clock.h"
#include "common/run_files.h"
#include "common/whole_io.h"

namespace hgw::sim {

namespace {

// Reads errno, so it must be called straight after the failed call, before anything else can
// change it.
std::string failure(const std::string &what, const std::string &path)
{
    return what + " " + path + ": " + strerror(errno);
}

// Takes F_WRLCK to lock or F_UNLCK to release. The lock belongs to the process: closing any other
// descriptor of the same file in this process would drop it too.
int set_whole_file_lock(int fd, short type)
{
    struct flock lk = {};
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    lk.l_start = 0;
    lk.l_len = 0; // to the end, however far the file grows
    int r;
    // F_SETLKW sleeps until the lock is free, and a caught signal can break that sleep, so the
    // wait starts again.
    do
        r = fcntl(fd, F_SETLKW, &lk);
    while (r < 0 && errno == EINTR);
    return r;
}

} // namespace

HostTableWriter::HostTableWriter(std::string path) : path_(std::move(path)) {}

HostTableWriter::~HostTableWriter()
{
    unlock();
    if (fd_ >= 0)
        close(fd_);
}

// Calling it while the lock is held succeeds at once. The descriptor outlives unlock(), so a later
// lock() skips the open.
bool HostTableWriter::lock(std::string &error)
{
    if (locked_)
        return true;
    if (fd_ < 0) {
        // There is no O_TRUNC because the lock is not held yet, and emptying the file here would
        // pull the table from under a reader. A write lock needs a descriptor open for writing.
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error = failure("cannot open", path_);
            return false;
        }
    }
    if (set_whole_file_lock(fd_, F_WRLCK) != 0) {
        error = failure("cannot lock", path_);
        return false;
    }
    locked_ = true;
    return true;
}

bool HostTableWriter::read(std::vector<LanNetInfoEntry> &hosts, std::string &error)
{
    hosts.clear();
    if (!locked_) {
        error = "not locked: " + path_;
        return false;
    }
    LanNetInfoEntry record;
    for (off_t at = 0;; at += sizeof record) {
        const ssize_t n = pread(fd_, &record, sizeof record, at);
        if (n < 0 && errno == EINTR) {
            // continue still runs the loop's increment, so stepping back first makes the retry
            // read the same offset.
            at -= sizeof record;
            continue;
        }
        if (n < 0) {
            error = failure("cannot read", path_);
            return false;
        }
        // A short record at the end is left out, as readers leave it.
        if (n < static_cast<ssize_t>(sizeof record))
            return true;
        hosts.push_back(record);
    }
}

bool HostTableWriter::write(const std::vector<LanNetInfoEntry> &hosts, std::string &error)
{
    return write_bytes(hosts.data(), hosts.size() * sizeof(LanNetInfoEntry), error);
}

bool HostTableWriter::write_bytes(const void *data, size_t size, std::string &error)
{
    if (!locked_) {
        error = "not locked: " + path_;
        return false;
    }
    // Going from three hosts to one, this overwrites the first record, and the ftruncate below
    // cuts off the old second and third. An empty list writes nothing and leaves an empty file.
    if (!write_all_at(fd_, {static_cast<const char *>(data), size}, 0)) {
        error = failure("cannot write", path_);
        return false;
    }
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        error = failure("cannot truncate", path_);
        return false;
    }
    return true;
}

// Does nothing when no lock is held, so the destructor can call it after an explicit unlock().
void HostTableWriter::unlock()
{
    if (!locked_)
        return;
    set_whole_file_lock(fd_, F_UNLCK);
    locked_ = false;
}

bool rewrite_host_table(const std::vector<LanNetInfoEntry> &hosts, int hold_ms,
                        std::string &error, const char *path, void (*on_locked)(int))
{
    // The writer's destructor releases the lock on each return path, after the write has finished.
    HostTableWriter writer(path);
    if (!writer.lock(error))
        return false;
    if (on_locked != nullptr)
        on_locked(hold_ms);
    if (hold_ms > 0)
        pause_ms(hold_ms);
    return writer.write(hosts, error);
}

} // namespace hgw::sim
