// SPDX-License-Identifier: MIT
// The controller's receiver and its station info files.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/unique_fd.h"
#include "hgwlan.h"
#include "support/fixtures.h"
#include "support/reliability.h"
#include "vendor_payload.h"

namespace fs = std::filesystem;
using hgw::sim::sta_info_path;
using hgw::sim::vendor_payload;
using hgw::test::file_exists;
using hgw::test::monotonic_ms;
using hgw::test::OutputCapture;
using hgw::test::read_file;
using hgw::test::write_file;

namespace {

const std::string kDir = hgw::sim::kStaInfoDir;

// Hands the payload over, expecting 0 and nothing printed unless told.
void deliver(const std::string &p, const std::string &expected_output = "")
{
    OutputCapture out;
    EXPECT_EQ(map_process_topo_response_vendor_data(p.data()), 0);
    EXPECT_EQ(out.text(), expected_output);
}

// Every entry of the station info directory tree, with its content.
std::vector<std::pair<std::string, std::string>> snapshot()
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto &e : fs::recursive_directory_iterator(kDir))
        files.emplace_back(e.path().string(), e.is_regular_file() ? read_file(e.path()) : "<dir>");
    std::sort(files.begin(), files.end());
    return files;
}

class StaInfo : public testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(kDir);
        fs::create_directories(kDir);
    }
    void TearDown() override { fs::remove_all(kDir); }
};

// ---------------------------------------------------------------- receiver

// How Python's json module decides a row: as the receiver, but for the
// rows where the receiver is stricter on purpose, and those with a BOM.
enum class Python : unsigned char {
    kAgrees,
    // Takes what the receiver removes: a lone surrogate escape (cJSON
    // refuses it, so no stored file has one), more than 64 levels.
    kTakesIt,
    // A leading byte-order mark: Python refuses it, unless the text is
    // decoded as 'utf-8-sig', which skips one as cJSON does.
    kAfterBom,
};

struct PayloadCase {
    const char *name;
    const char *before;    // content of the agent's file beforehand; null: no file
    std::string agent;
    std::string json;
    std::optional<std::string> after; // content afterwards; none: no file
    Python python = Python::kAgrees;
};

void PrintTo(const PayloadCase &c, std::ostream *os)
{
    *os << c.name;
}

class Payload : public StaInfo, public testing::WithParamInterface<PayloadCase> {};

TEST_P(Payload, StoresParsableTextAsReceivedAndRemovesTheRest)
{
    const PayloadCase &c = GetParam();
    const std::string path = sta_info_path(c.agent);
    if (c.before != nullptr)
        write_file(path, c.before);
    // The first and third strings carry nothing the receiver uses, not even
    // when they look like paths.
    deliver(vendor_payload("x/../y", c.agent, "/var/tmp/z", c.json));
    if (!c.after) {
        EXPECT_FALSE(file_exists(path));
    } else {
        ASSERT_TRUE(file_exists(path));
        EXPECT_EQ(read_file(path), *c.after);
    }
    // Nothing else appears beside the agent's file.
    EXPECT_EQ(snapshot().size(), c.after ? 1u : 0u);
}

const std::string kLongName(222, 'n');

// depth arrays and objects, each inside the one before: [{"k":[{"k":0}]}]
std::string nested(int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; i++) {
        open += i % 2 == 0 ? "[" : "{\"k\":";
        close.insert(0, i % 2 == 0 ? "]" : "}");
    }
    const bool object_inside = depth % 2 == 0 && depth > 0;
    return open + (object_inside ? "0" : "") + close;
}

const std::string kBracketsInString = "[\"\\\"" + std::string(100, '[') + "{\"]";

// Every kind of token, every escape among them.
const std::string kEveryToken =
    R"({"a":[0,-12,3.25,-2.5E+3,1e-7,"\"\\\/\b\f\n\r\t\u00e9\uD834\uDD1E",true,false,null,{},[]],"":{"c":""}})";

const std::string kFffd = "\xEF\xBF\xBD"; // U+FFFD, encoded

