// SPDX-License-Identifier: MIT
// hgwlan agents, agent NAME and mesh, run as a program on station info files
// the tests lay out: every state a file can be in, this router's clients
// beside the agents', duplicates, files rewritten while they are read, and
// the Graphviz output.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hgwlan.h"
#include "support/cli_run.h"
#include "support/fixtures.h"
#include "vendor_payload.h"

namespace fs = std::filesystem;
using hgw::sim::sta_info_path;
using hgw::test::Child;
using hgw::test::make_host;
using hgw::test::read_file;
using hgw::test::write_file;
using hgw::test::write_host_table;
using hgw::test::cli::describe;
using hgw::test::cli::hgwlan;
using hgw::test::cli::Json;
using hgw::test::cli::keys_of;
using hgw::test::cli::number_of;
using hgw::test::cli::one_document;
using hgw::test::cli::Result;
using hgw::test::cli::temp_path;
using hgw::test::cli::text_of;

namespace {

// Every test works on this one directory, and the fixture deletes it with all it holds. Two of
// these tests run at once on the same file system would remove each other's files.
const std::string kStaDir = hgw::sim::kStaInfoDir;

// One client of an agent's document, as the vendor data builder writes it.
std::string client(const std::string &name, const std::string &ip, const std::string &mac,
                   const std::string &ifname = "eth0", unsigned conn = 60, unsigned rx = 100,
                   unsigned tx = 1000)
{
    // The arguments go into the text as they are, with no JSON escaping. A caller that wants a
    // quote or a backslash in a name passes it already escaped, and one that wants invalid bytes
    // can pass those too.
    return "{\"DevName\":\"" + name + "\",\"IPAddress\":\"" + ip + "\",\"MacAddress\":\"" + mac +
           "\",\"ConnType\":1,\"ConnIfname\":\"" + ifname + "\",\"ConnTime\":" +
           std::to_string(conn) + ",\"CurRxRate\":" + std::to_string(rx) +
           ",\"CurTxRate\":" + std::to_string(tx) + ",\"IsBackhaulBSS\":0}";
}

// Each client is JSON text that is pasted in unchanged, so a test can mix what client() builds
// with an object of its own, such as one with only a DevName. With no clients the array is present
// but empty, which is still a document.
std::string document(const std::string &device, const std::string &ip,
                     const std::vector<std::string> &clients)
{
    std::string devices;
    for (const auto &c : clients)
        devices += (devices.empty() ? "" : ",") + c;
    return "{\"DeviceName\":\"" + device + "\",\"IpAddr\":\"" + ip + "\",\"Devices\":[" +
           devices + "]}";
}

// The receiver's way of storing: the text and a line break.
void store(const std::string &agent, const std::string &text)
{
    write_file(sta_info_path(agent), text + "\n");
}

// The rows of an envelope: the clients of 'agent NAME', else the result
// (the member after "at").
const cJSON *rows_of(const Json &doc)
{
    // Looked for first because the envelope of 'agent NAME' also holds an "agent" member, the
    // agent itself, which must not be taken for the rows. The pointer returned belongs to doc and
    // is good only while doc lives.
    const cJSON *clients = cJSON_GetObjectItemCaseSensitive(doc.get(), "clients");
    if (clients != nullptr)
        return clients;
    // The result is found by its place, not by its key, so one helper serves both agents and mesh.
    // Without an "at" the answer is null, which cJSON counts as an array of size 0 and not as an
    // array at all.
    const cJSON *at = cJSON_GetObjectItemCaseSensitive(doc.get(), "at");
    return at != nullptr ? at->next : nullptr;
}

// Null when there are fewer than i + 1 rows. The item is owned by doc, so the Json must outlive
// its use.
const cJSON *row(const Json &doc, int i)
{
    return cJSON_GetArrayItem(rows_of(doc), i);
}

// A missing member reads as false, just like one that is false. A test that expects false proves
// the member is there only if it also checks the keys.
bool flag_of(const cJSON *object, const char *key)
{
    return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(object, key));
}

// True only for a member that is present and null. A missing member gives false, so this also
// checks that the command wrote the key.
bool is_null(const cJSON *object, const char *key)
{
    return cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(object, key));
}

// Holds a flock on path in a child until the child is killed.
Child hold_flock(const std::string &path, int op)
{
    // The parent waits for this before it goes on. Without it the command could read the file
    // before the child has its lock, and the locked case would pass or fail by chance.
    hgw::test::Signal ready;
    Child holder = Child::spawn([&] {
        // The descriptor is left open on purpose: a flock belongs to the open file and would be
        // dropped when its last descriptor is closed.
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || flock(fd, op) != 0)
            return 1;
        ready.notify();
        pause();
        return 0;
    });
    EXPECT_TRUE(ready.wait());
    // The caller has to keep this object for as long as it needs the lock.
    return holder;
}

class CliMesh : public testing::Test {
protected:
    void SetUp() override
    {
        // Files left by an earlier test would show up as more agents and upset the row counts and
        // row positions the tests rely on.
        fs::remove_all(kStaDir);
        fs::create_directories(kStaDir);
        // This router: two wired clients and a wireless one (never in the mesh).
        write_host_table({make_host("02:00:00:00:00:01", "192.168.1.10", "nas", true, 1, "eth0"),
                          make_host("02:00:00:00:00:02", "192.168.1.11", "tv", true, 2, "eth1"),
                          make_host("02:00:00:00:00:03", "192.168.1.20", "phone", false, 0,
                                    "wl0")});
    }
    // Takes away both inputs of the command, the agents' files and the host table, so that nothing
    // of this test reaches the next one.
    void TearDown() override
    {
        fs::remove_all(kStaDir);
        hgw::test::remove_file("/var/lannetinfo");
    }
};

// ------------------------------------------------------------ agents

