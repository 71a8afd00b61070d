// SPDX-License-Identifier: MIT
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace hgwmqtt {
namespace {

// Turns the command line into an Options. getopt_long returns one of these values for a long
// option, and the switch in parse_options() checks the text and stores it, or stops at the first
// bad one with a reason in error. Rules that span several options wait until the whole line is
// read. The values start at 256, above the character codes, so none can be mistaken for 'q', 'v',
// 'h' or getopt's own ':' and '?'.
enum : int {
    kOptHost = 256,
    kOptPort,
    kOptTlsCa,
    kOptTlsCert,
    kOptTlsKey,
    kOptUsername,
    kOptPasswordFile,
    kOptPassword,
    kOptClientId,
    kOptRouterId,
    kOptPrefix,
    kOptKeepalive,
    kOptDiscoveryPrefix,
    kOptNoDiscovery,
    kOptForgetAfter,
    kOptMesh,
    kOptAwayAfter,
    kOptLan,
    kOptLeases,
    kOptStaleAfter,
    kOptVersion,
};

// The flag pointers are null, so getopt_long returns the last field itself; the long forms of -q,
// -v and -h thus share the short option's case. A new option needs an entry here, a case in
// parse_options() and a line in kUsage. The all-zero entry ends the search and must stay last.
const option kLongOptions[] = {
    {"host", required_argument, nullptr, kOptHost},
    {"port", required_argument, nullptr, kOptPort},
    {"tls-ca", required_argument, nullptr, kOptTlsCa},
    {"tls-cert", required_argument, nullptr, kOptTlsCert},
    {"tls-key", required_argument, nullptr, kOptTlsKey},
    {"username", required_argument, nullptr, kOptUsername},
    {"password-file", required_argument, nullptr, kOptPasswordFile},
    // Only to say why it is refused.
    {"password", optional_argument, nullptr, kOptPassword},
    {"client-id", required_argument, nullptr, kOptClientId},
    {"router-id", required_argument, nullptr, kOptRouterId},
    {"prefix", required_argument, nullptr, kOptPrefix},
    {"keepalive", required_argument, nullptr, kOptKeepalive},
    {"discovery-prefix", required_argument, nullptr, kOptDiscoveryPrefix},
    {"no-discovery", no_argument, nullptr, kOptNoDiscovery},
    {"forget-after", required_argument, nullptr, kOptForgetAfter},
    {"mesh", no_argument, nullptr, kOptMesh},
    {"away-after", required_argument, nullptr, kOptAwayAfter},
    {"lan", required_argument, nullptr, kOptLan},
    {"leases", no_argument, nullptr, kOptLeases},
    {"stale-after", required_argument, nullptr, kOptStaleAfter},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};

const char kUsage[] =
    "usage: hgwlan-mqtt [OPTION...]\n"
    "Publishes the router's LAN hosts to an MQTT broker, with Home Assistant's\n"
    "discovery, until SIGTERM or SIGINT.\n"
    "\n"
    "The broker:\n"
    "  --host HOST              the broker (default localhost)\n"
    "  --port PORT              its port (default 1883, 8883 with --tls-ca)\n"
    "  --tls-ca FILE            TLS, trusting the CAs of FILE\n"
    "  --tls-cert FILE          with --tls-key: a client certificate\n"
    "  --tls-key FILE           the client certificate's key\n"
    "  --username NAME          log in as NAME\n"
    "  --password-file FILE     the password on FILE's first line\n"
    "                           (or HGWLAN_MQTT_PASSWORD; never an argument)\n"
    "  --client-id ID           the MQTT client id (default hgwlan-ROUTER-ID)\n"
    "  --keepalive SECONDS      the MQTT keepalive, 5 to 65535 (default 60)\n"
    "What is published:\n"
    "  --router-id ID           [a-z0-9_-]; default the host name reduced to those,\n"
    "                           else br-lan's MAC as 12 hex digits\n"
    "  --prefix PREFIX          topics under PREFIX (default hgwlan/ROUTER-ID)\n"
    "  --discovery-prefix P     Home Assistant's discovery prefix (default homeassistant)\n"
    "  --no-discovery           no discovery configs\n"
    "  --forget-after SECONDS   clear a host's retained messages and its discovery\n"
    "                           config once it has been gone that long (default never)\n"
    "  --mesh                   also the wired clients behind the mesh's agents\n"
    "The host view, as hgwlan watch takes it:\n"
    "  --away-after SECONDS     no frame for that long: away (default 180)\n"
    "  --lan IFNAME             a LAN interface (repeatable; replaces the default set)\n"
    "  --leases                 read the DHCP server's leases too\n"
    "  --stale-after SECONDS    an agent whose file is older is stale (default 180)\n"
    "  -q, --quiet              no warnings\n"
    "  -v, --verbose            libmosquitto's own log lines too\n"
    "  -h, --help               this help\n"
    "      --version            the version\n"
    "Exit: 0 stopped by a signal, 1 the broker refused us at the first connection\n"
    "(login, certificate) or a file could not be read, 2 usage error.\n";

// Reads a whole decimal number from min to max; despite the name it serves --port as well. out is
// written only on success, so a caller may pass an option's field directly and keep its default on
// a refusal.
bool seconds_value(const char *text, uint32_t min, uint32_t max, uint32_t &out)
{
    // strtoull would skip leading blanks and take a sign, turning "-1" into a huge number. Asking
    // for a digit first refuses those and the empty string.
    if (text[0] < '0' || text[0] > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = strtoull(text, &end, 10);
    // The number must reach the end of the text, so "60s" is refused, and errno catches one too
    // big for unsigned long long. The range is checked in the wide type: 4294967296 fails here,
    // where the cast below would have made it 0.
    if (*end != '\0' || errno != 0 || n < min || n > max)
        return false;
    out = static_cast<uint32_t>(n);
    return true;
}

// Printable ASCII without spaces: what a client id, user name or host may
// hold here.
bool plain_text(const char *text, size_t max)
{
    const size_t n = strlen(text);
    if (n == 0 || n > max)
        return false;
    for (size_t i = 0; i < n; i++)
        if (text[i] < 0x21 || text[i] > 0x7e)
            return false;
    return true;
}

// Sets the text and kUsage together. format takes exactly one %s; a message with nothing to insert
// is passed as what, with "%s" as the format.
Parsed usage(Text &error, const char *format, const char *what)
{
    error.clear();
    error.appendf(format, what);
    return Parsed::kUsage;
}

// The first line of the file, without its line break.
bool read_password(const char *path, Text &password, Text &error)
{
    hgw::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    Text content;
    if (!fd || !content.append_from(fd.get(), 4096)) {
        error.clear();
        error.appendf("cannot read the password file %s: %s", path, strerror(errno));
        return false;
    }
    const char *text = content.c_str();
    // Stops at the first CR or LF, so "abc" followed by a CR LF pair gives the three bytes "abc".
    // A file without a line break works too.
    size_t n = strcspn(text, "\r\n");
    if (n > 1024 || memchr(text, '\0', n) != nullptr || content.size() > 4096) {
        error.clear();
        error.appendf("the password file %s holds no password line", path);
        return false;
    }
    password.clear();
    password.append(text, n);
    return true;
}

} // namespace

bool valid_topic_prefix(const char *text)
{
    const size_t n = strlen(text);
    // A leading '$' is the broker's own space ($SYS): not ours to publish in.
    if (n == 0 || n > kMaxPrefixBytes || text[0] == '/' || text[0] == '$' || text[n - 1] == '/')
        return false;
    for (size_t i = 0; i < n; i++) {
        const char c = text[i];
        if (c < 0x21 || c > 0x7e || c == '+' || c == '#')
            return false;
        // Reading text[i + 1] stays inside the string: at the last byte it is the terminating NUL.
        // "a//b" is refused at its first slash.
        if (c == '/' && text[i + 1] == '/')
            return false;
    }
    return true;
}

// The set leaves out '/', '+' and '#', so a valid id is one topic level and never a wildcard.
// Upper case is refused, not lowered: "Router1" fails.
bool valid_router_id(const char *text)
{
    const size_t n = strlen(text);
    if (n == 0 || n > 64)
        return false;
    for (size_t i = 0; i < n; i++) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

const char *usage_text()
{
    return kUsage;
}

// Only the two text defaults are set here; the others come from the initialisers of Options, and
// --lan adds to what o.lan already holds, so o has to arrive freshly made. When the result is not
// kRun, o may be partly filled.
Parsed parse_options(int argc, char **argv, const char *env_password, Options &o, Text &error)
{
    o.host = Text("localhost");
    o.discovery_prefix = Text("homeassistant");
    // Kept as a pointer into argv and read after the loop, so that --help or a bad option does not
    // open the file. With --password-file given twice, the last one counts.
    const char *password_file = nullptr;
    bool tls_option = false;
    const char *tls_option_name = nullptr;
    optind = 0;   // GNU: start over (the unit tests parse many command lines)
    opterr = 0;
    int c;
    // The leading ':' makes getopt return ':' for a missing value and '?' for an unknown option,
    // which is how the two get different messages.
    while ((c = getopt_long(argc, argv, ":qvh", kLongOptions, nullptr)) != -1) {
        uint32_t n = 0;
        switch (c) {
        case kOptHost:
            if (!plain_text(optarg, 253))
                return usage(error, "--host wants a host name or address, not '%s'", optarg);
            o.host = Text(optarg);
            break;
        case kOptPort:
            // 0 is refused since o.port == 0 means that none was given: effective_port() then
            // picks 1883, or 8883 with --tls-ca.
            if (!seconds_value(optarg, 1, 65535, n))
                return usage(error, "--port wants a port number from 1 to 65535, not '%s'", optarg);
            o.port = n;
            break;
        case kOptTlsCa:
        case kOptTlsCert:
        case kOptTlsKey:
            tls_option = true;
            tls_option_name = c == kOptTlsCa ? "--tls-ca" : c == kOptTlsCert ? "--tls-cert" : "--tls-key";
            (c == kOptTlsCa ? o.tls_ca : c == kOptTlsCert ? o.tls_cert : o.tls_key) = Text(optarg);
            if (optarg[0] == '\0')
                return usage(error, "%s wants a file", tls_option_name);
            break;
        case kOptUsername:
            if (!plain_text(optarg, 256))
                return usage(error, "--username wants a name of printable characters, not '%s'", optarg);
            o.username = Text(optarg);
            break;
        case kOptPasswordFile:
            password_file = optarg;
            break;
        case kOptPassword:
            return usage(error, "%s",
                         "a password is never taken from the command line (other users can read "
                         "it there): use --password-file FILE or HGWLAN_MQTT_PASSWORD");
        case kOptClientId:
            if (!plain_text(optarg, 128))
                return usage(error, "--client-id wants 1 to 128 printable characters, not '%s'", optarg);
            o.client_id = Text(optarg);
            break;
        case kOptRouterId:
            if (!valid_router_id(optarg))
                return usage(error, "--router-id wants 1 to 64 of [a-z0-9_-], not '%s'", optarg);
            o.router_id = Text(optarg);
            break;
        case kOptPrefix:
        case kOptDiscoveryPrefix:
            if (!valid_topic_prefix(optarg))
                return usage(error,
                             "%s wants topic levels of printable characters, without +, #, "
                             "an empty level or a leading $",
                             c == kOptPrefix ? "--prefix" : "--discovery-prefix");
            (c == kOptPrefix ? o.prefix : o.discovery_prefix) = Text(optarg);
            break;
        case kOptKeepalive:
            if (!seconds_value(optarg, 5, 65535, n))
                return usage(error, "--keepalive wants seconds from 5 to 65535, not '%s'", optarg);
            o.keepalive = n;
            break;
        case kOptNoDiscovery:
            o.discovery = false;
            break;
        case kOptForgetAfter:
            // 0 is refused because it stands for never in o.forget_after.
            if (!seconds_value(optarg, 1, 0xffffffffu, o.forget_after))
                return usage(error, "--forget-after wants a positive whole number of seconds, not '%s'", optarg);
            break;
        case kOptMesh:
            o.mesh = true;
            break;
        case kOptAwayAfter:
            if (!seconds_value(optarg, 1, 0xffffffffu, o.away_after))
                return usage(error, "--away-after wants a positive whole number of seconds, not '%s'", optarg);
            break;
        case kOptStaleAfter:
            if (!seconds_value(optarg, 0, 0xffffffffu, o.stale_after))
                return usage(error, "--stale-after wants a whole number of seconds, not '%s'", optarg);
            break;
        case kOptLan: {
            // The field has 16 bytes and the last is for the NUL, so a length of 15 passes and 16
            // does not. The zeroed struct below supplies that NUL. '/' needs its own test, as
            // plain_text() lets it through.
            const size_t len = strlen(optarg);
            if (len == 0 || len >= sizeof(InterfaceName::name) || strchr(optarg, '/') != nullptr ||
                !plain_text(optarg, sizeof(InterfaceName::name) - 1))
                return usage(error, "--lan wants an interface name, not '%s'", optarg);
            if (o.lan.size() == kMaxLanInterfaces)
                return usage(error, "%s", "--lan is taken at most 32 times");
            InterfaceName name = {};
            memcpy(name.name, optarg, len);
            o.lan.push(name);
            break;
        }
        case kOptLeases:
            o.leases = true;
            break;
        case 'q':
            o.quiet = true;
            break;
        case 'v':
            o.verbose = true;
            break;
        case 'h':
            // Ends the parsing at once: "--help --port 0" gives the help, while "--port 0 --help"
            // fails on the port first.
            return Parsed::kHelp;
        case kOptVersion:
            return Parsed::kVersion;
        case ':':
            return usage(error, "%s wants a value", argv[optind - 1]);
        default:
            return usage(error, "unknown option '%s'", argv[optind - 1]);
        }
    }
    // GNU getopt_long normally moves operands behind the options, so they are found from optind
    // on, wherever they stood on the line.
    if (optind < argc)
        return usage(error, "no operands are taken, not '%s'", argv[optind]);
    if (tls_option && !kHaveTls)
        return usage(error,
                     "%s: this build of hgwlan-mqtt has no TLS (its libmosquitto was built without "
                     "it); use a broker on a trusted network or a TLS tunnel",
                     tls_option_name);
    // The session turns TLS on only when tls_ca is set, so a certificate alone would go unused and
    // the connection would be plain.
    if (tls_option && o.tls_ca.empty())
        return usage(error, "%s", "--tls-cert and --tls-key need --tls-ca");
    if (o.tls_cert.empty() != o.tls_key.empty())
        return usage(error, "%s", "--tls-cert and --tls-key go together");
    // The file wins over the environment. When no password can be had from it, the result is
    // kFailed, with no falling back to env_password.
    if (password_file != nullptr) {
        if (!read_password(password_file, o.password, error))
            return Parsed::kFailed;
        o.have_password = true;
    } else if (env_password != nullptr) {
        o.password = Text(env_password);
        o.have_password = true;
    }
    // Session::open() hands the password over together with the user name and skips both when the
    // name is empty. An env_password counts here just as a file's does.
    if (o.have_password && o.username.empty())
        return usage(error, "%s", "a password needs --username");
    return Parsed::kRun;
}

} // namespace hgwmqtt
