#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <resolv.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_check.h"
#include "machine.h"
#include "records.h"
#include "routes.h"
#include "teralune.h"

namespace {

// The record's lists, one item a line: "ipv4 192.0.2.1 eth0 100",
// "ns 192.0.2.53", "search example.com", then "source FILE".
std::string render(const tl_routes_dns_info& r) {
    std::string out;
    for (int i = 0; i < r.gateway_count; i++)
        out += std::string(r.gateways[i].family) + " " + r.gateways[i].address + " " + r.gateways[i].interface + " " +
               std::to_string(r.gateways[i].metric) + "\n";
    for (int i = 0; i < r.dns_server_count; i++)
        out += std::string("ns ") + r.dns_servers[i].address + "\n";
    for (int i = 0; i < r.search_domain_count; i++)
        out += std::string("search ") + r.search_domains[i].name + "\n";
    return out;
}

// Runs parse over text through a line buffer of the given size.
template <typename Parse>
void over_text(const std::string& text, Parse parse, size_t capacity = 2048) {
    std::vector<char> buf(capacity);
    tl_lines lines;
    tl_lines_from_text(&lines, text.c_str(), buf.data(), buf.size());
    parse(&lines);
}

// A preset record, on the heap: it is larger than a test's stack should
// carry.
std::unique_ptr<tl_routes_dns_info> fresh() {
    return std::make_unique<tl_routes_dns_info>();
}

std::string gateways(const std::string& v4, const std::string& v6) {
    auto owned = fresh();
    tl_routes_dns_info* r = owned.get();
    over_text(v4, [r](tl_lines* l) { tl_parse_ipv4_gateways(l, r); });
    over_text(v6, [r](tl_lines* l) { tl_parse_ipv6_gateways(l, r); });
    return render(*r);
}

std::string resolv(const std::string& text, size_t capacity = 2048) {
    auto owned = fresh();
    tl_routes_dns_info* r = owned.get();
    over_text(text, [r](tl_lines* l) { tl_parse_resolv_conf(l, r, false); }, capacity);
    return render(*r);
}

const std::string V4_HEAD = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

std::string v4_line(const char* iface, const char* destination, const char* gateway, const char* flags,
                    const char* metric, const char* mask) {
    return std::string(iface) + "\t" + destination + "\t" + gateway + "\t" + flags + "\t0\t0\t" + metric + "\t" +
           mask + "\t0\t0\t0\n";
}

// /proc/net/ipv6_route lines of a laptop on a router-advertised network.
const std::string V6_LAPTOP =
    "20010db8000100000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "00000258 00000001 00000000 00000001   wlp2s0\n"
    "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "00000400 00000001 00000000 00000001   wlp2s0\n"
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe80000000000000021122fffe334455 "
    "00000258 00000002 00000000 00450003   wlp2s0\n"
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 20010db8000200000000000000000001 "
    "00000064 00000001 00000000 00000003     eth0\n"
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "ffffffff 00000001 00000000 00200200       lo\n";

TEST(RoutesParse, IPv4DefaultGateways) {
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        // A laptop with a dock: wired before wireless by metric, and the
        // networks' own routes left out.
        {V4_HEAD + v4_line("wlp2s0", "00000000", "0101A8C0", "0003", "600", "00000000") +
             v4_line("enp0s31f6", "00000000", "010011AC", "0003", "100", "00000000") +
             v4_line("enp0s31f6", "000011AC", "00000000", "0001", "100", "0000FFFF") +
             v4_line("wlp2s0", "0001A8C0", "00000000", "0001", "600", "00FFFFFF"),
         "ipv4 172.17.0.1 enp0s31f6 100\nipv4 192.168.1.1 wlp2s0 600\n"},
        // Equal metrics keep the file's order; the metric is a 32-bit
        // figure the kernel writes signed.
        {V4_HEAD + v4_line("eth1", "00000000", "FE0200C0", "0003", "-1", "00000000") +
             v4_line("eth0", "00000000", "010200C0", "0003", "0", "00000000") +
             v4_line("eth2", "00000000", "020200C0", "0003", "0", "00000000"),
         "ipv4 192.0.2.1 eth0 0\nipv4 192.0.2.2 eth2 0\nipv4 192.0.2.254 eth1 4294967295\n"},
        // No gateway flag (a point-to-point default), down, a mask, a
        // reject route, and lines that are no route.
        {V4_HEAD + v4_line("wg0", "00000000", "00000000", "0001", "0", "00000000") +
             v4_line("eth0", "00000000", "010200C0", "0002", "0", "00000000") +
             v4_line("eth0", "00000000", "010200C0", "0003", "0", "000000FF") +
             v4_line("*", "00000000", "00000000", "0201", "0", "00000000") +
             v4_line("eth0", "00000000", "010200C0", "0003", "1x", "00000000") +
             v4_line("eth0", "00000000", "0102Z8C0", "0003", "0", "00000000") +
             "eth0\t00000000\t010200C0\t0003\n\n\x01\xff\tgarbage\n",
         ""},
        // The header alone, and a route line where the header should be.
        {V4_HEAD, ""},
        {v4_line("eth0", "00000000", "010200C0", "0003", "0", "00000000"), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gateways(c.text, ""), c.expected) << c.text;
}

TEST(RoutesParse, IPv6DefaultGatewaysAfterIPv4) {
    // The router's link-local address and a second default; the
    // prefixes and the null route of "lo" are no gateways.
    EXPECT_EQ(gateways("", V6_LAPTOP), "ipv6 2001:db8:2::1 eth0 100\nipv6 fe80::211:22ff:fe33:4455 wlp2s0 600\n");
    std::string v4 = V4_HEAD + v4_line("eth0", "00000000", "010200C0", "0003", "20100", "00000000");
    EXPECT_EQ(gateways(v4, V6_LAPTOP), "ipv4 192.0.2.1 eth0 20100\nipv6 2001:db8:2::1 eth0 100\n"
                                       "ipv6 fe80::211:22ff:fe33:4455 wlp2s0 600\n");
    const char* broken[] = {
        // short address, prefix length not 0, no gateway flag, a word too many short
        "0000000000000000000000000000000 00 00000000000000000000000000000000 00 20010db8000000000000000000000001 "
        "00000064 00000001 00000000 00000003 eth0\n",
        "00000000000000000000000000000000 01 00000000000000000000000000000000 00 20010db8000000000000000000000001 "
        "00000064 00000001 00000000 00000003 eth0\n",
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 20010db8000000000000000000000001 "
        "00000064 00000001 00000000 00000001 eth0\n",
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 20010db8000000000000000000000001 "
        "00000064 00000001 00000000 00000003\n",
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 20010db80000000000000000000000zz "
        "00000064 00000001 00000000 00000003 eth0\n",
    };
    for (const char* line : broken)
        EXPECT_EQ(gateways("", line), "") << line;
}

TEST(RoutesParse, GatewaysPastTheCapKeepTheLowestMetrics) {
    std::string v4 = V4_HEAD;
    for (int i = 40; i > 0; i--)
        v4 += v4_line(("eth" + std::to_string(i)).c_str(), "00000000", "010200C0", "0003", std::to_string(i).c_str(),
                      "00000000");
    auto owned = fresh();
    tl_routes_dns_info* r = owned.get();
    over_text(v4, [r](tl_lines* l) { tl_parse_ipv4_gateways(l, r); });
    over_text(V6_LAPTOP, [r](tl_lines* l) { tl_parse_ipv6_gateways(l, r); });
    ASSERT_EQ(r->gateway_count, TL_MAX_GATEWAYS);
    for (int i = 0; i < TL_MAX_GATEWAYS; i++)
        EXPECT_EQ(r->gateways[i].metric, i + 1) << i;
    EXPECT_STREQ(r->gateways[31].interface, "eth32");
    // Where IPv4 leaves room, IPv6 follows it.
    owned = fresh();
    r = owned.get();
    over_text(V4_HEAD + v4_line("eth0", "00000000", "010200C0", "0003", "99999", "00000000"),
              [r](tl_lines* l) { tl_parse_ipv4_gateways(l, r); });
    over_text(V6_LAPTOP, [r](tl_lines* l) { tl_parse_ipv6_gateways(l, r); });
    EXPECT_EQ(r->gateway_count, 3);
    EXPECT_STREQ(r->gateways[1].family, "ipv6");
}

TEST(RoutesParse, ResolverFile) {
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        // Comments start a line only; a keyword is followed by a blank and
        // stands at the start; what follows an address is ignored.
        {"# Generated by NetworkManager\n; old\nnameserver 192.0.2.53 # primary\nnameserver\t198.51.100.53\n"
         "  nameserver 203.0.113.1\nnameserver203.0.113.2\n#nameserver 203.0.113.3\nnameservers 203.0.113.4\n",
         "ns 192.0.2.53\nns 198.51.100.53\n"},
        // Addresses as the C library reads them: IPv4 in inet_aton's forms,
        // IPv6 with a zone; names, ranges, a carriage return and empty
        // lines are none.
        {"nameserver 0x7f.1\nnameserver 10.1\nnameserver 2001:DB8:0::53\nnameserver fe80::1%enp3s0\n"
         "nameserver fe80::2%\nnameserver dns.example.com\nnameserver 192.0.2.1/24\nnameserver 192.0.2.2\r\n"
         "nameserver 256.1.1.1\nnameserver 1.2.3.4%eth0\nnameserver \nnameserver\n",
         "ns 127.0.0.1\nns 10.0.0.1\nns 2001:db8::53\nns fe80::1%enp3s0\nns fe80::2\n"},
        // The last search or domain line wins; a domain line names one
        // domain, an empty one changes nothing.
        {"search a.example b.example\ndomain corp.example.com extra\n", "search corp.example.com\n"},
        {"domain corp.example.com\nsearch\tlan  corp.example.com\t\nsearch   \ndomain\n",
         "search lan\nsearch corp.example.com\n"},
        // A DHCP client's file, with options and a sort list.
        {"; generated by /usr/sbin/dhclient-script\ndomain branch.example.net\nsearch branch.example.net "
         "example.net\nnameserver 10.20.0.2\nnameserver 10.20.0.3\nsortlist 130.155.160.0/255.255.240.0 "
         "130.155.0.0\noptions rotate timeout:1 attempts:2 ndots:2\n",
         "ns 10.20.0.2\nns 10.20.0.3\nsearch branch.example.net\nsearch example.net\n"},
        // Binary junk: bytes that are no character are kept for the writer
        // to replace.
        {"nameserver 192.0.2.9\nsearch caf\xe9.example \x01\x02\n\xff\xfe\nnameserver \x80\n",
         "ns 192.0.2.9\nsearch caf\xe9.example\nsearch \x01\x02\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolv(c.text), c.expected) << c.text;
}

TEST(RoutesParse, ResolverFileLimits) {
    std::string many, expected;
    for (int i = 1; i <= 20; i++) {
        many += "nameserver 192.0.2." + std::to_string(i) + "\n";
        if (i <= TL_MAX_DNS_SERVERS)
            expected += "ns 192.0.2." + std::to_string(i) + "\n";
    }
    std::string search = "search";
    for (int i = 1; i <= 20; i++) {
        search += " d" + std::to_string(i) + ".example";
        if (i <= TL_MAX_SEARCH_DOMAINS)
            expected += "search d" + std::to_string(i) + ".example\n";
    }
    EXPECT_EQ(resolv(many + search + "\n"), expected);
    // A long line's words past the buffer are not taken, nor the word it
    // cuts; the next line is read as a line of its own.
    std::string long_search = "search " + std::string(50, 'a') + " " + std::string(100, 'b') + "\nnameserver 192.0.2.1\n";
    EXPECT_EQ(resolv(long_search, 64), "ns 192.0.2.1\nsearch " + std::string(50, 'a') + "\n");
    EXPECT_EQ(resolv("nameserver 192.0.2.123\n", 22), "");
    EXPECT_EQ(resolv("nameserver 192.0.2.123\n", 24), "ns 192.0.2.123\n");
    std::string padded = "nameserver 192.0.2.7" + std::string(5000, ' ') + "x\nnameserver 192.0.2.8\n";
    EXPECT_EQ(resolv(padded, 64), "ns 192.0.2.7\nns 192.0.2.8\n");
    // A name beyond the member is cut to it.
    auto owned = fresh();
    tl_routes_dns_info* r = owned.get();
    over_text("search " + std::string(400, 'x') + "\n", [r](tl_lines* l) { tl_parse_resolv_conf(l, r, false); });
    ASSERT_EQ(r->search_domain_count, 1);
    EXPECT_EQ(strlen(r->search_domains[0].name), 255u);
}

// ---- on fixture machines ----------------------------------------------------

const char* STUB_FILE =
    "# This is /run/systemd/resolve/stub-resolv.conf managed by man:systemd-resolved(8).\n"
    "# Do not edit.\n#\n# This file might be symlinked as /etc/resolv.conf.\n#\n"
    "nameserver 127.0.0.53\noptions edns0 trust-ad\nsearch home.arpa corp.example.com\n";
const char* UPSTREAM_FILE =
    "# This is /run/systemd/resolve/resolv.conf managed by man:systemd-resolved(8).\n"
    "# Do not edit.\n#\n# Third party programs should typically not access this file directly, but only\n"
    "# through the symlink at /etc/resolv.conf.\n#\n"
    "nameserver 192.168.178.1\nnameserver fd00::3681:c4ff:fe12:abcd\nnameserver 2001:db8:53::1\n"
    "nameserver 9.9.9.9\nsearch home.arpa corp.example.com\n";

Machine resolver_machine(const char* resolv_conf, const char* upstream) {
    Machine m;
    m.writable_root = true;
    m.absent = {"/etc/resolv.conf", "/run/systemd/resolve"};
    if (resolv_conf)
        m.files["/etc/resolv.conf"] = resolv_conf;
    if (upstream)
        m.files["/run/systemd/resolve/resolv.conf"] = upstream;
    return m;
}

std::string members(const std::string& doc) {
    size_t at = doc.find("\"dns_servers\"");
    return at == std::string::npos ? doc : doc.substr(at);
}

TEST(RoutesDns, ResolvedStubAndItsUpstreamServers) {
    const struct {
        const char* name;
        Machine machine;
        const char* expected; // from "dns_servers" on
    } cases[] = {
        {"stub", resolver_machine(STUB_FILE, UPSTREAM_FILE),
         "\"dns_servers\":[{\"address\":\"192.168.178.1\"},{\"address\":\"fd00::3681:c4ff:fe12:abcd\"},"
         "{\"address\":\"2001:db8:53::1\"},{\"address\":\"9.9.9.9\"}],\"search_domains\":[{\"name\":\"home.arpa\"},"
         "{\"name\":\"corp.example.com\"}],\"dns_source\":\"/run/systemd/resolve/resolv.conf\"}}"},
        {"stub without its upstream file", resolver_machine(STUB_FILE, nullptr),
         "\"dns_servers\":[{\"address\":\"127.0.0.53\"}],\"search_domains\":[{\"name\":\"home.arpa\"},"
         "{\"name\":\"corp.example.com\"}],\"dns_source\":\"/etc/resolv.conf\"}}"},
        {"upstream file knows no server", resolver_machine(STUB_FILE, "# No DNS servers known.\n"),
         "\"dns_servers\":[],\"search_domains\":[{\"name\":\"home.arpa\"},{\"name\":\"corp.example.com\"}],"
         "\"dns_source\":\"/run/systemd/resolve/resolv.conf\"}}"},
        {"a plain file beside an upstream file", resolver_machine("nameserver 192.0.2.53\n", UPSTREAM_FILE),
         "\"dns_servers\":[{\"address\":\"192.0.2.53\"}],\"search_domains\":[],\"dns_source\":\"/etc/resolv.conf\"}}"},
        {"no resolv.conf", resolver_machine(nullptr, UPSTREAM_FILE),
         "\"dns_servers\":[],\"search_domains\":[],\"dns_source\":\"unknown\"}}"},
    };
    for (const auto& c : cases) {
        RUN_ON_MACHINE_OR_SKIP(out, c.machine, [] { return std::string(teralune_routes_dns()); });
        EXPECT_EQ(json_error(out), "") << c.name;
        EXPECT_EQ(members(out), c.expected) << c.name << "\n" << out;
    }
}

TEST(RoutesDns, HostileResolverFiles) {
    Machine fifo = resolver_machine(nullptr, nullptr);
    fifo.fifos = {"/etc/resolv.conf"};
    Machine huge = resolver_machine("nameserver 192.0.2.1\n", nullptr);
    huge.sizes["/etc/resolv.conf"] = 64LL << 20;
    Machine unreadable = resolver_machine("nameserver 192.0.2.1\n", nullptr);
    unreadable.unreadable = {"/etc/resolv.conf"};
    // A NUL ends its line's text, not the file.
    Machine junk = resolver_machine(nullptr, nullptr);
    junk.files["/etc/resolv.conf"] = std::string("nameserver 192.0.2.1\0junk\n\xff\x00\x01\nsearch caf\xe9.example\n", 50);
    Machine endless = resolver_machine(STUB_FILE, nullptr);
    endless.binds["/run/systemd/resolve/resolv.conf"] = "/dev/zero";
    const struct {
        const char* name;
        Machine machine;
        const char* expected;
    } cases[] = {
        {"fifo", fifo, "\"dns_servers\":[],\"search_domains\":[],\"dns_source\":\"unknown\"}}"},
        // The first line stands; the zeros after it are read no further
        // than the line sources' limit.
        {"huge", huge, "\"dns_servers\":[{\"address\":\"192.0.2.1\"}],\"search_domains\":[],"
                       "\"dns_source\":\"/etc/resolv.conf\"}}"},
        {"binary", junk, "\"dns_servers\":[{\"address\":\"192.0.2.1\"}],\"search_domains\":[{\"name\":"
                         "\"caf\\ufffd.example\"}],\"dns_source\":\"/etc/resolv.conf\"}}"},
        {"unreadable", unreadable, "\"dns_servers\":[],\"search_domains\":[],\"dns_source\":\"unknown\"}}"},
        {"device as upstream", endless,
         "\"dns_servers\":[{\"address\":\"127.0.0.53\"}],\"search_domains\":[{\"name\":\"home.arpa\"},"
         "{\"name\":\"corp.example.com\"}],\"dns_source\":\"/etc/resolv.conf\"}}"},
    };
    for (const auto& c : cases) {
        RUN_ON_MACHINE_OR_SKIP(out, c.machine, [] { return std::string(teralune_routes_dns()); });
        EXPECT_EQ(json_error(out), "") << c.name;
        EXPECT_EQ(members(out), c.expected) << c.name << "\n" << out;
    }
}

// ---- peers: ip and the C library's resolver ---------------------------------

// The gateways of a document, one a line: "ipv4 192.0.2.1 eth0 100".
std::string document_gateways(const std::string& doc) {
    static const std::regex entry(
        "\\{\"family\":\"(ipv[46])\",\"address\":\"([^\"]*)\",\"interface\":\"([^\"]*)\",\"metric\":([0-9]+)\\}");
    std::string out;
    for (std::sregex_iterator it(doc.begin(), doc.end(), entry), end; it != end; ++it)
        out += (*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + " " + (*it)[4].str() + "\n";
    return out;
}

// What ip lists as default routes through a gateway, in the same form and
// order: IPv4 then IPv6, each by metric (ip writes none for 0), the
// kernel's order among equal ones.
const char* IP_GATEWAYS =
    "for f in 4 6; do ip -j -$f route show default | /usr/bin/python3 -c '"
    "import json, sys\n"
    "routes = [r for r in json.load(sys.stdin) if \"gateway\" in r]\n"
    "for r in sorted(routes, key=lambda r: r.get(\"metric\", 0)):\n"
    "    print(\"ipv'$f'\", r[\"gateway\"], r.get(\"dev\", \"unknown\"), r.get(\"metric\", 0))\n"
    "' || echo failed; done";

bool has_ip() {
    return system("ip -j route show default >/dev/null 2>&1 && test -x /usr/bin/python3") == 0;
}

TEST(RoutesDns, GatewaysAgreeWithIpOnThisMachine) {
    if (!has_ip())
        GTEST_SKIP() << "ip (iproute2) or /usr/bin/python3 is not installed";
    // The same moment: read twice around ip, kept where both agree.
    std::string before = teralune_routes_dns();
    std::string listed = command_output(IP_GATEWAYS);
    std::string after = teralune_routes_dns();
    EXPECT_EQ(json_error(after), "");
    EXPECT_EQ(before, after) << "the routes changed during the test";
    EXPECT_EQ(document_gateways(after), listed) << after;
}

TEST(RoutesDns, GatewaysAgreeWithIpInANamespace) {
    if (!has_ip())
        GTEST_SKIP() << "ip (iproute2) or /usr/bin/python3 is not installed";
    Machine m;
    m.private_network = true;
    m.setup = {"ip link add v0 type veth peer name v1",
               "ip link add v2 type veth peer name v3",
               "ip link set v0 up && ip link set v1 up && ip link set v2 up && ip link set v3 up",
               "ip addr add 192.0.2.10/24 dev v0",
               "ip addr add 198.51.100.10/24 dev v2",
               "ip -6 addr add 2001:db8:1::10/64 dev v0 nodad",
               "ip route add default via 192.0.2.1 dev v0 metric 600",
               "ip route add default via 198.51.100.1 dev v2 metric 100",
               "ip route add default via 192.0.2.254 dev v0 metric 4294967295",
               "ip route add default dev v3 metric 50",
               "ip route add unreachable default metric 9000",
               "ip route add 203.0.113.0/24 via 192.0.2.1",
               "ip -6 route add default via 2001:db8:1::1 dev v0 metric 1024",
               "ip -6 route add default via fe80::1 dev v2 metric 512",
               "ip -6 route add default dev v3 metric 2048",
               "ip -6 route add 2001:db8:9::/48 via 2001:db8:1::1"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        std::string doc = teralune_routes_dns();
        return doc + "\n" + command_output(IP_GATEWAYS);
    });
    size_t nl = out.find('\n');
    std::string doc = out.substr(0, nl), listed = out.substr(nl + 1);
    EXPECT_EQ(json_error(doc), "");
    EXPECT_EQ(document_gateways(doc), listed) << doc;
    // What both say, spelled out: the kernel could list them otherwise.
    EXPECT_EQ(listed, "ipv4 198.51.100.1 v2 100\nipv4 192.0.2.1 v0 600\nipv4 192.0.2.254 v0 4294967295\n"
                      "ipv6 fe80::1 v2 512\nipv6 2001:db8:1::1 v0 1024\n");
}

// The servers and search domains the C library's resolver reads, as
// res_ninit leaves them in a private state: "ns ADDRESS" ("%ZONE" after an
// IPv6 address with a scope) and "search NAME", one a line.
std::string resolver_state() {
    struct __res_state state = {};
    if (res_ninit(&state) != 0)
        return "res_ninit failed\n";
    std::string out;
    for (int i = 0; i < state.nscount && i < MAXNS; i++) {
        char text[INET6_ADDRSTRLEN] = "";
        const sockaddr_in6* v6 = state._u._ext.nsaddrs[i];
        if (v6 && v6->sin6_family == AF_INET6) {
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            out += std::string("ns ") + text;
            char zone[IF_NAMESIZE];
            if (v6->sin6_scope_id && if_indextoname(v6->sin6_scope_id, zone))
                out += std::string("%") + zone;
            out += "\n";
        } else {
            inet_ntop(AF_INET, &state.nsaddr_list[i].sin_addr, text, sizeof text);
            out += std::string("ns ") + text + "\n";
        }
    }
    for (int i = 0; i < MAXDNSRCH && state.dnsrch[i]; i++)
        out += std::string("search ") + state.dnsrch[i] + "\n";
    res_nclose(&state);
    return out;
}

// The document's servers and domains in the same form, each list cut to the
// C library's MAXNS and MAXDNSRCH.
std::string document_resolver(const std::string& doc, bool servers = true, bool search = true) {
    static const std::regex server("\\{\"address\":\"([^\"]*)\"\\}"), domain("\\{\"name\":\"([^\"]*)\"\\}");
    std::string out;
    int n = 0;
    for (std::sregex_iterator it(doc.begin(), doc.end(), server), end; servers && it != end && n < MAXNS; ++it, n++)
        out += "ns " + (*it)[1].str() + "\n";
    n = 0;
    for (std::sregex_iterator it(doc.begin(), doc.end(), domain), end; search && it != end && n < MAXDNSRCH;
         ++it, n++)
        out += "search " + (*it)[1].str() + "\n";
    return out;
}

TEST(RoutesDns, ResolverFilesAgreeWithTheCLibrary) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"dhcp", "; generated by /usr/sbin/dhclient-script\nsearch branch.example.net example.net\n"
                 "nameserver 10.20.0.2\nnameserver 10.20.0.3 # secondary\n"},
        {"options and sortlist", "domain corp.example.com\noptions ndots:2 timeout:1 attempts:3 rotate\n"
                                 "sortlist 130.155.160.0/255.255.240.0 130.155.0.0\nnameserver\t192.0.2.53\n"
                                 " nameserver 192.0.2.54\nnameserver fe80::53%lo\n#nameserver 192.0.2.55\n"
                                 "nameserver 0x7f.0.0.2\n"},
        {"network manager", "# Generated by NetworkManager\nsearch lan a.example b.example c.example d.example "
                            "e.example f.example\nnameserver 2001:db8::53\nnameserver 192.168.1.1\n"
                            "nameserver 192.0.2.1\r\nnameserver 198.51.100.1\nnameserver 203.0.113.1\n"},
        {"upstream of a stub", UPSTREAM_FILE},
    };
    for (const auto& c : cases) {
        Machine m = resolver_machine(c.text, nullptr);
        m.unset_env = {"LOCALDOMAIN", "RES_OPTIONS"};
        RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_routes_dns()) + "\n" + resolver_state(); });
        size_t nl = out.find('\n');
        std::string doc = out.substr(0, nl), state = out.substr(nl + 1);
        EXPECT_EQ(json_error(doc), "") << c.name;
        EXPECT_NE(state, "") << c.name;
        EXPECT_EQ(document_resolver(doc), state) << c.name << "\n" << doc;
    }
}

TEST(RoutesDns, ThisMachinesResolverAgreesWithTheCLibrary) {
    std::string out = run_in_child([] {
        unsetenv("LOCALDOMAIN");
        unsetenv("RES_OPTIONS");
        return std::string(teralune_routes_dns()) + "\n" + resolver_state();
    });
    size_t nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos) << out;
    std::string doc = out.substr(0, nl), state = out.substr(nl + 1);
    EXPECT_EQ(json_error(doc), "");
    if (doc.find("\"dns_source\":\"unknown\"") != std::string::npos)
        GTEST_SKIP() << "this machine has no readable /etc/resolv.conf";
    // Behind systemd-resolved's stub the C library reads the stub, the
    // document the upstream servers: only the search domains compare.
    bool is_upstream = doc.find("\"dns_source\":\"/run/systemd/resolve/resolv.conf\"") != std::string::npos;
    std::string state_search = state.substr(std::min(state.find("search "), state.size()));
    EXPECT_EQ(document_resolver(doc, !is_upstream), is_upstream ? state_search : state) << doc;
}

} // namespace