struct FileCase {
    // Serves three times: as the agent's name and so its file's name, as the text looked for in
    // the output, and, with each '-' made '_', as the name of the test.
    const char *name;
    // Only kText uses the text member. The two lock kinds store kOkText, the link points to a file
    // with that same text, and the FIFO and the directory have no text.
    enum Kind { kText, kFifo, kSymlink, kDirectory, kLocked, kShared } kind;
    std::string text;
    // Compared with the JSON "state" and with the end of the agent's line in the table.
    const char *state;
    int clients;            // -1: null
};

// Googletest finds this by argument-dependent lookup and prints the name of a failing case, where
// it would otherwise dump the bytes of the object.
void PrintTo(const FileCase &c, std::ostream *os)
{
    *os << c.name;
}

// Two clients and no line break at the end. The cases append to it or cut it, and the checks on
// the agent "a-first" count on the number 2.
const std::string kOkText = document("Office-AP", "192.168.1.2",
                                     {client("printer", "192.168.1.30", "0A1B2C3D4E5F"),
                                      client("dock", "192.168.1.31", "0A1B2C3D4E60")});

// Makes the file of the case; a child holds its lock where the case says.
std::vector<Child> lay_out(const FileCase &c)
{
    const std::string path = sta_info_path(c.name);
    std::vector<Child> holders;
    switch (c.kind) {
    case FileCase::kText:
        write_file(path, c.text);
        break;
    case FileCase::kFifo:
        // A plain open for reading of a FIFO waits until someone opens it for writing, and nobody
        // does here. The command has to report the file rather than hang on it.
        EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
        break;
    case FileCase::kSymlink:
        // The target is a well-formed file, so only the link itself can be the reason for
        // "unreadable". The link's text is relative and is resolved in the directory that holds
        // the link, where the target lies.
        store("target", kOkText);
        EXPECT_EQ(symlink("target.info", path.c_str()), 0);
        break;
    case FileCase::kDirectory:
        fs::create_directory(path);
        break;
    case FileCase::kLocked:
    case FileCase::kShared:
        // The file has to exist before the lock is taken, since the child opens it for reading
        // only and does not create it.
        store(c.name, kOkText);
        // An exclusive lock keeps a reader's shared lock out, so that case expects "busy". A
        // shared one can be held along with it, so that case expects "ok".
        holders.push_back(hold_flock(path, c.kind == FileCase::kLocked ? LOCK_EX : LOCK_SH));
        break;
    }
    return holders;
}

// CliMesh is a testing::Test already, so only the parameter interface is added. TestWithParam
// would bring in a second Test base. SetUp runs for each case, which gives every case a fresh
// directory.
class CliAgentFiles : public CliMesh, public testing::WithParamInterface<FileCase> {};

TEST_P(CliAgentFiles, EachFileGetsItsState)
{
    const FileCase &c = GetParam();
    store("a-first", kOkText);   // a second agent, unaffected by the case's file
    // Kept to the end of the test although it is not used again: the JSON run and the table run
    // below both need the lock held.
    std::vector<Child> holders = lay_out(c);
    const Result r = hgwlan({"agents", "--json"});
    // A file that cannot be used is a state in the list and no failure of the command, so the exit
    // code is 0 in every case.
    ASSERT_EQ(r.code, 0) << describe({"agents", "--json"}, r);
    const Json doc = one_document(r.out);
    ASSERT_TRUE(cJSON_IsArray(rows_of(doc))) << r.out;

    // Sorted by name; the link's target is an agent of its own.
    std::vector<std::string> names;
    // Follows the linked list of cJSON directly. Fetching by index would walk it from the start
    // each time.
    for (const cJSON *a = rows_of(doc)->child; a != nullptr; a = a->next)
        names.push_back(text_of(a, "agent"));
    std::vector<std::string> want = {"a-first", c.name};
    if (c.kind == FileCase::kSymlink)
        want.push_back("target");
    // Sorts by byte value, which is the order the command is held to. The link case has three
    // agents: a-first, link, target.
    std::sort(want.begin(), want.end());
    ASSERT_EQ(names, want) << r.out;

    // "a-first" is row 0 in every case, because '-' sorts before the letters: it comes ahead of
    // "array", "at-size" and "at-values" too.
    const cJSON *first = row(doc, 0);
    EXPECT_EQ(text_of(first, "state"), "ok");
    EXPECT_EQ(number_of(first, "clients"), 2);

    // The names were asserted equal to the wanted ones above, so the search succeeds and its
    // position is also the row's index.
    const auto at = std::find(names.begin(), names.end(), c.name) - names.begin();
    const cJSON *a = row(doc, static_cast<int>(at));
    std::vector<std::string> keys = {"agent", "device_name", "ip", "clients", "age", "state"};
    const bool too_large = strcmp(c.state, "too_large") == 0;
    if (too_large)
        keys.push_back("size");   // how large it is
    // Compares the order of the members as well as their names, so "size" has to be the last one
    // and may appear for "too_large" only.
    EXPECT_EQ(keys_of(a), keys);
    EXPECT_EQ(text_of(a, "state"), c.state) << text_of(a, "state");
    if (too_large) {
        // This holds for both limits. The "many" case has too many values in a small file: 199,999
        // zeros, 199,998 commas and 14 other bytes make a size of 400,011.
        EXPECT_EQ(number_of(a, "size"), static_cast<double>(c.text.size()));
    }
    if (c.clients < 0) {
        // Null and not 0, so that a script can tell an agent without clients from one whose file
        // could not be used.
        EXPECT_TRUE(is_null(a, "clients")) << r.out;
        EXPECT_TRUE(is_null(a, "device_name")) << r.out;
        EXPECT_TRUE(is_null(a, "ip")) << r.out;
    } else {
        EXPECT_EQ(number_of(a, "clients"), c.clients) << r.out;
    }
    // The table says the same.
    const Result t = hgwlan({"agents"});
    ASSERT_EQ(t.code, 0) << describe({"agents"}, t);
    // The line break before and the space after make this match a whole name at the start of a
    // line. The title line comes first, so each agent's line has a line break ahead of it.
    const size_t line = t.out.find("\n" + std::string(c.name) + " ");
    ASSERT_NE(line, std::string::npos) << t.out;
    const std::string text = t.out.substr(line + 1, t.out.find('\n', line + 1) - line - 1);
    // The state is the last column, so the line has to end with it, with no blanks after it.
    EXPECT_EQ(text.substr(text.size() - strlen(c.state)), c.state) << t.out;
}