INSTANTIATE_TEST_SUITE_P(
    Cases, Payload,
    testing::Values(
        PayloadCase{"Object", nullptr, "A", R"({"DeviceName":"AP","Devices":[]})",
                    "{\"DeviceName\":\"AP\",\"Devices\":[]}\n"},
        PayloadCase{"ShorterReplacesLonger", "{\"DeviceName\":\"a much longer text\"}\n", "A",
                    "{}", "{}\n"},
        PayloadCase{"BareNumber", nullptr, "A", "42", "42\n"},
        PayloadCase{"BareString", nullptr, "A", "\"text\"", "\"text\"\n"},
        PayloadCase{"BareTrue", nullptr, "A", "true", "true\n"},
        PayloadCase{"BareNull", nullptr, "A", "null", "null\n"},
        PayloadCase{"Array", nullptr, "A", "[1,2]", "[1,2]\n"},
        PayloadCase{"LeadingBlanksKept", nullptr, "A", "  {}", "  {}\n"},
        PayloadCase{"TrailingTextRemoves", "old\n", "A", "{} and more", std::nullopt},
        PayloadCase{"SecondBracketRemoves", "old\n", "A", "[1]]", std::nullopt},
        PayloadCase{"TwoObjectsRemove", "old\n", "A", R"({"a":1}{"b":2})", std::nullopt},
        PayloadCase{"NumberWithLettersRemoves", "old\n", "A", "12abc", std::nullopt},
        PayloadCase{"TwoLiteralsRemove", "old\n", "A", "true false", std::nullopt},
        // cJSON takes every byte up to 0x20 for a blank; JSON has four.
        PayloadCase{"ControlByteAfterRemoves", "old\n", "A", "{}\x01", std::nullopt},
        PayloadCase{"ControlByteBeforeRemoves", "old\n", "A", "\x1f[]", std::nullopt},
        PayloadCase{"ControlByteBetweenRemoves", "old\n", "A", "[1,\x02" "2]", std::nullopt},
        PayloadCase{"RawControlInStringRemoves", "old\n", "A", "[\"a\x01\"]", std::nullopt},
        // A blank is one only between tokens: a raw tab in a string is not JSON.
        PayloadCase{"RawTabInStringRemoves", "old\n", "A", "{\"a\tb\":1}", std::nullopt},
        PayloadCase{"JsonBlanksAroundKept", nullptr, "A", " \t{}\r\n \t", " \t{}\r\n \t\n"},
        PayloadCase{"FinalNewlineKept", nullptr, "A", "{}\n", "{}\n\n"},
        // cJSON recurses once per level: past 64, the text is not JSON to us.
        PayloadCase{"Nested64Kept", nullptr, "A", nested(64), nested(64) + "\n"},
        PayloadCase{"Nested65Removes", "old\n", "A", nested(65), std::nullopt, Python::kTakesIt},
        PayloadCase{"Nested2000Removes", "old\n", "A", nested(2000), std::nullopt},
        PayloadCase{"OpenBrackets100KBRemove", "old\n", "A", std::string(100 * 1000, '['), std::nullopt},
        // Brackets inside strings are text, escaped quotes included.
        PayloadCase{"BracketsInStringsKept", nullptr, "A", kBracketsInString, kBracketsInString + "\n"},
        PayloadCase{"EmptyTextRemoves", "{}\n", "A", "", std::nullopt},
        PayloadCase{"InvalidTextRemoves", "{}\n", "A", "{\"a\":", std::nullopt},
        PayloadCase{"InvalidTextWithoutFile", nullptr, "A", "not json", std::nullopt},
        PayloadCase{"EmptyAgentName", nullptr, "", "{}", "{}\n"},
        PayloadCase{"NameOf222Fits", nullptr, kLongName, "[]", "[]\n"},
        PayloadCase{"EveryTokenKept", nullptr, "A", kEveryToken, kEveryToken + "\n"},
        // RFC 8259's numbers only: cJSON hands strtod() all that looks numeric.
        PayloadCase{"LeadingZeroRemoves", "old\n", "A", "[01]", std::nullopt},
        PayloadCase{"NegativeLeadingZeroRemoves", "old\n", "A", "[-01]", std::nullopt},
        PayloadCase{"FractionWithoutDigitsRemoves", "old\n", "A", "[1.]", std::nullopt},
        PayloadCase{"ExponentAfterBareDotRemoves", "old\n", "A", "[1.e5]", std::nullopt},
        PayloadCase{"LeadingZeroMemberRemoves", "old\n", "A", R"({"a":01})", std::nullopt},
        PayloadCase{"LeadingZeroFractionRemoves", "old\n", "A", "01.5", std::nullopt},
        PayloadCase{"NegativeZeroKept", nullptr, "A", "-0", "-0\n"},
        PayloadCase{"FractionAndExponentKept", nullptr, "A", "0.5e-3", "0.5e-3\n"},
        PayloadCase{"CapitalExponentKept", nullptr, "A", "1E+2", "1E+2\n"},
        PayloadCase{"BareFractionRemoves", "old\n", "A", ".5", std::nullopt},
        PayloadCase{"PlusSignRemoves", "old\n", "A", "+1", std::nullopt},
        PayloadCase{"HexRemoves", "old\n", "A", "0x1", std::nullopt},
        PayloadCase{"ExponentWithoutDigitsRemoves", "old\n", "A", "1e", std::nullopt},
        PayloadCase{"MinusAloneRemoves", "old\n", "A", "-", std::nullopt},
        PayloadCase{"NaNRemoves", "old\n", "A", "[NaN]", std::nullopt},
        PayloadCase{"InfinityRemoves", "old\n", "A", "-Infinity", std::nullopt},
        PayloadCase{"CutLiteralRemoves", "old\n", "A", "tru", std::nullopt},
        PayloadCase{"LongerLiteralRemoves", "old\n", "A", "nulll", std::nullopt},
        PayloadCase{"CapitalLiteralRemoves", "old\n", "A", "True", std::nullopt},
        PayloadCase{"TrailingCommaRemoves", "old\n", "A", "[1,]", std::nullopt},
        PayloadCase{"MemberWithoutValueRemoves", "old\n", "A", R"({"a"})", std::nullopt},
        PayloadCase{"NumberAsNameRemoves", "old\n", "A", "{1:2}", std::nullopt},
        PayloadCase{"MismatchedCloserRemoves", "old\n", "A", "[1}", std::nullopt},
        PayloadCase{"OpenStringRemoves", "old\n", "A", R"(["a\"])", std::nullopt},
        // Escapes.
        PayloadCase{"UnknownEscapeRemoves", "old\n", "A", R"("\x")", std::nullopt},
        PayloadCase{"ShortUnicodeEscapeRemoves", "old\n", "A", R"("\u12")", std::nullopt},
        PayloadCase{"EscapedNulKept", nullptr, "A", R"("\u0000")", "\"\\u0000\"\n"},
        PayloadCase{"SurrogatePairKept", nullptr, "A", R"(["\ud83d\ude00"])", "[\"\\ud83d\\ude00\"]\n"},
        PayloadCase{"LoneHighSurrogateRemoves", "old\n", "A", R"(["\ud800"])", std::nullopt, Python::kTakesIt},
        PayloadCase{"HighSurrogateBeforeNoLowRemoves", "old\n", "A", R"(["\ud800\u0041"])", std::nullopt,
                    Python::kTakesIt},
        PayloadCase{"LoneLowSurrogateRemoves", "old\n", "A", R"(["\udc00"])", std::nullopt, Python::kTakesIt},
        // Raw bytes: DEL is a character, and no blank.
        PayloadCase{"RawDelInStringKept", nullptr, "A", "[\"a\x7f" "b\"]", "[\"a\x7f" "b\"]\n"},
        PayloadCase{"RawDelBetweenRemoves", "old\n", "A", "[1,\x7f" "2]", std::nullopt},
        PayloadCase{"RawEscapeInStringRemoves", "old\n", "A", "[\"\x1b[2J\"]", std::nullopt},
        // One byte-order mark at the very start is passed over, and kept.
        PayloadCase{"LeadingBomKept", nullptr, "A", "\xEF\xBB\xBF{\"a\":1}", "\xEF\xBB\xBF{\"a\":1}\n",
                    Python::kAfterBom},
        PayloadCase{"SecondBomRemoves", "old\n", "A", "\xEF\xBB\xBF\xEF\xBB\xBF{}", std::nullopt,
                    Python::kAfterBom},
        PayloadCase{"BomAfterBlankRemoves", "old\n", "A", " \xEF\xBB\xBF{}", std::nullopt},
        // Invalid UTF-8: each maximal invalid subpart becomes U+FFFD, then
        // the text is judged and stored so.
        PayloadCase{"Latin1NameRepaired", "old\n", "A", "{\"DevName\":\"J\xf6" "rg\"}",
                    "{\"DevName\":\"J" + kFffd + "rg\"}\n"},
        PayloadCase{"CutAndOverlongSequencesRepaired", nullptr, "A",
                    "{\"k\xe9\":[\"\xe2\x82!\",\"\xc0\xaf\",\"\xf0\x9f\x98\"]}",
                    "{\"k" + kFffd + "\":[\"" + kFffd + "!\",\"" + kFffd + kFffd + "\",\"" + kFffd + "\"]}\n"},
        PayloadCase{"InvalidByteBetweenTokensRemoves", "old\n", "A", "[1,\xff" "2]", std::nullopt}),
    [](const testing::TestParamInfo<PayloadCase> &info) { return std::string(info.param.name); });

