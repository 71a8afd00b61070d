// The controller's receiver and its station info files.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/unique_fd.h"
#include "hgwlan.h"
#include "support/fixtures.h"
#include "vendor_payload.h"

namespace fs = std::filesystem;
using hgw::sim::sta_info_path;
using hgw::sim::vendor_payload;
using hgw::test::file_exists;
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

struct PayloadCase {
    const char *name;
    const char *before;    // content of the agent's file beforehand; null: no file
    std::string agent;
    const char *json;
    const char *after;     // content afterwards; null: no file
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
    if (c.after == nullptr) {
        EXPECT_FALSE(file_exists(path));
    } else {
        ASSERT_TRUE(file_exists(path));
        EXPECT_EQ(read_file(path), c.after);
    }
    // Nothing else appears beside the agent's file.
    EXPECT_EQ(snapshot().size(), c.after != nullptr ? 1u : 0u);
}

const std::string kLongName(222, 'n');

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
        PayloadCase{"TrailingTextKept", "old\n", "A", "{} and more", "{} and more\n"},
        PayloadCase{"EmptyTextRemoves", "{}\n", "A", "", nullptr},
        PayloadCase{"InvalidTextRemoves", "{}\n", "A", "{\"a\":", nullptr},
        PayloadCase{"InvalidTextWithoutFile", nullptr, "A", "not json", nullptr},
        PayloadCase{"EmptyAgentName", nullptr, "", "{}", "{}\n"},
        PayloadCase{"NameOf222Fits", nullptr, kLongName, "[]", "[]\n"}),
    [](const testing::TestParamInfo<PayloadCase> &info) { return std::string(info.param.name); });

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

TEST_F(StaInfo, WriterOnFullDevice)
{
    OutputCapture out;
    EXPECT_EQ(map_write_sta_info_to_file("/dev/full", "{}"), -1);
    EXPECT_EQ(out.text(), "");
}

// A pipe cannot be truncated; it gets the text all the same.
TEST_F(StaInfo, WriterOnPipe)
{
    const std::string path = kDir + "/fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    hgw::UniqueFd reader(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    EXPECT_EQ(map_write_sta_info_to_file(path.c_str(), "[1]"), 0);
    char buf[16] = {};
    EXPECT_EQ(read(reader.get(), buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "[1]\n");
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