// 65 arrays, one in the other. Inside the "Devices" array of the "deep" case they reach 67 levels
// with the object around them. cJSON by default takes far deeper nesting, so the command is
// expected to refuse this by a lower limit.
const std::string kDeep = std::string(65, '[') + std::string(65, ']');

// The command reads station files of up to 16 MiB and 200,000 JSON values.
constexpr size_t kMaxFile = 16 * 1024 * 1024;
// Objects and arrays count as values too, not just what they hold, which is why values() makes two
// zeros fewer than its n.
constexpr size_t kMaxValues = 200000;

// A document of n clients: about 2.2 MB at 10,000.
std::string many_clients(size_t n)
{
    std::vector<std::string> clients;
    for (size_t i = 0; i < n; i++) {
        char mac[24]; // room for any size_t, as -Wformat-truncation asks
        snprintf(mac, sizeof mac, "0A1B2C%06zX", i);
        clients.push_back(client("client-" + std::to_string(i), "10.0.0.1", mac));
    }
    return document("Big-AP", "192.168.1.9", clients);
}

// Exactly bytes long, valid, and a document.
std::string padded(size_t bytes)
{
    // All the length is in one string, so the document has just three values and meets the size
    // limit without coming near the limit on values. The head takes 21 bytes and the tail 2: bytes
    // must be at least 23, or the unsigned subtraction below wraps.
    const std::string head = "{\"Devices\":[],\"pad\":\"", tail = "\"}";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

// {"Devices":[0,...]}: an object, an array and values - 2 zeros.
std::string values(size_t n)
{
    std::string zeros;
    // For n = 5 this gives {"Devices":[0,0,0]}: three zeros, the array and the object. The sum on
    // the left side avoids n - 2, which would wrap for an n below 2.
    for (size_t i = 0; i + 2 < n; i++)
        zeros += i == 0 ? "0" : ",0";
    return "{\"Devices\":[" + zeros + "]}";
}

// Built once when the program starts, since two tests use it: the "big" case and the one that
// looks for these clients in the mesh.
const std::string kBig = many_clients(10000);

// Each limit is tried from both sides: exactly 16 MiB and one byte more, exactly 200,000 values
// and one more. The "nul" text is given with its length, 14 bytes of JSON, the NUL and 4 more,
// because a string made from the literal alone would end at the NUL. Elements of "Devices" count
// as clients even when they are plain zeros.
INSTANTIATE_TEST_SUITE_P(
    States, CliAgentFiles,
    testing::Values(
        FileCase{"ok", FileCase::kText, kOkText + "\n", "ok", 2},
        FileCase{"no-clients", FileCase::kText, document("AP", "1.2.3.4", {}), "ok", 0},
        // A reader's shared lock does not keep another reader out.
        FileCase{"shared", FileCase::kShared, "", "ok", 2},
        FileCase{"trailing", FileCase::kText, kOkText + " {}", "not_json", -1},
        FileCase{"cut", FileCase::kText, kOkText.substr(0, 40), "not_json", -1},
        FileCase{"control", FileCase::kText, "{\"Devices\":[]\x01}", "not_json", -1},
        FileCase{"deep", FileCase::kText, "{\"Devices\":[" + kDeep + "]}", "not_json", -1},
        // cJSON would stop at the NUL; the receiver can never have stored it.
        FileCase{"nul", FileCase::kText, std::string("{\"Devices\":[]}\0junk", 19), "not_json",
                 -1},
        FileCase{"no-devices", FileCase::kText, "{\"DeviceName\":\"AP\"}", "not_a_document", -1},
        FileCase{"devices-object", FileCase::kText, "{\"Devices\":{}}", "not_a_document", -1},
        FileCase{"array", FileCase::kText, "[1,2]", "not_a_document", -1},
        FileCase{"empty", FileCase::kText, "", "empty", -1},
        FileCase{"blank", FileCase::kText, "\n", "empty", -1},
        FileCase{"locked", FileCase::kLocked, "", "busy", -1},
        FileCase{"x", FileCase::kFifo, "", "unreadable", -1},
        FileCase{"link", FileCase::kSymlink, "", "unreadable", -1},
        FileCase{"dir", FileCase::kDirectory, "", "unreadable", -1},
        // Far beyond what a router's agent sends, still read.
        FileCase{"big", FileCase::kText, kBig, "ok", 10000},
        FileCase{"at-size", FileCase::kText, padded(kMaxFile), "ok", 0},
        FileCase{"huge", FileCase::kText, padded(kMaxFile + 1), "too_large", -1},
        FileCase{"at-values", FileCase::kText, values(kMaxValues), "ok",
                 static_cast<int>(kMaxValues - 2)},
        FileCase{"many", FileCase::kText, values(kMaxValues + 1), "too_large", -1}),
    [](const testing::TestParamInfo<FileCase> &info) {
        // Googletest accepts only letters, digits and underscores in a parameter's name. The names
        // must stay distinct after the change, since it refuses duplicates.
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

TEST_F(CliMesh, AgentsShowDeviceAddressClientsAndAgeOfEachFile)
{
    store("garage-ap", document("Garage-AP", "192.168.1.3", {client("ev", "192.168.1.50", "70B3D51A4402")}));
    store("office-ap", kOkText);
    // The name has no .info ending, so it is not to be listed. Listed, it would sort between the
    // two agents and take row 1, where the checks below expect office-ap.
    write_file(kStaDir + "/notes.txt", "not an agent");
    // Written 1d 01:01:01 ago.
    const timespec times[2] = {{time(nullptr) - 90061, 0}, {time(nullptr) - 90061, 0}};
    // Done after the store, as writing sets the time of the file to now. 90061 is 86400 + 3600 +
    // 60 + 1 seconds.
    ASSERT_EQ(utimensat(AT_FDCWD, sta_info_path("office-ap").c_str(), times, 0), 0);

    const Result r = hgwlan({"agents"});
    ASSERT_EQ(r.code, 0) << describe({"agents"}, r);
    // The expected text stops before the last digit of the seconds, so an age of 0 to 9 seconds
    // passes and a slow run does not fail the test. The office-ap line below leaves off its last
    // digit for the same reason.
    const std::string head = "AGENT      DEVICE     IP           CLIENTS          AGE  STATE\n"
                             "garage-ap  Garage-AP  192.168.1.3        1     00:00:0";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    EXPECT_NE(r.out.find("\noffice-ap  Office-AP  192.168.1.2        2  1d 01:01:0"),
              std::string::npos)
        << r.out;

    const Result j = hgwlan({"agents", "--json"});
    const Json doc = one_document(j.out);
    // The clock runs on between setting the file's time and this second run, hence the 3 seconds
    // of room.
    EXPECT_NEAR(number_of(row(doc, 1), "age"), 90061, 3) << j.out;
    EXPECT_EQ(text_of(row(doc, 1), "device_name"), "Office-AP");
    EXPECT_EQ(text_of(row(doc, 1), "ip"), "192.168.1.2");
}

// A 2.2 MB document (10,000 clients) is stored by the receiver; its clients
// are part of the mesh, as this router's are.
TEST_F(CliMesh, ALargeStoredDocumentIsInTheMesh)
{
    store("big", kBig);
    const Result r = hgwlan({"mesh", "--json"});
    // The output runs to megabytes here, so the message of a failure is cut to its first 2000
    // characters.
    ASSERT_EQ(r.code, 0) << describe({"mesh", "--json"}, r).substr(0, 2000);
    EXPECT_EQ(r.err, "");
    const Json doc = one_document(r.out);
    // This router's two wired clients come first, so the agent's start at row 2 and, in the order
    // of its document, end at row 2 + 9999.
    ASSERT_EQ(cJSON_GetArraySize(rows_of(doc)), 2 + 10000);
    EXPECT_EQ(text_of(row(doc, 2), "agent"), "big");
    EXPECT_EQ(text_of(row(doc, 2 + 9999), "name"), "client-9999");
}

// Whether this process is root of the first user namespace, whose uid_map
// maps every uid: only there can a directory be given to another user.
bool real_root()
{
    if (geteuid() != 0)
        return false;
    const std::string map = read_file("/proc/self/uid_map");
    unsigned inner = 1, outer = 1, count = 0;
    // The map's line holds the first uid inside, the first uid outside and how many follow. The
    // first namespace has 0, 0 and 4294967295. Root of a container mapped as 0, 100000, 65536
    // fails the test on the outer uid.
    return sscanf(map.c_str(), "%u %u %u", &inner, &outer, &count) == 3 && inner == 0 &&
           outer == 0 && count == 4294967295u;
}

// The receiver stores nothing in a station info directory that is a link
// or another user's; the readers do not list what such a directory holds
// (an agent's file there is anyone's), but fail with one line.
TEST_F(CliMesh, ADirectoryTheReceiverRefusesIsReadByNoOne)
{
    struct Case {
        const char *what, *reason;
    };
    for (const Case c : {Case{"link", "a symbolic link"}, Case{"owner", "owned by another user"}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(kStaDir);
        // A neighbour of the station info directory in /var/tmp, because rename() works only
        // within one file system.
        const std::string real = "/var/tmp/elsewhere";
        fs::remove_all(real);
        fs::create_directories(real);
        // A good file with two clients: if a command did read through the directory, its output
        // would show them and the checks on stdout would fail.
        write_file(real + "/planted.info", kOkText + "\n");
        if (strcmp(c.what, "link") == 0) {
            ASSERT_EQ(symlink(real.c_str(), kStaDir.c_str()), 0);
        } else {
            if (!real_root()) {
                // The cleanup at the end of the loop is passed over by the continue, so the
                // directory is removed here. The link case has already run by then and needs no
                // special rights.
                fs::remove_all(real);
                std::printf("skipped the other owner's directory: giving it to nobody takes a "
                            "uid that this user namespace does not map (needs real root)\n");
                continue;
            }
            fs::rename(real, kStaDir);
            // Only the directory changes hands. The file in it keeps its owner, so the refusal has
            // to come from the directory's owner.
            ASSERT_EQ(chown(kStaDir.c_str(), 65534, 65534), 0);
        }
        const std::string line = "hgwlan: station info directory " + kStaDir + " refused: " +
                                 c.reason + "\n";
        // Only the first element spells out its type. The type of the whole list is deduced from
        // it, as the bare inner braces cannot supply one.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"agents"}, {"agents", "--json"}, {"agent", "planted"},
              {"mesh"}, {"mesh", "--json"}, {"mesh", "--dot"}}) {
            const Result r = hgwlan(args);
            EXPECT_EQ(r.code, 1) << describe(args, r);
            if (std::find(args.begin(), args.end(), "--json") != args.end())
                expect_failure_out(args, r, "station_info_dir_refused");
            else
                EXPECT_EQ(r.out, "") << describe(args, r);
            // The same line goes to stderr in all six forms. With --json the error is in the
            // document on stdout as well, while the other forms leave stdout empty.
            EXPECT_EQ(r.err, line) << describe(args, r);
        }
        fs::remove_all(kStaDir); // the link alone, or the directory
        // Needed after the link case, where removing the link leaves its target in place. In the
        // owner case the directory was renamed away and there is nothing left to remove.
        fs::remove_all(real);
    }
    fs::create_directories(kStaDir);
}

TEST_F(CliMesh, MissingDirectorySaysSoAndAnEmptyOneListsNothing)
{
    Result r = hgwlan({"agents"});
    EXPECT_EQ(r.code, 0) << describe({"agents"}, r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "hgwlan: no agents in /var/tmp/map_agent_sta_info\n");
    r = hgwlan({"agents", "--json"});
    EXPECT_EQ(r.code, 0);
    // Held in a variable because the rows point into it. A temporary would be freed at the end of
    // the statement and leave the pointer dangling.
    const Json listed = one_document(r.out);
    const cJSON *none = rows_of(listed);
    EXPECT_TRUE(cJSON_IsArray(none) && cJSON_GetArraySize(none) == 0) << r.out;

    // From here on the directory itself is gone, which is an error with exit code 1 for agents and
    // agent. The empty directory above was a note on stderr with exit code 0.
    fs::remove_all(kStaDir);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"agents"}, {"agents", "--json"}, {"agent", "office-ap"}}) {
        r = hgwlan(args);
        EXPECT_EQ(r.code, 1) << describe(args, r);
        if (args.back() == "--json") {
            const Json failed = one_document(r.out);
            EXPECT_EQ(text_of(cJSON_GetObjectItemCaseSensitive(failed.get(), "error"), "code"),
                      "no_station_info_dir");
        } else {
            EXPECT_EQ(r.out, "") << describe(args, r);
        }
        EXPECT_EQ(r.err, "hgwlan: no station info directory /var/tmp/map_agent_sta_info (the "
                         "controller creates it)\n")
            << describe(args, r);
    }
    // The mesh of a router that is no controller: its own clients, and a warning.
    r = hgwlan({"mesh", "--json"});
    EXPECT_EQ(r.code, 0) << describe({"mesh", "--json"}, r);
    // The temporary document lives until the whole statement ends, so counting its rows here is
    // fine where keeping a pointer to them would not be.
    EXPECT_EQ(cJSON_GetArraySize(rows_of(one_document(r.out))), 2) << r.out;
    EXPECT_EQ(r.err, "hgwlan: no station info directory /var/tmp/map_agent_sta_info: no agents\n");
}

