// SPDX-License-Identifier: MIT
// read_data_from_file and hgw_get_pid_from_file.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/unique_fd.h"
#include "hgwlan.h"
#include "support/fixtures.h"

// ------------------------------------------------------------ read() script
//
// Regular files on tmpfs never return early, so this binary brings its own
// read(): for one descriptor it follows a script of early returns (short
// chunks, EINTR, errors, a premature end), and passes everything else on.

namespace {

struct ReadStep {
    enum Kind { kChunk, kEintr, kError, kEnd } kind;
    size_t bytes = 0; // kChunk: at most this many
    int error = 0;    // kError: errno
};

struct ReadScript {
    int fd = -1;
    std::deque<ReadStep> steps;
    int calls = 0;
};

ReadScript g_script;

ssize_t real_read(int fd, void *buf, size_t n)
{
    return syscall(SYS_read, fd, buf, n);
}

} // namespace

extern "C" ssize_t read(int fd, void *buf, size_t n)
{
    if (fd != g_script.fd || fd < 0)
        return real_read(fd, buf, n);
    g_script.calls++;
    if (g_script.steps.empty())
        return real_read(fd, buf, n);
    const ReadStep step = g_script.steps.front();
    g_script.steps.pop_front();
    switch (step.kind) {
    case ReadStep::kChunk:
        return real_read(fd, buf, n < step.bytes ? n : step.bytes);
    case ReadStep::kEintr:
        errno = EINTR;
        return -1;
    case ReadStep::kError:
        errno = step.error;
        return -1;
    case ReadStep::kEnd:
        return 0;
    }
    return -1;
}

namespace {

using hgw::UniqueFd;
using hgw::test::OutputCapture;

constexpr char kPath[] = "/var/tmp/data.bin";
constexpr char kReadFailed[] = "(read_data_from_file:113),Read file data failed!\n";

std::string pattern(size_t size, unsigned seed = 7)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
        s[i] = static_cast<char>((i * 31 + seed) & 0xff);
    return s;
}

struct Read {
    char *buf = nullptr;
    int len = -12345; // untouched unless written
    std::string out;
    ~Read() { free(buf); }
    // The buffer's first n bytes.
    std::string bytes(size_t n) const { return std::string(buf, n); }
};

void read_file(int fd, const char *path, Read &r)
{
    OutputCapture out;
    r.buf = read_data_from_file(fd, path, &r.len);
    r.out = out.text();
}

class ReadDataFromFile : public testing::Test {
protected:
    void TearDown() override
    {
        g_script = ReadScript{};
        hgw::test::remove_file(kPath);
    }
    UniqueFd open_file(const std::string &content, int flags = O_RDONLY)
    {
        hgw::test::write_file(kPath, content);
        UniqueFd fd(open(kPath, flags | O_CLOEXEC));
        EXPECT_TRUE(fd);
        return fd;
    }
};

TEST_F(ReadDataFromFile, WholeFile)
{
    const std::string content = pattern(5000);
    UniqueFd fd = open_file(content);
    Read r;
    read_file(fd.get(), kPath, r);
    ASSERT_NE(r.buf, nullptr);
    EXPECT_EQ(r.len, 5000);
    EXPECT_EQ(r.bytes(5000), content);
    EXPECT_EQ(r.out, "");
}

// A zero-byte file still gives a buffer that the caller frees.
TEST_F(ReadDataFromFile, EmptyFileGivesBufferAndZero)
{
    UniqueFd fd = open_file("");
    Read r;
    read_file(fd.get(), kPath, r);
    EXPECT_NE(r.buf, nullptr);
    EXPECT_EQ(r.len, 0);
    EXPECT_EQ(r.out, "");
}

// From the descriptor's position on; what is missing at the end stays zero
// and counts as a short read.
TEST_F(ReadDataFromFile, FromTheDescriptorsPosition)
{
    const std::string content = pattern(300);
    UniqueFd fd = open_file(content);
    ASSERT_EQ(lseek(fd.get(), 100, SEEK_SET), 100);
    Read r;
    read_file(fd.get(), kPath, r);
    ASSERT_NE(r.buf, nullptr);
    EXPECT_EQ(r.len, 200);
    EXPECT_EQ(r.bytes(200), content.substr(100));
    EXPECT_EQ(r.bytes(300).substr(200), std::string(100, '\0'));
    EXPECT_EQ(r.out, kReadFailed);
}

struct Replacement {
    const char *name;
    long new_size; // -1: the path is removed
};

// Cases print as their names (and never as raw bytes).
void PrintTo(const Replacement &c, std::ostream *os)
{
    *os << c.name;
}