// Each row's verdict against Python's json module, the strict reader most
// likely to read the files; NaN and Infinity are no JSON for it either. A
// stored row's file bytes must decode strictly; a removed row's text is
// decoded with errors='replace', which repairs invalid UTF-8 as the
// receiver does.
constexpr char kPythonJudge[] = R"(import json, sys
def no_constant(name):
    raise ValueError(name)
data = open(sys.argv[1], 'rb').read()
try:
    json.loads(data.decode(sys.argv[2], sys.argv[3]), parse_constant=no_constant)
    print('takes')
except (ValueError, RecursionError):
    print('refuses')
)";

// Debian's own Python, not one that comes first on PATH.
constexpr char kPython[] = "/usr/bin/python3";

struct PythonRun {
    int exit = -1; // 127: not run
    std::string out;
};

PythonRun python_judges(const std::string &bytes, const char *encoding, const char *errors)
{
    const std::string path = "/var/tmp/python-row";
    write_file(path, bytes);
    PythonRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    hgw::test::Child child = hgw::test::Child::spawn([&] {
        if (dup2(fds[1], 1) < 0)
            return 126;
        // -I: no PYTHON* variables and no user site change what json is.
        execl(kPython, kPython, "-I", "-c", kPythonJudge, path.c_str(), encoding, errors,
              static_cast<char *>(nullptr));
        return 127;
    });
    close(fds[1]);
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        run.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    run.exit = child.wait();
    hgw::test::remove_file(path);
    return run;
}

