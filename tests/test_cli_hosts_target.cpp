// SPDX-License-Identifier: MIT
// hgwlan hosts where the kernel refuses neighbour requests, as qemu-user
// does for the router's build (it translates link messages only, and
// answers a neighbour dump with EOPNOTSUPP): every host is listed from the
// table and the leases with its presence unknown (no_kernel_data), and the
// command says why in exactly one warning line, never with a guess. Runs
// where the refusal is seen (scripts/test --target mips); elsewhere, where
// the kernel answers, it is skipped.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "support/cli_run.h"
#include "support/dhcp_server.h"
#include "support/fixtures.h"
#include "support/netns.h"

using hgw::test::cli::describe;
using hgw::test::cli::hgwlan;
using hgw::test::cli::Result;

namespace {

// A bridge whose port the table names, so that the LAN is found by its
// links and only the neighbour and bridge tables stay unread. The links
// stay down: nothing is sent.
const char *const kSetup[] = {
    "ip link add br-lan type bridge",
    "ip link add eth0 type veth peer name eth0-c",
    "ip link set eth0 master br-lan",
};

// The errno of a neighbour dump request, by a socket of our own (not the
// command's reader): 0 when the kernel takes it.
int neighbour_request_error()
{
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return errno;
    struct {
        nlmsghdr header;
        ndmsg body;
    } request = {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.ndm_family = AF_UNSPEC;
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    int error = 0;
    if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr *>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request))
        error = errno;
    close(fd);
    return error;
}

// Why the refused case cannot be shown here; empty when it can.
std::string refusal_missing;

class RefusedKernel : public testing::Environment {
public:
    void SetUp() override
    {
        refusal_missing = hgw::test::own_network_namespace();
        if (!refusal_missing.empty())
            return;
        for (const char *command : kSetup) {
            const std::string quiet = std::string(command) + " >/dev/null 2>&1";
            if (system(quiet.c_str()) != 0) {
                refusal_missing = std::string(command) + " failed (is iproute2 installed?)";
                return;
            }
        }
        const int error = neighbour_request_error();
        if (error != EOPNOTSUPP)
            refusal_missing = error == 0 ? "the kernel answers neighbour requests here (the "
                                           "refusal is qemu-user's, scripts/test --target mips)"
                                         : std::string("neighbour requests fail with ") +
                                               strerror(error) + ", not EOPNOTSUPP";
    }
};

const testing::Environment *const kRefusedKernel =
    testing::AddGlobalTestEnvironment(new RefusedKernel);

struct Case {
    const char *name;
    std::vector<std::string> args;
    bool json;
};

// gtest would print a case byte by byte, padding included (which valgrind
// reports as uninitialised): its name says it all.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

const Case kCases[] = {
    {"text", {"hosts"}, false},
    {"json", {"hosts", "--json"}, true},
    {"json_away_after", {"hosts", "--json", "--away-after", "60"}, true},
    {"json_lan_named", {"hosts", "--json", "--lan", "br-lan"}, true},
};

// Two hosts of the table (one wired on the bridge's port, one on Wi-Fi)
// and a client known only by its lease.
class HostsWithoutKernel : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (!refusal_missing.empty())
            GTEST_SKIP() << refusal_missing;
        hgw::test::clear_dhcp_files();
        hgw::test::write_host_table(
            {hgw::test::make_host("02:00:00:00:00:01", "192.168.1.10", "nas", true, 1, "eth0"),
             hgw::test::make_host("02:00:00:00:00:02", "192.168.1.20", "phone", false, 0, "wl0")});
        server_.emplace(hgw::test::serve_leases(
            {hgw::test::make_lease("02:00:00:00:00:01", "192.168.1.10", 3600, "nas"),
             hgw::test::make_lease("02:00:00:00:00:09", "192.168.1.30", 3600, "laptop")}));
    }
    void TearDown() override
    {
        if (server_.has_value())
            hgw::test::stop_dhcp_server(*server_);
        hgw::test::clear_dhcp_files();
        hgw::test::remove_file("/var/lannetinfo");
    }
    std::optional<hgw::test::Child> server_;
};

// Lines of a text, each ending in a newline.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    if (at < text.size())
        lines.push_back(text.substr(at));
    return lines;
}

TEST_P(HostsWithoutKernel, EveryHostUnknownWithOneWarning)
{
    const Case &c = GetParam();
    const Result r = hgwlan(c.args);
    const std::string what = describe(c.args, r);
    ASSERT_EQ(r.code, 0) << what;
    const std::vector<std::string> warnings = lines_of(r.err);
    ASSERT_EQ(warnings.size(), 1u) << what;
    // It says why: the refusal's own errno.
    EXPECT_NE(warnings[0].find(strerror(EOPNOTSUPP)), std::string::npos) << what;

    if (!c.json) {
        // The header, one row per host, each with ACTIVE "-", and the
        // summary that says the presence is unknown.
        const std::vector<std::string> rows = lines_of(r.out);
        ASSERT_EQ(rows.size(), 5u) << what;
        EXPECT_EQ(rows[4], "3 hosts, presence unknown") << what;
        const size_t column = rows[0].find("ACTIVE");
        ASSERT_NE(column, std::string::npos) << what;
        for (size_t i = 1; i < 4; i++) {
            ASSERT_GT(rows[i].size(), column) << what;
            EXPECT_EQ(rows[i].compare(column, 2, "- "), 0) << "row " << i << "\n" << what;
        }
        return;
    }
    const hgw::test::cli::Json doc = hgw::test::cli::one_document(r.out);
    ASSERT_NE(doc, nullptr) << what;
    const cJSON *hosts = hgw::test::cli::array_of(doc.get(), "hosts");
    ASSERT_NE(hosts, nullptr) << what;
    std::vector<std::string> macs;
    const cJSON *h;
    cJSON_ArrayForEach(h, hosts)
    {
        macs.push_back(hgw::test::cli::text_of(h, "mac"));
        EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(h, "active"))) << what;
        EXPECT_EQ(hgw::test::cli::text_of(h, "active_reason"), "no_kernel_data") << what;
        EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(h, "ipv6")), 0) << what;
        EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(h, "bridge_port"))) << what;
    }
    // Table order, then the client of the lease alone.
    EXPECT_EQ(macs, (std::vector<std::string>{"02:00:00:00:00:01", "02:00:00:00:00:02",
                                              "02:00:00:00:00:09"}))
        << what;
    // The envelope carries the same one warning as standard error.
    const cJSON *listed = hgw::test::cli::array_of(doc.get(), "warnings");
    ASSERT_NE(listed, nullptr) << what;
    ASSERT_EQ(cJSON_GetArraySize(listed), 1) << what;
    const cJSON *first = cJSON_GetArrayItem(listed, 0);
    ASSERT_TRUE(cJSON_IsString(first)) << what;
    EXPECT_NE(warnings[0].find(first->valuestring), std::string::npos) << what;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostsWithoutKernel, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

} // namespace
