// SPDX-License-Identifier: MIT
// The command's model (view/) on its own: the host diff that watch prints,
// the MAC text every command reads, the table printer and the text widths
// it aligns by, durations, and library calls made from several threads.
// Through the program these show only as whole lines; here each case names
// the piece that broke.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>
#include <semaphore>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/mac_text.h"
#include "format.h"
#include "host_snapshot.h"
#include "json_out.h"
#include "presence.h"
#include "side_task.h"
#include "stdout_redirect.h"
#include "table.h"

namespace {

using hgwcli::Host;
using hgwcli::LanEvent;
using hgwcli::Snapshot;

// ------------------------------------------------------------ host diff

// A record of the table, by the last byte of its MAC.
struct Rec {
    unsigned char mac;
    uint32_t ip = 10;       // 192.168.1.ip
    const char *name = "host";
    const char *ifname = "eth0";
    uint8_t port = 1;
    uint8_t medium = 0;
};

Snapshot snapshot_of(const std::vector<Rec> &recs)
{
    std::vector<LanNetInfoEntry> table(recs.size());
    for (size_t i = 0; i < recs.size(); i++) {
        LanNetInfoEntry &e = table[i];
        memset(&e, 0, sizeof e);
        e.mac[0] = 0x02;
        e.mac[5] = recs[i].mac;
        e.ip_addr = htonl(0xc0a80100u | recs[i].ip);
        snprintf(e.host_name, sizeof e.host_name, "%s", recs[i].name);
        snprintf(e.ifname, sizeof e.ifname, "%s", recs[i].ifname);
        e.port = recs[i].port;
        e.medium = recs[i].medium;
    }
    Snapshot s;
    s.take(table.data(), table.size());
    return s;
}

// "joined 3", "left 1", "changed 2 ip,port": the events in the order
// reported, the changed fields by name.
std::vector<std::string> diff(const std::vector<Rec> &before, const std::vector<Rec> &after)
{
    const Snapshot a = snapshot_of(before), b = snapshot_of(after);
    std::vector<std::string> events;
    EXPECT_TRUE(hgwcli::diff_hosts(a, b, [&](LanEvent e, const Host *old, const Host *now) {
        const Host &h = now != nullptr ? *now : *old;
        std::string line = std::string(hgwcli::event_name(e)) + " " + std::to_string(h.mac[5]);
        if (e == LanEvent::kChanged) {
            const unsigned bits = hgwcli::host_differences(*old, *now);
            const char *separator = " ";
            for (unsigned f = 0; f < hgwcli::kHostFields; f++) {
                if ((bits >> f & 1) != 0) {
                    line += separator;
                    line += hgwcli::kHostFieldInfo[f].name;
                    separator = ",";
                }
            }
        }
        events.push_back(line);
        return true;
    }));
    return events;
}

struct DiffCase {
    const char *what;
    std::vector<Rec> before, after;
    std::vector<std::string> events;
};

TEST(HostDiff, ReportsWhoJoinedLeftOrChanged)
{
    const DiffCase cases[] = {
        {"the same table", {{1}, {2}}, {{1}, {2}}, {}},
        {"a host joins", {{1}}, {{1}, {2}}, {"joined 2"}},
        {"a host leaves", {{1}, {2}}, {{2}}, {"left 1"}},
        {"from nothing", {}, {{1}}, {"joined 1"}},
        {"to nothing", {{1}}, {}, {"left 1"}},
        {"ip", {{1}}, {{1, 11}}, {"changed 1 ip"}},
        {"name", {{1}}, {{1, 10, "nas"}}, {"changed 1 name"}},
        {"ifname", {{1}}, {{1, 10, "host", "wl0"}}, {"changed 1 ifname"}},
        {"port", {{1}}, {{1, 10, "host", "eth0", 2}}, {"changed 1 port"}},
        {"medium", {{1}}, {{1, 10, "host", "eth0", 1, 1}}, {"changed 1 medium"}},
        {"two fields at once", {{1}}, {{1, 11, "host", "eth0", 3}}, {"changed 1 ip,port"}},
        {"a medium the library does not know is wireless", {{1, 10, "host", "eth0", 1, 1}},
         {{1, 10, "host", "eth0", 1, 7}}, {}},
        // Joined and changed in the new table's order, then left in the old one's.
        {"the order of the report", {{3}, {1}, {2}}, {{4}, {2, 11}, {5}},
         {"joined 4", "changed 2 ip", "joined 5", "left 3", "left 1"}},
        // A MAC's first record is the host; later ones are the writer's leftovers.
        {"a second record of a MAC is not looked at", {{1}}, {{1}, {1, 99}}, {}},
        {"nor is its change", {{1}, {1, 99}}, {{1}, {1, 98}}, {}},
        {"the first record's change is", {{1}, {1, 99}}, {{1, 11}, {1, 99}}, {"changed 1 ip"}},
        {"a later record takes over when the first goes", {{1}, {1, 99}}, {{1, 99}},
         {"changed 1 ip"}},
        {"a moved host is no change", {{1}, {2}}, {{2}, {1}}, {}},
    };
    for (const DiffCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(diff(c.before, c.after), c.events);
    }
}

// Texts count up to their NUL; what the writer left behind it is no change.
TEST(HostDiff, BytesAfterTheNulAreNoChange)
{
    LanNetInfoEntry records[2] = {};
    for (LanNetInfoEntry &r : records) {
        r.mac[5] = 1;
        memcpy(r.host_name, "nas", 4);
        memcpy(r.ifname, "eth0", 5);
    }
    memcpy(records[1].host_name + 4, "old-name", 8);
    memcpy(records[1].ifname + 5, "wl1", 3);
    Snapshot a, b;
    a.take(&records[0], 1);
    b.take(&records[1], 1);
    EXPECT_EQ(hgwcli::host_differences(*a.find(records[0].mac), *b.find(records[1].mac)), 0u);
}

TEST(HostDiff, StopsWhenTheReportSaysSo)
{
    const Snapshot a = snapshot_of({{1}, {2}}), b = snapshot_of({{3}, {4}});
    int calls = 0;
    EXPECT_FALSE(hgwcli::diff_hosts(a, b, [&](LanEvent, const Host *, const Host *) {
        return ++calls < 2;
    }));
    EXPECT_EQ(calls, 2);
}

// ------------------------------------------------------------ MAC text

struct MacCase {
    const char *text;
    bool valid;
};

TEST(MacText, ReadsEachFormAndNothingElse)
{
    static const unsigned char kWant[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    const MacCase cases[] = {
        {"00:1a:2b:3c:4d:5e", true},
        {"00:1A:2b:3C:4d:5E", true},
        {"00-1A-2B-3C-4D-5E", true},
        {"001a2b3c4d5e", true},
        {"001A2B3C4D5E", true},
        {"", false},
        {"00:1a:2b:3c:4d", false},        // five bytes
        {"00:1a:2b:3c:4d:5e:6f", false},  // seven
        {"001a2b3c4d5", false},           // eleven digits
        {"001a2b3c4d5e6", false},         // thirteen
        {"0:1a:2b:3c:4d:5e", false},      // a byte of one digit
        {"00:1a:2b:3c:4d:5e ", false},    // a blank after it
        {" 00:1a:2b:3c:4d:5e", false},
        {"00:1a-2b:3c:4d:5e", false},     // mixed separators
        {"00-1a-2b-3c-4d:5e", false},
        {"001a2b:3c:4d:5e", false},       // bare, then separated
        {"00:1a2b3c4d5e", false},
        {"00.1a.2b.3c.4d.5e", false},     // another separator
        {"00::1a:2b:3c:4d:5e", false},
        {"00:1a:2b:3c:4d:5g", false},     // not hex
        {"0x:1a:2b:3c:4d:5e", false},
    };
    for (const MacCase &c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char mac[6];
        memset(mac, 0xee, sizeof mac);
        EXPECT_EQ(hgw::parse_mac(c.text, mac), c.valid);
        if (c.valid) {
            EXPECT_EQ(memcmp(mac, kWant, 6), 0);
        } else {
            for (const unsigned char b : mac)
                EXPECT_EQ(b, 0xee); // untouched
        }
    }
    unsigned char mac[6];
    EXPECT_FALSE(hgw::parse_mac(nullptr, mac));
}

// ------------------------------------------------------------ best names

// The table's name unless it has none ("", "unknown") or is the very text
// the library gives the host's MAC; then the lease's, then the MAC's.
TEST(BestName, TableNameUnlessNoneOrTheMacsOwn)
{
    const unsigned char mac[6] = {0x0a, 0xbc, 0x00, 0x12, 0xef, 0x01};
    const struct {
        const char *what;
        const char *table, *lease; // lease: nullptr for none
        const char *name, *source;
    } cases[] = {
        {"a name", "nas", "tv", "nas", "table"},
        {"none", "", "tv", "tv", "lease"},
        {"unknown", "unknown", nullptr, "0A-BC-00-12-EF-01", "mac"},
        {"the MAC's own text", "0A-BC-00-12-EF-01", "tv", "tv", "lease"},
        {"the MAC's own text, no lease", "0A-BC-00-12-EF-01", nullptr, "0A-BC-00-12-EF-01", "mac"},
        {"the MAC's own text, a lease without a name", "0A-BC-00-12-EF-01", "", "0A-BC-00-12-EF-01",
         "mac"},
        {"another MAC's text", "0A-BC-00-12-EF-02", "tv", "0A-BC-00-12-EF-02", "table"},
        {"the MAC in lower case", "0a-bc-00-12-ef-01", "tv", "0a-bc-00-12-ef-01", "table"},
        {"the MAC and more", "0A-BC-00-12-EF-01x", "tv", "0A-BC-00-12-EF-01x", "table"},
        {"the MAC cut short", "0A-BC-00-12-EF-0", "tv", "0A-BC-00-12-EF-0", "table"},
        {"a dash third", "ab-c", "tv", "ab-c", "table"},
        {"a dash elsewhere", "a-bc", "tv", "a-bc", "table"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char table[64] = {};
        snprintf(table, sizeof table, "%s", c.table);
        DhcpClientEntry lease{};
        if (c.lease != nullptr)
            snprintf(lease.host_name, sizeof lease.host_name, "%s", c.lease);
        hgwcli::Text name;
        const char *source = hgwcli::best_name(table, mac, c.lease != nullptr ? &lease : nullptr, name);
        EXPECT_EQ(std::string(name.c_str()), c.name);
        EXPECT_STREQ(source, c.source);
    }
}

// ------------------------------------------------------------ table printer

std::string printed(const hgwcli::Table &table, hgwcli::TableMode mode = {})
{
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    EXPECT_NE(f, nullptr);
    table.print(f, mode);
    fclose(f);
    std::string out(text, size);
    free(text);
    return out;
}

// Columns line up on the screen: by the columns a text takes, not its bytes.
TEST(TablePrinter, AlignsByDisplayWidth)
{
    hgwcli::Table table;
    table.column("NAME");
    table.column("PORT", true);
    table.column("IFACE");
    const char *const rows[][3] = {
        {"nas", "1", "eth0"},
        {"\xe6\x97\xa5\xe6\x9c\xac", "12", "eth1"},  // 日本: two bytes of three, two columns each
        {"cafe\xcc\x81", "3", "wl0"},                // café with a combining accent: four columns
        {"\xef\xbc\xa1", "255", "wl1"},              // a full-width A: two columns
    };
    for (const auto &row : rows) {
        table.router_cell(row[0], strlen(row[0]));
        table.cell(row[1]);
        table.router_cell(row[2], strlen(row[2]));
    }
    // NAME is four columns wide, PORT four and right-aligned, two blanks
    // between columns.
    EXPECT_EQ(printed(table), "NAME  PORT  IFACE\n"
                              "nas      1  eth0\n"
                              "\xe6\x97\xa5\xe6\x9c\xac    12  eth1\n"
                              "cafe\xcc\x81     3  wl0\n"
                              "\xef\xbc\xa1     255  wl1\n");
}

// A table of megabytes is written in pieces: every row once, in order,
// each aligned by the widest cell of the whole table.
TEST(TablePrinter, ALargeTableIsWrittenWholeAndAligned)
{
    hgwcli::Table table;
    table.column("HOST");
    table.column("N", true);
    const size_t rows = 20000;
    for (size_t i = 0; i < rows; i++) {
        char name[32];
        snprintf(name, sizeof name, "host-%zu", i);
        table.router_cell(name, strlen(name));
        table.cell(std::to_string(i * 7).c_str());
    }
    table.summary("%zu hosts", rows);
    const std::string out = printed(table);
    char title[64];
    snprintf(title, sizeof title, "%-10s  %6s\n", "HOST", "N");
    std::string want = title;
    for (size_t i = 0; i < rows; i++) {
        char line[64];
        snprintf(line, sizeof line, "%-10s  %6zu\n", ("host-" + std::to_string(i)).c_str(), i * 7);
        want += line;
    }
    want += "20000 hosts\n";
    EXPECT_EQ(out, want);
}

// Text from a client is shown safely: control characters, C0 and C1, as '?'.
TEST(TablePrinter, ShowsControlCharactersOfRouterTextAsMarks)
{
    hgwcli::Table table;
    table.column("NAME");
    const char name[] = "a\tb\x1b[2Jc\xc2\x9b" "d";
    table.router_cell(name, sizeof name - 1);
    EXPECT_EQ(printed(table), "NAME\na?b?[2Jc?d\n");
}

// The modes for scripts: tab-separated fields with no padding, a field's
// own tabs and line breaks as '?' so that each row stays one line of as
// many fields; -H drops the title line and the summary, and the columns are
// then as wide as the rows alone.
TEST(TablePrinter, ModesForScriptsDropPaddingTitlesAndSummary)
{
    const auto table = [](const char *name, const char *lease) {
        hgwcli::Table t;
        t.column("HOST NAME");
        t.column("PORT", true);
        t.column("LEASE", true);
        t.cell(name);
        t.cell("1");
        t.cell("1d 00:00:00");
        t.router_cell("tv", 2);
        t.cell("12");
        t.cell(lease);
        t.summary("%d hosts", 2);
        return t;
    };
    const struct {
        const char *what;
        const char *name, *lease;
        hgwcli::TableMode mode;
        const char *out;
    } cases[] = {
        {"aligned", "nas", "-", {false, true},
         "HOST NAME  PORT        LEASE\n"
         "nas           1  1d 00:00:00\n"
         "tv           12            -\n"
         "2 hosts\n"},
        {"aligned, no header", "nas", "-", {false, false},
         "nas   1  1d 00:00:00\n"
         "tv   12            -\n"},
        {"tsv", "a\tb", "two\nlines", {true, true},
         "HOST NAME\tPORT\tLEASE\n"
         "a?b\t1\t1d 00:00:00\n"
         "tv\t12\ttwo?lines\n"},
        {"tsv, no header", "a\tb", "-", {true, false},
         "a?b\t1\t1d 00:00:00\n"
         "tv\t12\t-\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(printed(table(c.name, c.lease), c.mode), c.out);
    }
}

// A table without rows prints nothing, in every mode: no title line and no
// summary for a script to take for data.
TEST(TablePrinter, PrintsNothingWithoutRows)
{
    hgwcli::Table table;
    table.column("MAC");
    table.summary("0 hosts");
    for (const bool tsv : {false, true})
        for (const bool header : {false, true})
            EXPECT_EQ(printed(table, {tsv, header}), "") << tsv << header;
}

// ------------------------------------------------------------ widths and durations

struct WidthCase {
    const char *what;
    const char *text;
    size_t width;
};

TEST(DisplayWidth, CountsTerminalColumns)
{
    const WidthCase cases[] = {
        {"nothing", "", 0},
        {"ASCII", "living-room", 11},
        {"a precomposed letter", "\xc3\xa9", 1},
        {"a combining mark takes none", "e\xcc\x81", 1},
        {"a zero-width space takes none", "a\xe2\x80\x8b" "b", 2},
        {"the soft hyphen shows", "\xc2\xad", 1},
        {"a Hangul medial vowel joins the syllable", "\xe1\x84\x80\xe1\x85\xa1", 2},
        {"CJK ideographs take two", "\xe6\x97\xa5\xe6\x9c\xac", 4},
        {"full-width forms take two", "\xef\xbc\xa1\xef\xbc\xa2", 4},
        {"an emoji takes two", "\xf0\x9f\x98\x80", 2},
        {"U+FFFD, the repair mark, takes one", "\xef\xbf\xbd", 1},
        {"ASCII before and after wide text", "ab\xe6\x97\xa5" "c", 5},
        {"ASCII after a combining mark", "e\xcc\x81xyz", 4},
        {"controls take one each", "a\tb\x7f", 4},
    };
    for (const WidthCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hgwcli::display_width(c.text, strlen(c.text)), c.width);
    }
}

// Shown text goes over in runs, and each hidden character between runs
// becomes one '?': where a run starts or ends must not drop, double or
// move a byte.
TEST(TerminalText, MarksHiddenCharactersBetweenRunsOfShownText)
{
    const struct {
        const char *what;
        std::string text, shown;
    } cases[] = {
        {"nothing", "", ""},
        {"plain ASCII", "living-room", "living-room"},
        {"a control first", "\x1b" "ab", "?ab"},
        {"a control last", "ab\x7f", "ab?"},
        {"controls side by side", "a\t\n\rb", "a???b"},
        {"only controls", "\x01\x02", "??"},
        {"a NUL inside", std::string("a\0b", 3), "a?b"},
        {"a C1 control between letters", "x\xc2\x9by", "x?y"},
        {"a bidi override", "ab\xe2\x80\xae" "c", "ab?c"},
        {"joiners stay", "a\xe2\x80\x8d" "b\xe2\x80\x8c", "a\xe2\x80\x8d" "b\xe2\x80\x8c"},
        {"wide text stays", "\xe6\x97\xa5-\xe6\x9c\xac", "\xe6\x97\xa5-\xe6\x9c\xac"},
        {"a zero-width space is hidden", "a\xe2\x80\x8b" "b", "a?b"},
        {"invalid UTF-8 is repaired, not hidden", "a\xffz", "a\xef\xbf\xbdz"},
        {"a line separator", "\xe2\x80\xa8" "end", "?end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        hgwcli::Text out;
        out.append("<", 1); // what the text already held stays
        hgwcli::append_terminal(out, c.text.data(), c.text.size());
        EXPECT_EQ(std::string(out.c_str(), out.size()), "<" + c.shown);
    }
}

struct DurationCase {
    uint32_t seconds;
    const char *text;
};

TEST(Duration, ShowsDaysAndClockTime)
{
    const DurationCase cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {60, "00:01:00"},
        {3599, "00:59:59"},
        {86399, "23:59:59"},
        {86400, "1d 00:00:00"},
        {90061, "1d 01:01:01"},
        {864000, "10d 00:00:00"},
        {UINT32_MAX, "49710d 06:28:15"},
    };
    for (const DurationCase &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_STREQ(hgwcli::duration_text(c.seconds).text, c.text);
    }
}

// ------------------------------------------------------------ agent presence

// The agents followed by events' names, as watch follows them: every event
// finds its agent however the sorted array grew, and a settle reports in
// the order of the changes. Names are inserted before, between and after
// the ones of the first look.
TEST(AgentPresence, EventsFindTheirAgentsAndSettleInOrder)
{
    namespace fs = std::filesystem;
    const std::string dir = "/var/tmp/map_agent_sta_info";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char *name : {"b", "d", "f"})
        std::ofstream(dir + "/" + name + ".info") << "{}";
    hgwcli::AgentPresence presence;
    std::vector<std::string> got;
    const auto report = [&](LanEvent e, const char *agent) {
        got.push_back(std::string(e == LanEvent::kAgentAdded     ? "added "
                                  : e == LanEvent::kAgentRemoved ? "removed "
                                                                 : "updated ") +
                      agent);
    };
    ASSERT_EQ(presence.scan(), hgwcli::AgentPresence::Scan::kRead);
    presence.settle(report);   // the first look (watch prints none of it)
    std::sort(got.begin(), got.end()); // in the directory's order
    EXPECT_EQ(got, (std::vector<std::string>{"added b", "added d", "added f"}));
    got.clear();

    EXPECT_TRUE(presence.touch("e.info", true));   // between d and f
    EXPECT_TRUE(presence.touch("a.info", true));   // before all
    EXPECT_TRUE(presence.touch("g.info", true));   // after all
    EXPECT_TRUE(presence.touch("d.info", true));
    EXPECT_TRUE(presence.touch("b.info", false));
    EXPECT_TRUE(presence.touch("c.info", true));   // came and went
    EXPECT_TRUE(presence.touch("c.info", false));
    EXPECT_TRUE(presence.touch("e.info", true));   // twice: one line
    EXPECT_FALSE(presence.touch("notes.txt", true));
    presence.settle(report);
    EXPECT_EQ(got, (std::vector<std::string>{"added e", "added a", "added g", "updated d",
                                             "removed b"}));
    got.clear();
    for (const char *file : {"g.info", "a.info", "f.info", "e.info", "d.info"})
        EXPECT_TRUE(presence.touch(file, true));
    EXPECT_TRUE(presence.touch("b.info", true));
    presence.settle(report);
    EXPECT_EQ(got, (std::vector<std::string>{"updated g", "updated a", "updated f",
                                             "updated e", "updated d", "added b"}));
    fs::remove_all(dir);
}

// ------------------------------------------------------------ calls beside each other

// The work is done, once, by the time join returns, in a thread of its own
// that blocks every signal (a stop must cut the caller's wait, not land
// there); the destructor joins too, and a task joined already is not
// joined again.
TEST(SideTask, TheWorkIsDoneWhenJoinReturns)
{
    int runs = 0;
    pthread_t ran_on{};
    bool term_blocked = false;
    auto work = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ran_on = pthread_self();
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        term_blocked = sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGINT) == 1;
        runs++;
    };
    {
        hgwcli::SideTask task(work);
        task.join();
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(pthread_equal(ran_on, pthread_self()));
        EXPECT_TRUE(term_blocked);
        sigset_t mine;
        pthread_sigmask(SIG_BLOCK, nullptr, &mine);
        EXPECT_EQ(sigismember(&mine, SIGTERM), 0) << "the caller's mask is its own again";
    }
    EXPECT_EQ(runs, 1);
    {
        hgwcli::SideTask task(work);
    }
    EXPECT_EQ(runs, 2);
}