TEST_P(Payload, PythonsJsonDecidesAlike)
{
    if (access(kPython, X_OK) != 0)
        GTEST_SKIP() << kPython << " is missing: no Python to cross-check the rows with";
    const PayloadCase &c = GetParam();
    const bool stored = c.after.has_value();
    const std::string text = stored ? c.after->substr(0, c.after->size() - 1) : c.json;
    const char *errors = stored ? "strict" : "replace";
    const PythonRun run = python_judges(text, c.python == Python::kAfterBom ? "utf-8-sig" : "utf-8", errors);
    // A MIPS process under qemu-user runs a host program only where the
    // emulator or binfmt lets it.
    const char *emulator = getenv("HGWLAN_EMULATOR");
    if (run.exit == 127 && emulator != nullptr && *emulator != '\0')
        GTEST_SKIP() << "no host python under the emulator";
    ASSERT_EQ(run.exit, 0) << run.out;
    const std::string receiver = stored ? "takes\n" : "refuses\n";
    switch (c.python) {
    case Python::kAgrees:
        EXPECT_EQ(run.out, receiver);
        break;
    case Python::kTakesIt:
        ASSERT_FALSE(stored) << "a row the receiver refuses on purpose";
        EXPECT_EQ(run.out, "takes\n");
        break;
    case Python::kAfterBom:
        EXPECT_EQ(run.out, receiver);
        EXPECT_EQ(python_judges(text, "utf-8", errors).out, "refuses\n") << "a BOM that Python takes needs no mark";
        break;
    }
}