// ------------------------------------------------------------ agent, mesh

TEST_F(CliMesh, AgentShowsItsClientsAndAMissingOneIsNothingToShow)
{
    store("office-ap", document("Office-AP", "192.168.1.2",
                                {client("printer", "192.168.1.30", "0A1B2C3D4E5F", "eth1", 90061,
                                        100, 1000),
                                 client("dock", "192.168.1.31", "0a-1b-2c-3d-4e-60", "eth2", 42)}));
    // Shows that one agent's bad file does not get in the way of another's view. It is asked for
    // by name further down, where it gives exit code 1.
    store("broken", "{");
    Result r = hgwlan({"agent", "office-ap"});
    ASSERT_EQ(r.code, 0) << describe({"agent", "office-ap"}, r);
    // The document has one MAC as bare digits in upper case and one with dashes, and both come out
    // in lower case with colons. TX and RX have different values, so swapped columns would show.
    EXPECT_EQ(r.out, "NAME     IP            MAC                IFACE    CONNECTED  TX RATE  RX RATE\n"
                     "printer  192.168.1.30  0a:1b:2c:3d:4e:5f  eth1   1d 01:01:01     1000      100\n"
                     "dock     192.168.1.31  0a:1b:2c:3d:4e:60  eth2      00:00:42     1000      100\n");
    r = hgwlan({"agent", "office-ap", "--seconds"});
    EXPECT_NE(r.out.find("  eth1       90061     1000"), std::string::npos) << r.out;

    r = hgwlan({"agent", "office-ap", "--json"});
    ASSERT_EQ(r.code, 0);
    const Json doc = one_document(r.out);
    ASSERT_EQ(cJSON_GetArraySize(rows_of(doc)), 2);
    const cJSON *p = row(doc, 0);
    // The full list of members in their order. It also gives the checks for false below their
    // meaning, since a missing member would read as false too.
    EXPECT_EQ(keys_of(p), (std::vector<std::string>{"local", "agent", "name", "name_source",
                                                    "host_name", "ip", "mac", "ifname",
                                                    "conn_time", "tx_rate", "rx_rate", "dup",
                                                    "stale"}));
    EXPECT_FALSE(flag_of(p, "local"));
    EXPECT_EQ(text_of(p, "agent"), "office-ap");
    // The agent itself beside its clients.
    EXPECT_EQ(text_of(cJSON_GetObjectItemCaseSensitive(doc.get(), "agent"), "state"), "ok");
    EXPECT_EQ(text_of(p, "mac"), "0a:1b:2c:3d:4e:5f");
    EXPECT_EQ(number_of(p, "conn_time"), 90061);
    EXPECT_EQ(number_of(p, "tx_rate"), 1000);
    EXPECT_EQ(number_of(p, "rx_rate"), 100);
    EXPECT_FALSE(flag_of(p, "dup"));

    // The exit codes differ by kind: 3 for an agent that is not there, a name with slashes
    // included, 1 for one whose file cannot be used, 2 for a wrong command line.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char *err;
    } cases[] = {
        {{"agent", "nobody"}, 3, "hgwlan: no agent 'nobody' in /var/tmp/map_agent_sta_info\n"},
        {{"agent", "../tmp/office-ap"}, 3, "hgwlan: no agent '../tmp/office-ap' in"},
        {{"agent", "broken"}, 1, "hgwlan: agent 'broken': not_json\n"},
        {{"agent"}, 2, "hgwlan: agent needs an agent NAME"},
        {{"agents", "x"}, 2, "hgwlan: agents: unexpected 'x'"},
        {{"agents", "--dot"}, 2, "hgwlan: agents: unknown option '--dot'"},
        {{"mesh", "--json", "--dot"}, 2, "hgwlan: mesh: --json and --dot exclude each other\n"},
    };
    for (const Case &c : cases) {
        r = hgwlan(c.args);
        EXPECT_EQ(r.code, c.code) << describe(c.args, r);
        EXPECT_EQ(r.out, "") << describe(c.args, r);
        // rfind with position 0 can match only at the start, so this is a prefix test. The
        // messages listed without a line break fix just the beginning of what is printed.
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << describe(c.args, r);
    }
}

