#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "readers.h"
#include "records.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"
#include "network.h"

namespace {

// A hand-made address list, as getifaddrs hands it out.
struct AddressList {
    std::deque<ifaddrs> entries;
    std::deque<sockaddr_storage> addresses;
    std::deque<std::string> names;

    AddressList& add(const char* name, unsigned flags, const char* address = nullptr) {
        ifaddrs e = {};
        if (name) {
            names.push_back(name);
            e.ifa_name = names.back().data();
        }
        e.ifa_flags = flags;
        if (address) {
            sockaddr_storage ss = {};
            if (strchr(address, ':')) {
                auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
                in6->sin6_family = AF_INET6;
                inet_pton(AF_INET6, address, &in6->sin6_addr);
            } else if (strcmp(address, "link") == 0) {
                ss.ss_family = AF_PACKET;
            } else {
                auto* in = reinterpret_cast<sockaddr_in*>(&ss);
                in->sin_family = AF_INET;
                inet_pton(AF_INET, address, &in->sin_addr);
            }
            addresses.push_back(ss);
            e.ifa_addr = reinterpret_cast<sockaddr*>(&addresses.back());
        }
        entries.push_back(e);
        return *this;
    }
    tl_net_info fold(const char* route_iface = nullptr) {
        for (size_t i = 0; i + 1 < entries.size(); i++)
            entries[i].ifa_next = &entries[i + 1];
        tl_net_info net;
        tl_preset_network(&net);
        tl_fold_ifaddrs(entries.empty() ? nullptr : &entries[0], &net);
        tl_choose_local_ip(&net, route_iface);
        return net;
    }
};

TEST(NetworkFold, OneRecordPerName) {
    AddressList list;
    list.add("lo", IFF_LOOPBACK | IFF_UP, "link")
        .add("eth0", 0, "link")
        .add(nullptr, IFF_UP, "10.0.0.1")
        .add("lo", IFF_LOOPBACK | IFF_UP, "127.0.0.1")
        .add("eth0", IFF_UP, "192.0.2.10")
        .add("eth0", 0, "2001:db8::1")
        .add("eth0", 0, "192.0.2.11")
        .add("wlan0", 0, "2001:db8::2")
        .add("down0", IFF_LOOPBACK, nullptr)
        .add("down0", 0, "198.51.100.7");
    tl_net_info net = list.fold();
    ASSERT_EQ(net.count, 4);
    EXPECT_STREQ(net.interfaces[0].name, "lo");
    EXPECT_EQ(net.interfaces[0].is_loopback, 1);
    EXPECT_STREQ(net.interfaces[0].ipv4, "127.0.0.1");
    // The first address of a family is the primary one.
    EXPECT_STREQ(net.interfaces[1].ipv4, "192.0.2.10");
    EXPECT_STREQ(net.interfaces[1].ipv6, "2001:db8::1");
    EXPECT_EQ(net.interface_count, 4);
    EXPECT_EQ(net.interfaces[1].is_up, 1);
    EXPECT_EQ(net.interfaces[1].is_loopback, 0);
    // Not found: empty in the record, "unknown" in the document.
    EXPECT_STREQ(net.interfaces[2].ipv4, "");
    EXPECT_EQ(net.interfaces[2].is_up, 0);
    // The loopback flag comes from a name's first entry only.
    EXPECT_EQ(net.interfaces[3].is_loopback, 1);
    EXPECT_STREQ(net.local_ip, "192.0.2.10");
}

TEST(NetworkFold, IPv6GlobalBeforeLinkLocal) {
    const struct {
        std::vector<const char*> addresses;
        const char* kept;
    } cases[] = {
        {{"fe80::1", "2001:db8::7", "2001:db8::8"}, "2001:db8::7"},
        {{"2001:db8::7", "fe80::1"}, "2001:db8::7"},
        {{"fe80::1", "fe80::2"}, "fe80::1"},
        {{"fd00::3", "fe80::1"}, "fd00::3"},
    };
    for (const auto& c : cases) {
        AddressList list;
        for (const char* a : c.addresses)
            list.add("eth0", IFF_UP, a);
        EXPECT_STREQ(list.fold().interfaces[0].ipv6, c.kept) << c.addresses[0];
    }
}

TEST(NetworkFold, DefaultRouteLines) {
    const std::string head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const struct {
        std::string text;
        const char* iface; // null: no default route
    } cases[] = {
        {head + "eth0\t00000000\t010011AC\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                "eth0\t000011AC\t00000000\t0001\t0\t0\t100\t0000FFFF\t0\t0\t0\n",
         "eth0"},
        {head + "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                "eth1\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "eth1"},
        {head + "eth0\t00000000\t010011AC\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", nullptr},
        {head + "eth0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n", nullptr},
        {head + "garbage\n\n", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        char buf[256], iface[64] = "";
        tl_lines r;
        tl_lines_from_text(&r, c.text.c_str(), buf, sizeof buf);
        bool found = tl_parse_default_route(&r, iface, sizeof iface);
        EXPECT_EQ(found, c.iface != nullptr) << c.text;
        if (c.iface)
            EXPECT_STREQ(iface, c.iface);
    }
}

TEST(NetworkFold, LocalAddressChoice) {
    AddressList a;
    a.add("lo", IFF_LOOPBACK | IFF_UP, "127.0.0.1").add("any", IFF_UP, "0.0.0.0").add("v6", IFF_UP, "2001:db8::5")
        .add("down", 0, "203.0.113.9").add("up", IFF_UP, "192.0.2.1");
    // No default route: the first interface that is up, never a down one.
    EXPECT_STREQ(a.fold().local_ip, "192.0.2.1");
    EXPECT_STREQ(a.fold("down").local_ip, "203.0.113.9");
    EXPECT_STREQ(a.fold("v6").local_ip, "192.0.2.1");
    EXPECT_STREQ(a.fold("gone0").local_ip, "192.0.2.1");
    AddressList b;
    b.add("lo", IFF_LOOPBACK, "127.0.0.1");
    EXPECT_STREQ(b.fold().local_ip, "");
    EXPECT_STREQ(AddressList().fold().local_ip, "");
}

TEST(NetworkFold, SixteenNames) {
    AddressList list;
    for (int i = 0; i < 20; i++)
        list.add(("if" + std::to_string(i)).c_str(), 0, "link");
    list.add("if3", IFF_UP, "192.0.2.3").add("if18", IFF_UP, "192.0.2.18");
    tl_net_info net = list.fold();
    ASSERT_EQ(net.count, 16);
    // Every name counts once, those past the cap too; entries without a
    // name are none.
    EXPECT_EQ(net.interface_count, 20);
    EXPECT_STREQ(net.interfaces[15].name, "if15");
    EXPECT_STREQ(net.interfaces[3].ipv4, "192.0.2.3");
    EXPECT_EQ(net.interfaces[3].is_up, 1);
    EXPECT_STREQ(net.local_ip, "192.0.2.3");
    list.add(nullptr, 0, "link").add("if19", 0, "192.0.2.19").add("if20", 0, "link").add("if0", 0, "10.0.0.1");
    EXPECT_EQ(list.fold().interface_count, 21);
    AddressList sixteen;
    for (int i = 0; i < 16; i++)
        sixteen.add(("if" + std::to_string(i)).c_str(), 0, "link");
    EXPECT_EQ(sixteen.fold().interface_count, 16);
    EXPECT_EQ(AddressList().fold().interface_count, 0);
}

// 20 veth pairs and the loopback: 41 interfaces, 16 of them listed, and the
// count says how many there are, as ip does.
TEST(Network, MoreInterfacesThanTheList) {
    Machine m;
    m.setup = {"for i in $(seq 0 19); do ip link add a$i type veth peer name b$i || exit 1; done"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        return std::string(teralune_network()) + "\n" + command_output("ip -o link show | wc -l");
    });
    size_t nl = out.find('\n');
    std::string doc = out.substr(0, nl);
    EXPECT_EQ(json_error(doc), "");
    EXPECT_EQ(std::stoi(out.substr(nl + 1)), 41) << out;
    int listed = 0;
    for (size_t at = 0; (at = doc.find("{\"name\":", at)) != std::string::npos; at++)
        listed++;
    EXPECT_EQ(listed, 16) << doc;
    EXPECT_NE(doc.find(",\"interface_count\":41}}"), std::string::npos) << doc;
}

TEST(Network, PrivateNamespace) {
    Machine m;
    m.fresh_sysfs = true;
    m.setup = {"ip link add v0 type veth peer name v1",
               "ip link set v0 address 02:00:00:00:00:0a",
               "ip link set v1 address 02:00:00:00:00:0b",
               "ip addr add 192.0.2.1/24 dev v0",
               "ip addr add 198.51.100.1/24 dev v0",
               "ip link set v1 addrgenmode none",
               "ip -6 addr add 2001:db8::1/64 dev v1 nodad",
               "ip link set v1 up",
               "ip link add v2 type veth peer name v3",
               "ip addr add 203.0.113.5/24 dev v3",
               "ip link set v2 up",
               "ip link set v3 up",
               "ip route add default via 203.0.113.1 dev v3"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_network()); });
    EXPECT_EQ(json_error(out), "");
    std::vector<std::string> names;
    for (const std::string& n : {"lo", "v0", "v1", "v2", "v3"})
        if (out.find("\"name\":\"" + n + "\"") != std::string::npos)
            names.push_back(n);
    EXPECT_EQ(names.size(), 5u) << out;
    EXPECT_NE(out.find("{\"name\":\"lo\",\"ipv4\":\"127.0.0.1\",\"ipv6\":\"::1\",\"mac\":\"unknown\","
                       "\"is_loopback\":1,\"is_up\":1}"),
              std::string::npos)
        << out;
    // The primary address, not the secondary one added after it.
    EXPECT_NE(out.find("{\"name\":\"v0\",\"ipv4\":\"192.0.2.1\",\"ipv6\":\"unknown\",\"mac\":\"02:00:00:00:00:0a\","
                       "\"is_loopback\":0,\"is_up\":0}"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"name\":\"v1\",\"ipv4\":\"unknown\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"ipv6\":\"2001:db8::1\",\"mac\":\"02:00:00:00:00:0b\",\"is_loopback\":0,\"is_up\":1}"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("{\"name\":\"v2\",\"ipv4\":\"unknown\",\"ipv6\":\""), std::string::npos) << out;
    // The default route leaves through v3; v0, which is down, comes first
    // in the list and is not taken.
    EXPECT_NE(out.find("],\"local_ip\":\"203.0.113.5\",\"interface_count\":5}}"), std::string::npos) << out;
}