TEST_F(StaInfo, NullPayloadDoesNothing)
{
    write_file(sta_info_path("A"), "{}\n");
    OutputCapture out;
    EXPECT_EQ(map_process_topo_response_vendor_data(nullptr), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(read_file(sta_info_path("A")), "{}\n");
}

// Names that would place the file elsewhere, or cut its suffix off, touch
// nothing: not the file they would name, not the one a cut path would name.
TEST_F(StaInfo, RefusedNamesTouchNothing)
{
    const std::string name223(223, 'n');
    const std::string name300(300, 'n');
    fs::create_directories(kDir + "/sub");
    write_file(kDir + "/sub/b.info", "old b\n");
    write_file(kDir + "/x.info", "old x\n");
    // Where the cut paths of 223 and of 300 characters would point.
    const std::string cut223 = (kDir + "/" + name223 + ".info").substr(0, 255);
    const std::string cut300 = (kDir + "/" + name300).substr(0, 255);
    write_file(cut223, "old cut223\n");
    write_file(cut300, "old cut300\n");
    const auto before = snapshot();

    for (const std::string &agent : {std::string("sub/b"), std::string("../map_agent_sta_info/x"),
                                     std::string("/"), name223, name300}) {
        SCOPED_TRACE(agent.substr(0, 40));
        for (const char *json : {"{\"new\":1}", "not json"}) {
            deliver(vendor_payload("", agent, "", json));
            EXPECT_EQ(snapshot(), before);
        }
    }
}

TEST_F(StaInfo, MissingDirectoryPrintsFullPath)
{
    fs::remove_all(kDir);
    deliver(vendor_payload("", "A", "", "{}"), "Error opening " + sta_info_path("A") + "!\n");
    EXPECT_FALSE(file_exists(kDir));
    // Text that does not parse: the failed removal passes silently.
    deliver(vendor_payload("", "A", "", "oops"));
    EXPECT_FALSE(file_exists(kDir));
}

// ------------------------------------------------------------------ writer

TEST_F(StaInfo, WriterStoresTextAndNewline)
{
    const std::string path = kDir + "/w";
    for (const char *text : {"first, the longer text", "", "x"}) {
        OutputCapture out;
        EXPECT_EQ(map_write_sta_info_to_file(path.c_str(), text), 0);
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(read_file(path), std::string(text) + "\n");
    }
}

TEST_F(StaInfo, WriterCreatesWithUmaskedMode)
{
    const std::string path = kDir + "/m";
    const mode_t old = umask(027);
    EXPECT_EQ(map_write_sta_info_to_file(path.c_str(), "{}"), 0);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(StaInfo, WriterOnMissingDirectory)
{
    const std::string path = kDir + "/none/f.info";
    OutputCapture out;
    EXPECT_EQ(map_write_sta_info_to_file(path.c_str(), "{}"), -1);
    EXPECT_EQ(out.text(), "Error opening " + path + "!\n");
    EXPECT_FALSE(file_exists(path));
}

// What a call did in a forked child, so that a call that hangs or dies
// cannot take the test with it.
struct Outcome {
    bool returned = false; // false: still running after the timeout (then killed)
    int result = 0;
    std::string output;    // what it printed on standard output
    int exit = -1;         // the child's exit code, or 128 + signal
    int64_t ms = 0;        // how long the call took
};

Outcome call_in_child(const std::function<int()> &call, int timeout_ms = 5000)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    hgw::test::Child child = hgw::test::Child::spawn([&] {
        close(fds[0]);
        std::string report;
        {
            OutputCapture out;
            const int64_t start = monotonic_ms();
            const int result = call();
            report = std::to_string(result) + " " + std::to_string(monotonic_ms() - start) + "\n";
            report += out.text();
        }
        return write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1;
    });
    close(fds[1]);
    Outcome o;
    std::string report;
    const int64_t deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        const int64_t left = deadline - monotonic_ms();
        pollfd p = {fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            close(fds[0]);
            return o; // the child is killed on the way out
        }
        char buf[512];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        report.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    o.exit = child.wait();
    const size_t eol = report.find('\n');
    if (eol != std::string::npos) {
        o.returned = true;
        sscanf(report.c_str(), "%d %" SCNd64, &o.result, &o.ms);
        o.output = report.substr(eol + 1);
    }
    return o;
}

// A path that is no regular file gets nothing, and the call neither hangs
// nor dies: -1 with the open message. A FIFO with no reader used to hang
// the writer for good, one whose reader left killed it with SIGPIPE, and a
// device took the text.
TEST_F(StaInfo, WriterRefusesAllButRegularFiles)
{
    const std::string fifo = kDir + "/fifo";
    const std::string big(100 * 1000, '1'); // more than a pipe holds
    struct Case {
        const char *what;
        std::string path;
        const char *text;
    } cases[] = {
        {"a FIFO without a reader", fifo, "[1]"},
        {"a FIFO whose reader stops reading", fifo, big.c_str()},
        {"a character device", "/dev/null", "[1]"},
        {"a directory", kDir, "[1]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The reader, if any, leaves after 200 ms with nothing read.
        std::optional<hgw::test::Child> reader;
        hgw::test::Signal reading;
        if (c.text == big.c_str()) {
            reader.emplace(hgw::test::Child::spawn([&] {
                const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                reading.notify();
                usleep(200 * 1000);
                char byte;
                const bool got = fd >= 0 && read(fd, &byte, 1) == 1;
                return got ? 1 : 0;
            }));
            ASSERT_TRUE(reading.wait());
        }
        const Outcome o = call_in_child([&] { return map_write_sta_info_to_file(c.path.c_str(), c.text); });
        ASSERT_TRUE(o.returned) << "hung, or died with " << o.exit;
        EXPECT_EQ(o.exit, 0);
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.output, "Error opening " + c.path + "!\n");
        if (reader) {
            EXPECT_EQ(reader->wait(), 0) << "the FIFO's reader got bytes";
        }
    }
    EXPECT_TRUE(fs::is_directory(kDir));
}

// The writer serves any path the caller names, links included.
TEST_F(StaInfo, WriterFollowsLinks)
{
    const std::string target = kDir + "/target";
    const std::string link = kDir + "/link";
    write_file(target, "old\n");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(map_write_sta_info_to_file(link.c_str(), "[7]"), 0);
    EXPECT_EQ(read_file(target), "[7]\n");
    EXPECT_TRUE(fs::is_symlink(link));
}

// ------------------------------------------------ station info file attacks

// /var/tmp is writable by anyone, so anyone can put something at an agent's
// path before root's controller stores that agent's text. Whatever is
// there, nothing outside the directory is written, truncated or created,
// and the store neither hangs nor dies: it prints the open message and
// returns 0. A victim file stands in for /etc/passwd.
TEST_F(StaInfo, ReceiverWritesOnlyItsOwnRegularFiles)
{
    const std::string path = sta_info_path("ap7");
    const std::string victim = "/var/tmp/victim";
    const std::string elsewhere = "/var/tmp/elsewhere";
    const std::string moved = "/var/tmp/real-sta-info";
    struct Case {
        const char *what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to another file", [&] { ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0); }},
        {"a link to a file yet to be made",
         [&] { ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0); }},
        {"a second link to another file", [&] { ASSERT_EQ(link(victim.c_str(), path.c_str()), 0); }},
        {"a FIFO without a reader", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a directory", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
        {"the directory itself a link",
         [&] {
             fs::remove_all(moved);
             fs::rename(kDir, moved);
             ASSERT_EQ(symlink(moved.c_str(), kDir.c_str()), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(victim, "root:x:0:0\n");
        c.plant();
        const Outcome o = call_in_child([&] {
            return map_process_topo_response_vendor_data(vendor_payload("", "ap7", "", "{\"a\":1}").c_str());
        });
        ASSERT_TRUE(o.returned) << "hung, or died with " << o.exit;
        EXPECT_EQ(o.exit, 0);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.output, "Error opening " + path + "!\n");
        EXPECT_EQ(read_file(victim), "root:x:0:0\n");
        EXPECT_FALSE(file_exists(elsewhere));
        EXPECT_FALSE(file_exists(moved + "/ap7.info"));
        // No file of the agent's was made in place of what was planted.
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
            EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_nlink == 1);
        }
        // A text that is not JSON removes the planted name itself, never
        // what a link names.
        deliver(vendor_payload("", "ap7", "", "not json"));
        EXPECT_EQ(read_file(victim), "root:x:0:0\n");
        fs::remove_all(kDir);
        fs::remove_all(moved);
        fs::create_directories(kDir);
    }
}

// The directories above the station info directory may be links, as on
// many router images (/var -> /tmp/var); only its last component is checked.
TEST_F(StaInfo, LinksAboveTheDirectoryAreFollowed)
{
    const std::string real = "/var/tmp.real";
    ASSERT_EQ(rename("/var/tmp", real.c_str()), 0);
    ASSERT_EQ(symlink(real.c_str(), "/var/tmp"), 0);
    OutputCapture out;
    EXPECT_EQ(map_process_topo_response_vendor_data(vendor_payload("", "ap", "", "[1]").c_str()), 0);
    const std::string printed = out.text();
    const std::string stored = read_file(real + "/map_agent_sta_info/ap.info");
    unlink("/var/tmp");
    ASSERT_EQ(rename(real.c_str(), "/var/tmp"), 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(stored, "[1]\n");
}

// Whether this process is root of the first user namespace, whose uid_map
// maps every uid: only there can a file be given to another user. (The
// sandbox maps only uid 0 when started by a user.)
bool real_root()
{
    if (geteuid() != 0)
        return false;
    std::string map = read_file("/proc/self/uid_map");
    unsigned inner = 1, outer = 1, count = 0;
    return sscanf(map.c_str(), "%u %u %u", &inner, &outer, &count) == 3 && inner == 0 &&
           outer == 0 && count == 4294967295u;
}

// The station info directory must be the caller's or root's: a directory
// that another user made (as anyone may in /var/tmp) is refused, even by
// root.
TEST_F(StaInfo, DirectoryOfAnotherUserIsRefused)
{
    if (!real_root())
        GTEST_SKIP() << "needs real root: giving a directory to another user takes a uid that "
                        "this user namespace does not map";
    constexpr uid_t kOther = 4711, kCaller = 4712;
    const std::string path = sta_info_path("ap");
    ASSERT_EQ(chmod(kDir.c_str(), 0777), 0);
    struct Case {
        const char *what;
        uid_t owner;
        uid_t caller;
        bool stored;
    } cases[] = {
        {"root's directory, root's store", 0, 0, true},
        {"another user's directory, root's store", kOther, 0, false},
        {"the caller's own directory", kCaller, kCaller, true},
        {"root's directory, a user's store", 0, kCaller, true},
        {"another user's directory, a user's store", kOther, kCaller, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(path.c_str());
        ASSERT_EQ(chown(kDir.c_str(), c.owner, 0), 0) << strerror(errno);
        const Outcome o = call_in_child([&] {
            // The saved uid stays root, to read the captured output back.
            if (setresuid(c.caller, c.caller, 0) != 0)
                return -99;
            const int result =
                map_process_topo_response_vendor_data(vendor_payload("", "ap", "", "[1]").c_str());
            return setresuid(0, 0, 0) == 0 ? result : -98;
        });
        ASSERT_TRUE(o.returned);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.output, c.stored ? "" : "Error opening " + path + "!\n");
        EXPECT_EQ(file_exists(path), c.stored);
    }
}

// ------------------------------------------------------------ lock bound

// Anyone who can open a station info file for reading can hold a shared
// flock on it. The store waits for it, but not for ever: a holder that lets
// go within the second gets the new text stored after it; one that keeps
// it longer leaves its file untouched, and the store gives up with -1 (the
// receiver: 0), printing nothing.
TEST_F(StaInfo, SharedLockHolderDelaysTheStoreForAtMostASecond)
{
    const std::string path = sta_info_path("A");
    for (bool through_receiver : {false, true}) {
        SCOPED_TRACE(through_receiver ? "receiver" : "writer");
        write_file(path, "{\"old\":1}\n");
        hgw::UniqueFd held(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(held);
        ASSERT_EQ(flock(held.get(), LOCK_SH), 0);
        const auto store = [&] {
            return through_receiver
                       ? map_process_topo_response_vendor_data(vendor_payload("", "A", "", "[2]").c_str())
                       : map_write_sta_info_to_file(path.c_str(), "[2]");
        };

        // Held for good: the store gives up after about a second.
        const Outcome o = call_in_child(store);
        ASSERT_TRUE(o.returned) << "the store waits without limit";
        EXPECT_EQ(o.result, through_receiver ? 0 : -1);
        EXPECT_EQ(o.output, "");
        EXPECT_GE(o.ms, 900);
        EXPECT_EQ(read_file(path), "{\"old\":1}\n");

        // Released after 300 ms: not returned after 200 ms, then stored.
        std::atomic<bool> done{false};
        std::atomic<int> result{1};
        std::thread storer([&] {
            result = store();
            done = true;
        });
        usleep(200 * 1000);
        EXPECT_FALSE(done) << "returned while the shared lock was held";
        EXPECT_EQ(read_file(path), "{\"old\":1}\n");
        usleep(100 * 1000);
        flock(held.get(), LOCK_UN);
        storer.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(read_file(path), "[2]\n");
    }
}

// A tiny file system of its own, for running out of space.
class FullFileSystem : public StaInfo {
protected:
    void SetUp() override
    {
        StaInfo::SetUp();
        ASSERT_EQ(mount("hgwlan-tiny", kDir.c_str(), "tmpfs", 0, "size=8k"), 0) << strerror(errno);
        mounted_ = true;
    }
    void TearDown() override
    {
        if (mounted_)
            umount2(kDir.c_str(), MNT_DETACH);
        StaInfo::TearDown();
    }
    bool mounted_ = false;
};

// A text cut by a full disk may still parse; the file is left empty instead.
TEST_F(FullFileSystem, FailedReplacementLeavesFileEmpty)
{
    const std::string path = sta_info_path("A");
    ASSERT_EQ(map_write_sta_info_to_file(path.c_str(), "{\"old\":1}"), 0);
    const std::string big = "[" + std::string(64 * 1024, '1') + "]";
    OutputCapture out;
    EXPECT_EQ(map_write_sta_info_to_file(path.c_str(), big.c_str()), -1);
    EXPECT_EQ(out.text(), "");
    ASSERT_TRUE(file_exists(path));
    EXPECT_EQ(read_file(path), "");
    // Through the receiver, too: nothing printed, result 0, file empty.
    ASSERT_EQ(map_write_sta_info_to_file(path.c_str(), "{}"), 0);
    deliver(vendor_payload("", "A", "", big));
    EXPECT_EQ(read_file(path), "");
}

// ------------------------------------------------------------- concurrency

// Reads the file as the controller's readers do: under a shared flock.
std::string read_locked(const std::string &path)
{
    hgw::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || flock(fd.get(), LOCK_SH) != 0)
        return "<no file>";
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd.get(), buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    flock(fd.get(), LOCK_UN);
    return text;
}

TEST_F(StaInfo, ConcurrentWritersLeaveOneWholeText)
{
    const std::string path = sta_info_path("A");
    // Texts of very different lengths: a short one written over a long one
    // shows any tail left behind, and a reader any truncation it can see.
    const std::string long_text = "{\"Devices\":\"" + std::string(6000, 'L') + "\"}";
    const std::string short_text = "[1]";
    ASSERT_EQ(map_write_sta_info_to_file(path.c_str(), short_text.c_str()), 0);

    constexpr int kWrites = 1500;
    hgw::test::Signal a_done, b_done;
    auto writer = [&path](const std::string &text, hgw::test::Signal &done) {
        return [&path, text, &done] {
            int failed = 0;
            for (int i = 0; i < kWrites && failed == 0; i++)
                failed = map_write_sta_info_to_file(path.c_str(), text.c_str()) != 0;
            done.notify();
            return failed;
        };
    };
    hgw::test::Child a = hgw::test::Child::spawn(writer(long_text, a_done));
    hgw::test::Child b = hgw::test::Child::spawn(writer(short_text, b_done));

    // Read for as long as the writers run.
    int reads = 0, bad = 0;
    std::string first_bad;
    for (bool a_over = false, b_over = false; !(a_over && b_over);) {
        const std::string text = read_locked(path);
        reads++;
        if (text != long_text + "\n" && text != short_text + "\n" && bad++ == 0)
            first_bad = text.substr(0, 60) + "... (" + std::to_string(text.size()) + " bytes)";
        a_over = a_over || a_done.wait(0);
        b_over = b_over || b_done.wait(0);
    }
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
    EXPECT_EQ(bad, 0) << "of " << reads << " reads; first: " << first_bad;
    const std::string last = read_locked(path);
    EXPECT_TRUE(last == long_text + "\n" || last == short_text + "\n") << last.size();
}

} // namespace