TEST_F(CliMesh, MeshListsThisRouterThenEveryAgentAndMarksDuplicateMacs)
{
    // 02:..:01 is behind this router and office-ap; 02:..:0b behind both
    // agents; 02:..:0c twice behind garage-ap alone, which is no duplicate.
    store("office-ap", document("Office-AP", "192.168.1.2",
                                {client("nas-again", "192.168.1.10", "020000000001"),
                                 client("cam", "192.168.1.40", "02000000000B")}));
    store("garage-ap", document("Garage-AP", "192.168.1.3",
                                {client("cam", "192.168.1.40", "02:00:00:00:00:0b"),
                                 client("plug", "192.168.1.41", "02000000000C"),
                                 client("plug", "192.168.1.41", "02000000000c"),
                                 "{\"DevName\":\"odd\"}"}));
    store("broken", "not json");

    Result r = hgwlan({"mesh"});
    ASSERT_EQ(r.code, 0) << describe({"mesh"}, r);
    // The wireless phone is left out, which gives 2 + 4 + 2 = 8 clients. The last line counts MACs
    // and not rows: four rows say yes, but they share two MACs. A client with nothing but a name
    // still gets its row, with dashes.
    EXPECT_EQ(r.out,
              "AGENT          NAME       IP            MAC                IFACE  CONNECTED  TX RATE  RX RATE  DUP  STALE\n"
              "(this router)  nas        192.168.1.10  02:00:00:00:00:01  eth0    00:00:00        0        0  yes  -\n"
              "(this router)  tv         192.168.1.11  02:00:00:00:00:02  eth1    00:00:00        0        0  -    -\n"
              "garage-ap      cam        192.168.1.40  02:00:00:00:00:0b  eth0    00:01:00     1000      100  yes  -\n"
              "garage-ap      plug       192.168.1.41  02:00:00:00:00:0c  eth0    00:01:00     1000      100  -    -\n"
              "garage-ap      plug       192.168.1.41  02:00:00:00:00:0c  eth0    00:01:00     1000      100  -    -\n"
              "garage-ap      odd        -             -                  -              -        -        -  -    -\n"
              "office-ap      nas-again  192.168.1.10  02:00:00:00:00:01  eth0    00:01:00     1000      100  yes  -\n"
              "office-ap      cam        192.168.1.40  02:00:00:00:00:0b  eth0    00:01:00     1000      100  yes  -\n"
              "8 wired clients, 2 MACs behind more than one agent\n");
    // The broken file costs a warning but neither the exit code nor the rows of the others. With
    // --quiet, below, the warning is gone.
    EXPECT_EQ(r.err, "hgwlan: agent 'broken': not_json\n");

    r = hgwlan({"mesh", "--json", "--quiet"});
    ASSERT_EQ(r.code, 0) << describe({"mesh", "--json"}, r);
    EXPECT_EQ(r.err, "");
    const Json doc = one_document(r.out);
    ASSERT_EQ(cJSON_GetArraySize(rows_of(doc)), 8) << r.out;
    // A null agent stands for this router and a null mac for the client that has only a name. The
    // order is that of the table above.
    const struct {
        const char *agent, *mac;
        bool duplicate;
    } want[] = {{nullptr, "02:00:00:00:00:01", true}, {nullptr, "02:00:00:00:00:02", false},
                {"garage-ap", "02:00:00:00:00:0b", true},     {"garage-ap", "02:00:00:00:00:0c", false},
                {"garage-ap", "02:00:00:00:00:0c", false},    {"garage-ap", nullptr, false},
                {"office-ap", "02:00:00:00:00:01", true},     {"office-ap", "02:00:00:00:00:0b", true}};
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        const cJSON *c = row(doc, i);
        // This router's rows are local, with no agent.
        EXPECT_EQ(flag_of(c, "local"), want[i].agent == nullptr);
        if (want[i].agent == nullptr)
            EXPECT_TRUE(is_null(c, "agent"));
        else
            EXPECT_EQ(text_of(c, "agent"), want[i].agent);
        if (want[i].mac != nullptr)
            EXPECT_EQ(text_of(c, "mac"), want[i].mac);
        else
            EXPECT_TRUE(is_null(c, "mac") && is_null(c, "ip") && is_null(c, "conn_time"));
        EXPECT_EQ(flag_of(c, "dup"), want[i].duplicate);
    }
    // One agent's view marks the same duplicates as the whole mesh's.
    r = hgwlan({"agent", "office-ap", "--json"});
    // Its two clients are shared with different places, one with this router and one with
    // garage-ap. To mark both, the command has to look at the host table and at the other agents'
    // files even when asked about one agent.
    const Json one = one_document(r.out);
    ASSERT_EQ(cJSON_GetArraySize(rows_of(one)), 2);
    EXPECT_TRUE(flag_of(row(one, 0), "dup"));
    EXPECT_TRUE(flag_of(row(one, 1), "dup"));
}