// With --verbose, calls made in two threads inside one made around them
// both relay every line of the library, and the descriptors come back as
// they were; the inner ones end in the order that broke a save and restore
// per call (the second to start restoring the first one's pipe).
TEST(LibraryCall, CallsInsideOneAroundThemLeaveTheDescriptorsToIt)
{
    const std::string err_path = "/var/tmp/library-call.err";
    const int err_file = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err_file, 0);
    fflush(stderr);
    const int saved_err = dup(2);
    dup2(err_file, 2);
    hgwcli::show_library_lines(true);
    {
        hgwcli::LibraryCall around;
        std::binary_semaphore a_started{0}, b_wrote{0}, a_ended{0};
        std::thread a([&] {
            hgwcli::LibraryCall call(hgwcli::LibraryCall::kInside);
            (void)!write(1, "line of a\n", 10);
            a_started.release();
            b_wrote.acquire();
        });
        a_started.acquire();
        std::thread b([&] {
            hgwcli::LibraryCall call(hgwcli::LibraryCall::kInside);
            b_wrote.release();
            a_ended.acquire();
            (void)!write(1, "line of b\n", 10);
        });
        a.join();
        a_ended.release();
        b.join();
        (void)!write(1, "line after\n", 11);
    }
    hgwcli::show_library_lines(false);
    fflush(stderr);
    dup2(saved_err, 2);
    close(saved_err);
    close(err_file);
    std::ifstream in(err_path);
    const std::string relayed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(relayed, "line of a\nline of b\nline after\n");
    unlink(err_path.c_str());
}

} // namespace