class ReadDataFromReplacedFile : public ReadDataFromFile,
                                 public testing::WithParamInterface<Replacement> {};

// The size belongs to the file that is read, whatever the path names by now.
TEST_P(ReadDataFromReplacedFile, SizeComesFromTheDescriptor)
{
    const std::string content = pattern(1000);
    UniqueFd fd = open_file(content);
    if (GetParam().new_size < 0)
        hgw::test::remove_file(kPath);
    else
        hgw::test::write_file(kPath, pattern(static_cast<size_t>(GetParam().new_size), 99));
    Read r;
    read_file(fd.get(), kPath, r);
    ASSERT_NE(r.buf, nullptr);
    EXPECT_EQ(r.len, 1000);
    EXPECT_EQ(r.bytes(1000), content);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Paths, ReadDataFromReplacedFile,
                         testing::Values(Replacement{"Smaller", 10}, Replacement{"Larger", 4000},
                                         Replacement{"Empty", 0}, Replacement{"Removed", -1}),
                         [](const auto &info) { return info.param.name; });

struct ScriptCase {
    const char *name;
    std::vector<ReadStep> steps;
    int len;           // expected length
    bool message;      // the short-read line is printed
};

void PrintTo(const ScriptCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReadDataFromFileEarlyReturns : public ReadDataFromFile,
                                     public testing::WithParamInterface<ScriptCase> {};

// Reads that return early are resumed up to the size or the end of the file;
// only bytes that never arrived count as missing.
TEST_P(ReadDataFromFileEarlyReturns, ResumedUntilSizeOrEnd)
{
    constexpr size_t kSize = 2000;
    const std::string content = pattern(kSize);
    UniqueFd fd = open_file(content);
    g_script.fd = fd.get();
    g_script.steps.assign(GetParam().steps.begin(), GetParam().steps.end());
    const size_t planned = g_script.steps.size();
    Read r;
    read_file(fd.get(), kPath, r);
    ASSERT_GE(static_cast<size_t>(g_script.calls), planned) << "the library's read() was not ours";
    ASSERT_NE(r.buf, nullptr);
    EXPECT_EQ(r.len, GetParam().len);
    const size_t got = r.len > 0 ? static_cast<size_t>(r.len) : 0;
    EXPECT_EQ(r.bytes(got), content.substr(0, got));
    EXPECT_EQ(r.bytes(kSize).substr(got), std::string(kSize - got, '\0')) << "undelivered bytes not zero";
    EXPECT_EQ(r.out, GetParam().message ? kReadFailed : "");
}

using S = ReadStep;
INSTANTIATE_TEST_SUITE_P(
    Scripts, ReadDataFromFileEarlyReturns,
    testing::Values(
        ScriptCase{"ShortChunks", {{S::kChunk, 100}, {S::kChunk, 1}, {S::kChunk, 999}}, 2000, false},
        ScriptCase{"Interrupted", {{S::kEintr}, {S::kChunk, 500}, {S::kEintr}, {S::kEintr}}, 2000, false},
        ScriptCase{"ErrorAfterSomeBytes", {{S::kChunk, 700}, {S::kError, 0, EIO}}, 700, true},
        ScriptCase{"FirstReadFails", {{S::kError, 0, EIO}}, -1, true},
        ScriptCase{"InterruptedThenFails", {{S::kEintr}, {S::kError, 0, EIO}}, -1, true},
        ScriptCase{"EndBeforeSize", {{S::kChunk, 300}, {S::kEnd}}, 300, true},
        ScriptCase{"EndAtOnce", {{S::kEnd}}, 0, true}),
    [](const auto &info) { return info.param.name; });

// A descriptor that cannot be read: the buffer, all zero, and -1.
TEST_F(ReadDataFromFile, ReadFailsOnWriteOnlyDescriptor)
{
    UniqueFd fd = open_file(pattern(64), O_WRONLY);
    Read r;
    read_file(fd.get(), kPath, r);
    ASSERT_NE(r.buf, nullptr);
    EXPECT_EQ(r.len, -1);
    EXPECT_EQ(r.bytes(64), std::string(64, '\0'));
    EXPECT_EQ(r.out, kReadFailed);
}

struct RefusedCase {
    const char *name;
    int fd;            // -2: a descriptor that is not open; -3: a file over INT_MAX bytes
    bool null_path;
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReadDataFromFileRefuses : public ReadDataFromFile,
                                public testing::WithParamInterface<RefusedCase> {};

TEST_P(ReadDataFromFileRefuses, NullAndLengthUntouched)
{
    UniqueFd fd = open_file(pattern(10), O_RDWR);
    int raw = GetParam().fd;
    if (raw == -2) {
        raw = 1021;
        ASSERT_EQ(fcntl(raw, F_GETFD), -1);
    } else if (raw == -3) {
        ASSERT_EQ(ftruncate(fd.get(), off_t(3) << 30), 0); // sparse: takes no room
        raw = fd.get();
    } else if (raw == 0) {
        raw = fd.get();
    }
    Read r;
    read_file(raw, GetParam().null_path ? nullptr : kPath, r);
    EXPECT_EQ(r.buf, nullptr);
    EXPECT_EQ(r.len, -12345);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, ReadDataFromFileRefuses,
                         testing::Values(RefusedCase{"NegativeFd", -1, false},
                                         RefusedCase{"NullPath", 0, true},
                                         RefusedCase{"NegativeFdNullPath", -1, true},
                                         RefusedCase{"ClosedFd", -2, false},
                                         RefusedCase{"LargerThanALength", -3, false}),
                         [](const auto &info) { return info.param.name; });

// ---------------------------------------------------- hgw_get_pid_from_file

constexpr char kPidPath[] = "/var/run/test.pid";

struct PidCase {
    const char *name;
    std::string content;
    int pid;
};

void PrintTo(const PidCase &c, std::ostream *os)
{
    *os << c.name;
}

class PidFile : public testing::TestWithParam<PidCase> {
protected:
    void TearDown() override { hgw::test::remove_file(kPidPath); }
};

TEST_P(PidFile, FirstLinesNumber)
{
    hgw::test::write_file(kPidPath, GetParam().content);
    OutputCapture out(1), err(2);
    const int pid = hgw_get_pid_from_file(kPidPath);
    const std::string printed = out.text(), errors = err.text();
    EXPECT_EQ(pid, GetParam().pid);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Contents, PidFile,
    testing::Values(PidCase{"Digits", "812\n", 812},
                    PidCase{"BlanksNumberWords", "  42 abc\n", 42},
                    PidCase{"Letters", "udhcpd\n", 0},
                    PidCase{"Negative", "-7\n", -7},
                    PidCase{"Plus", "+15\n", 15},
                    PidCase{"NoNewline", "1234", 1234},
                    PidCase{"EmptyLine", "\n812\n", 0},
                    PidCase{"OnlyFirstLine", "7\n8\n", 7},
                    PidCase{"HexIsNotRead", "0x1f\n", 0},
                    PidCase{"LeadingZeros", "0099\n", 99},
                    PidCase{"IntMax", "2147483647\n", INT_MAX},
                    PidCase{"IntMin", "-2147483648\n", INT_MIN},
                    // Would wrap to some other process's id.
                    PidCase{"AboveIntMax", "2147483648\n", -1},
                    PidCase{"BelowIntMin", "-2147483649\n", -1},
                    PidCase{"FarTooLarge", "99999999999999999999999\n", -1},
                    // Nothing read: no number to convert.
                    PidCase{"EmptyFile", "", -1},
                    // Only the first 99 characters of a long line count.
                    PidCase{"LongLineCut", std::string(98, ' ') + "12345\n", 1},
                    PidCase{"LongLineFits", std::string(94, ' ') + "12345\n", 12345}),
    [](const auto &info) { return info.param.name; });

struct NoPidCase {
    const char *name;
    const char *path;   // null: no path at all
    const char *errors; // on standard error
    bool fifo = false;  // a FIFO made at path, with no writer
};

void PrintTo(const NoPidCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoPidFile : public testing::TestWithParam<NoPidCase> {};

// No line to read: -1, and a message on standard error when the file could
// not even be opened, as for anything but a regular file.
TEST_P(NoPidFile, GivesMinusOne)
{
    hgw::test::remove_file(kPidPath);
    if (GetParam().fifo) {
        ASSERT_EQ(mkfifo(GetParam().path, 0644), 0) << strerror(errno);
    }
    OutputCapture out(1), err(2);
    const int pid = hgw_get_pid_from_file(GetParam().path);
    const std::string printed = out.text(), errors = err.text();
    EXPECT_EQ(pid, -1);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(errors, GetParam().errors);
    hgw::test::remove_file(kPidPath);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoPidFile,
    testing::Values(NoPidCase{"MissingFile", kPidPath, "Read pid file error!\n"},
                    NoPidCase{"NullPathLikeAMissingFile", nullptr, "Read pid file error!\n"},
                    // Not regular files: a FIFO would hang the open.
                    NoPidCase{"Directory", "/var/run", "Read pid file error!\n"},
                    NoPidCase{"Fifo", kPidPath, "Read pid file error!\n", true}),
    [](const auto &info) { return info.param.name; });

} // namespace