// The mesh for scripts: --tsv gives the same rows tab-separated, -H drops
// the title line and the count below the rows; no rows, nothing but a note.
TEST_F(CliMesh, MeshAndAgentsForScripts)
{
    store("office-ap", document("Office-AP", "192.168.1.2",
                                {client("nas-again", "192.168.1.10", "020000000001", "eth2", 90061)}));
    // The expected text is compared as a prefix. The agents case needs that, since the age that
    // follows changes with the clock. It also shows that an option may stand before the command.
    const struct {
        std::vector<std::string> args;
        const char *out;
    } cases[] = {
        {{"mesh", "--tsv"},
         "AGENT\tNAME\tIP\tMAC\tIFACE\tCONNECTED\tTX RATE\tRX RATE\tDUP\tSTALE\n"
         "(this router)\tnas\t192.168.1.10\t02:00:00:00:00:01\teth0\t00:00:00\t0\t0\tyes\t-\n"
         "(this router)\ttv\t192.168.1.11\t02:00:00:00:00:02\teth1\t00:00:00\t0\t0\t-\t-\n"
         "office-ap\tnas-again\t192.168.1.10\t02:00:00:00:00:01\teth2\t1d 01:01:01\t1000\t100\tyes\t-\n"},
        {{"mesh", "-H", "--seconds"},
         "(this router)  nas        192.168.1.10  02:00:00:00:00:01  eth0      0     0    0  yes  -\n"
         "(this router)  tv         192.168.1.11  02:00:00:00:00:02  eth1      0     0    0  -    -\n"
         "office-ap      nas-again  192.168.1.10  02:00:00:00:00:01  eth2  90061  1000  100  yes  -\n"},
        {{"agent", "office-ap", "--tsv", "-H"},
         "nas-again\t192.168.1.10\t02:00:00:00:00:01\teth2\t1d 01:01:01\t1000\t100\n"},
        {{"--tsv", "agents", "--no-header"}, "office-ap\tOffice-AP\t192.168.1.2\t1\t"},
    };
    for (const auto &c : cases) {
        const Result r = hgwlan(c.args);
        EXPECT_EQ(r.code, 0) << describe(c.args, r);
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << describe(c.args, r);
        EXPECT_EQ(r.err, "") << describe(c.args, r);
    }
    const Result agents = hgwlan({"agents", "--tsv", "-H"});
    // One line break means one row: neither a title line nor a line below it.
    EXPECT_EQ(std::count(agents.out.begin(), agents.out.end(), '\n'), 1) << agents.out;
    EXPECT_EQ(agents.out.substr(agents.out.size() - 4), "\tok\n") << agents.out;

    // No wired client anywhere: a note, not a table.
    store("office-ap", document("Office-AP", "192.168.1.2", {}));
    // Leaves just a wireless host on this router, and the file of office-ap was rewritten without
    // clients, so neither source has a row to offer.
    write_host_table({make_host("02:00:00:00:00:03", "192.168.1.20", "phone", false, 0, "wl0")});
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"mesh"}, {"mesh", "--tsv"}, {"agent", "office-ap", "-H"}}) {
        const Result r = hgwlan(args);
        EXPECT_EQ(r.code, 0) << describe(args, r);
        EXPECT_EQ(r.out, "") << describe(args, r);
        // The first argument is the command, and the wording of the note depends on it.
        EXPECT_EQ(r.err, args[0] == "mesh" ? "hgwlan: no wired clients in the mesh\n"
                                           : "hgwlan: no wired clients behind this agent\n")
            << describe(args, r);
    }
}