TEST(Network, OnlyLoopback) {
    Machine m;
    m.private_network = true;
    m.fresh_sysfs = true;
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_network()); });
    EXPECT_EQ(out, "{\"network\":{\"interfaces\":[{\"name\":\"lo\",\"ipv4\":\"127.0.0.1\",\"ipv6\":\"::1\","
                   "\"mac\":\"unknown\",\"is_loopback\":1,\"is_up\":1}],\"local_ip\":\"unknown\","
                   "\"interface_count\":1}}");
}

TEST(Network, MacAddressFiles) {
    Machine m;
    m.private_network = true;
    m.setup = {"ip link add i0 type ifb", "ip link add i1 type ifb", "ip link add i2 type ifb"};
    m.covers = {"/sys/class"};
    m.files["/sys/class/net/i0/address"] = "\n";
    m.files["/sys/class/net/i1/address"] = "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:1f:b5:b1\n";
    m.files["/sys/class/net/i2/address"] = "00:00:00:00:00:00\n";
    m.setup.push_back("ip link add i3 type ifb");
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_network()); });
    EXPECT_NE(out.find("\"name\":\"i0\",\"ipv4\":\"unknown\",\"ipv6\":\"unknown\",\"mac\":\"unknown\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"mac\":\"80:00:02:08:fe:80:00:00:00:00:0\""), std::string::npos) << out;
    for (const char* name : {"i2", "i3"})
        EXPECT_NE(out.find(std::string("\"name\":\"") + name + "\",\"ipv4\":\"unknown\",\"ipv6\":\"unknown\",\"mac\":\"unknown\""),
                  std::string::npos)
            << out;
}

TEST(Network, ThisMachineAgreesWithIp) {
    FILE* p = popen("ip -o addr show 2>/dev/null", "r");
    ASSERT_NE(p, nullptr);
    std::string listing;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        listing += buf;
    pclose(p);
    std::string doc = teralune_network();
    EXPECT_EQ(json_error(doc), "");
    // Every interface with an IPv4 address appears with it (one address
    // each: the listing's own check is only that the name and address exist).
    size_t at = 0;
    while ((at = listing.find(" inet ", at)) != std::string::npos) {
        size_t line = listing.rfind('\n', at);
        line = line == std::string::npos ? 0 : line + 1;
        std::string head = listing.substr(line, at - line);
        std::string name = head.substr(head.find(' ') + 1);
        name = name.substr(0, name.find(' '));
        EXPECT_NE(doc.find("\"name\":\"" + name + "\""), std::string::npos) << name;
        at++;
    }
}

} // namespace