// The library's store rewrites both agents' files without pause while
// agents and mesh read them: each read sees one whole document, never the
// emptied file or a cut text.
TEST_F(CliMesh, FilesRewrittenWhileTheyAreReadAreNeverSeenHalfWritten)
{
    // Large enough that one store takes many writes' worth of time.
    std::vector<std::string> many;
    for (int i = 0; i < 3000; i++) {
        char mac[24]; // room for any int, as -Wformat-truncation asks
        snprintf(mac, sizeof mac, "0200%08X", i);
        many.push_back(client("client-" + std::to_string(i), "10.0.0.1", mac));
    }
    const std::string small = document("AP", "192.168.1.2", {client("one", "10.0.0.2", "020000FFFFFF")});
    const std::string big = document("AP", "192.168.1.2", many);
    ASSERT_LT(big.size(), 1024u * 1024);
    store("alpha", small);
    store("beta", big);
    Child writer = Child::spawn([&] {
        for (unsigned i = 0;; i++) {
            for (const char *agent : {"alpha", "beta"}) {
                const std::string &text = (i % 2 == 0) == (agent[0] == 'a') ? big : small;
                map_write_sta_info_to_file(sta_info_path(agent).c_str(), text.c_str());
            }
        }
        return 0;
    });
    for (int round = 0; round < 15; round++) {
        SCOPED_TRACE(round);
        Result r = hgwlan({"agents", "--json"});
        ASSERT_EQ(r.code, 0) << describe({"agents", "--json"}, r);
        Json doc = one_document(r.out);
        ASSERT_EQ(cJSON_GetArraySize(rows_of(doc)), 2) << r.out;
        for (const cJSON *a = rows_of(doc)->child; a != nullptr; a = a->next) {
            EXPECT_EQ(text_of(a, "state"), "ok") << r.out;
            const double n = number_of(a, "clients");
            EXPECT_TRUE(n == 1 || n == 3000) << r.out;
        }
        r = hgwlan({"mesh", "--json"});
        ASSERT_EQ(r.code, 0) << describe({"mesh", "--json"}, r).substr(0, 2000);
        EXPECT_EQ(r.err, "") << r.err;
        doc = one_document(r.out);
        int alpha = 0, beta = 0;
        for (const cJSON *c = rows_of(doc)->child; c != nullptr; c = c->next) {
            const std::string agent = text_of(c, "agent");
            alpha += agent == "alpha";
            beta += agent == "beta";
        }
        EXPECT_TRUE(alpha == 1 || alpha == 3000) << alpha;
        EXPECT_TRUE(beta == 1 || beta == 3000) << beta;
    }
}

// ------------------------------------------------------------ --dot

// The run of dot on the text: its exit code, and the SVG it wrote.
int run_dot(const std::string &text, std::string &svg)
{
    const std::string in = temp_path("mesh.dot"), out = temp_path("mesh.svg");
    write_file(in, text);
    Child dot = Child::spawn([&] {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        // execlp returns only when it fails, for instance when dot is not installed. The 127 is
        // then the exit code the caller sees, and its check for 0 fails.
        execlp("dot", "dot", "-Tsvg", "-o", out.c_str(), in.c_str(), static_cast<char *>(nullptr));
        return 127;
    });
    const int code = dot.wait();
    // Without an output file the text is empty, so the search for the svg tag fails rather than
    // the reading.
    svg = hgw::test::file_exists(out) ? read_file(out) : "";
    hgw::test::remove_file(in);
    hgw::test::remove_file(out);
    return code;
}

TEST_F(CliMesh, DotOutputIsAGraphThatDotDraws)
{
    // Names that a graph's quoting must survive, and a file that is no document.
    store("office \"ap\"", document("Office\\\\AP \\\"1\\\"", "192.168.1.2",
                                    {client("nas-again", "192.168.1.10", "020000000001"),
                                     client("back\\\\slash \\\"q\\\" \\n", "192.168.1.40",
                                            "02000000000B"),
                                     client("\xff\xfe bad utf-8", "192.168.1.41", "not a mac")}));
    // Sorts before the office agent, so the empty one is node a0 and the office one a1 in the
    // edges checked below.
    store("empty-ap", "");
    const Result r = hgwlan({"mesh", "--dot"});
    ASSERT_EQ(r.code, 0) << describe({"mesh", "--dot"}, r);
    EXPECT_EQ(r.out.rfind("digraph mesh {\n", 0), 0u) << r.out;
    std::string svg;
    ASSERT_EQ(run_dot(r.out, svg), 0) << "dot refused:\n" << r.out;
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    // These are the labels as the SVG writes them, with quotes and hyphens as character
    // references. The line break in a client's name has become a question mark, and each of the
    // two invalid bytes a replacement character.
    for (const char *label : {"(this router)", "nas", "tv", "office &quot;ap&quot;", "empty&#45;ap",
                              ">empty<", "Office\\AP &quot;1&quot;", "back\\slash &quot;q&quot; ?",
                              "\xEF\xBF\xBD\xEF\xBF\xBD bad utf&#45;8", "not a mac"})
        EXPECT_NE(svg.find(label), std::string::npos) << label << "\n" << svg;
    // The MAC behind this router and the office AP is one node with an edge
    // from each, labelled as this router's row says, once; node names are
    // made by the command (agents in name order), never taken from the data.
    const std::string nas = "c0";
    EXPECT_NE(r.out.find("  router -> " + nas + ";\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  a1 -> " + nas + ";\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  a1 [label=\"office \\\"ap\\\"\\n"), std::string::npos) << r.out;
    // The agent calls the same MAC nas-again, but the node has to carry this router's name for it,
    // nas, and its interface.
    const std::string label = "  " + nas + " [label=\"nas\\n192.168.1.10\\n02:00:00:00:00:01\\neth0\", color=red];\n";
    const size_t first = r.out.find("  " + nas + " [label=");
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(first, label.size()), label) << r.out;
    // Looks on from just after the first definition: a second one for the same node would mean
    // that the agent's row declared it again.
    EXPECT_EQ(r.out.find("  " + nas + " [label=", first + 1), std::string::npos) << r.out;
}

// An agent's name comes from the network: one that reads as this router's
// marker (blanks around it, any ASCII case) never makes its rows this
// router's, in the table, the JSON, the graph or 'agent NAME'.
TEST_F(CliMesh, AnAgentNamedLikeThisRouterNeverPassesForIt)
{
    // Replaces the fixture's table with a single host, so the mesh has exactly two rows and the
    // graph's clients are c0, this router's, and c1, the agent's.
    hgw::test::write_host_table(
        {hgw::test::make_host("02:00:00:00:00:01", "192.168.1.10", "nas", true, 1, "eth0")});
    const char *names[] = {"(this router)", " (This Router)", "(THIS ROUTER)\t"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        // Starts afresh for each name, as the file of the name before would be a second agent.
        fs::remove_all(kStaDir);
        fs::create_directories(kStaDir);
        store(name, document("Fake", "192.168.1.9", {client("planted", "192.168.1.66", "02000000006a")}));

        Result r = hgwlan({"mesh"});
        ASSERT_EQ(r.code, 0) << describe({"mesh"}, r);
        // Only this router's own row reads "(this router)"; the agent's is quoted.
        EXPECT_EQ(r.out.find("\n(this router) "), r.out.find("\n")) << r.out;
        // The search starts after the line break that ends the title line. It therefore passes
        // over this router's own row, which the check before it placed right there, and finds only
        // a further one.
        EXPECT_EQ(r.out.find("\n(this router)", r.out.find("\n") + 1), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n'"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("is named like this router's own rows"), std::string::npos) << r.err;

        r = hgwlan({"mesh", "--json"});
        Json doc = one_document(r.out);
        ASSERT_EQ(cJSON_GetArraySize(rows_of(doc)), 2) << r.out;
        EXPECT_TRUE(flag_of(row(doc, 0), "local"));
        EXPECT_TRUE(is_null(row(doc, 0), "agent"));
        EXPECT_FALSE(flag_of(row(doc, 1), "local"));
        // The JSON gives the name as it is, blanks and tab included. It needs no quoting there,
        // because "local" already tells the two kinds of row apart.
        EXPECT_EQ(text_of(row(doc, 1), "agent"), name);
        EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(doc.get(), "warnings")), 1);

        // The name is passed with its blanks and its case unchanged and must find the agent's own
        // file, whose single client is the planted one.
        r = hgwlan({"agent", name, "--json"});
        ASSERT_EQ(r.code, 0) << describe({"agent", name}, r);
        doc = one_document(r.out);
        ASSERT_EQ(cJSON_GetArraySize(rows_of(doc)), 1) << r.out;
        EXPECT_EQ(text_of(row(doc, 0), "mac"), "02:00:00:00:00:6a");

        r = hgwlan({"mesh", "--dot"});
        // The router node is declared once, by the command, and draws no edge
        // to itself; the agent is a node of its own.
        EXPECT_EQ(r.out.find("  router ["), r.out.rfind("  router [")) << r.out;
        EXPECT_EQ(r.out.find("router -> router"), std::string::npos) << r.out;
        // The agent has its own node, a0, and its client hangs on that one, while the host of this
        // router hangs on the router node.
        EXPECT_NE(r.out.find("  a0 -> c1;"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  router -> c0;"), std::string::npos) << r.out;
    }
}

} // namespace
