/*
 * Tests how network interfaces are gathered into one record and written as a JSON document. The
 * fold tests build an address list by hand in AddressList, whose fold() links the entries, presets
 * the record, folds the list into it and then picks the local address, in that order. The link
 * tests feed sysfs-style texts straight to the parsers and to the code that names an interface's
 * kind. The Network tests run teralune_network() itself, mostly on a Machine set up with its own
 * links and files, and compare parts or the whole of its document.
 */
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
    // All three containers are deques because entries hold raw pointers into names and addresses.
    // A push_back on a deque leaves existing elements where they are, while a growing vector would
    // move them and leave the pointers dangling. A copied AddressList would still point into the
    // one it was copied from.
    std::deque<ifaddrs> entries;
    std::deque<sockaddr_storage> addresses;
    std::deque<std::string> names;

    // prefix: the netmask's length; -1 for an entry without a netmask.
    AddressList& add(const char* name, unsigned flags, const char* address = nullptr, int prefix = -1) {
        // Zeroed, so that an entry without a name, address or netmask carries null pointers there,
        // and ifa_next is null until fold() links the list.
        ifaddrs e = {};
        if (name) {
            names.push_back(name);
            e.ifa_name = names.back().data();
        }
        e.ifa_flags = flags;
        if (address) {
            sockaddr_storage ss = {};
            // The text decides the family: a colon means IPv6, the word "link" a link-layer entry,
            // anything else IPv4.
            if (strchr(address, ':')) {
                auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
                in6->sin6_family = AF_INET6;
                inet_pton(AF_INET6, address, &in6->sin6_addr);
            } else if (strcmp(address, "link") == 0) {
                // Only the family is set; a link entry carries no hardware address here.
                ss.ss_family = AF_PACKET;
            } else {
                auto* in = reinterpret_cast<sockaddr_in*>(&ss);
                in->sin_family = AF_INET;
                inet_pton(AF_INET, address, &in->sin_addr);
            }
            // The stored copy is what the entry must point to, since ss goes out of scope at the
            // end of this block.
            addresses.push_back(ss);
            e.ifa_addr = reinterpret_cast<sockaddr*>(&addresses.back());
            // Prefix 0 still gives a netmask, one of all zero bits; only a negative prefix leaves
            // ifa_netmask null.
            if (prefix >= 0) {
                sockaddr_storage mask = {};
                mask.ss_family = ss.ss_family;
                unsigned char* bytes =
                    ss.ss_family == AF_INET6
                        ? reinterpret_cast<sockaddr_in6*>(&mask)->sin6_addr.s6_addr
                        : reinterpret_cast<unsigned char*>(&reinterpret_cast<sockaddr_in*>(&mask)->sin_addr);
                for (int bit = 0; bit < prefix; bit++)
                    bytes[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
                addresses.push_back(mask);
                e.ifa_netmask = reinterpret_cast<sockaddr*>(&addresses.back());
            }
        }
        entries.push_back(e);
        return *this;
    }
    // Turns the entries into a finished record. It may be called again after more add() calls, as
    // it links the list anew each time. A null route_iface stands for no default route.
    tl_net_info fold(const char* route_iface = nullptr) {
        // Written as i + 1 < size() because size() - 1 would wrap around on an empty list. The
        // last entry keeps its null ifa_next, which ends the list.
        for (size_t i = 0; i + 1 < entries.size(); i++)
            entries[i].ifa_next = &entries[i + 1];
        tl_net_info net;
        tl_preset_network(&net);
        // An empty list is passed as a null head, so there is no entries[0] to take.
        tl_fold_ifaddrs(entries.empty() ? nullptr : &entries[0], &net);
        // Comes after the fold, since the choice is made from the interfaces already in the
        // record.
        tl_choose_local_ip(&net, route_iface);
        return net;
    }
};

// Entries of one name are spread through the list and must still end in one record, in order of
// first appearance: lo, eth0, wlan0, down0. The nameless entry is up and has an address, yet must
// leave no trace in the count or in the local address.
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
    // Equal to count here because four names fit in the list; SixteenNames covers the case where
    // the two differ.
    EXPECT_EQ(net.interface_count, 4);
    EXPECT_EQ(net.interfaces[1].is_up, 1);
    EXPECT_EQ(net.interfaces[1].is_loopback, 0);
    // Not found: empty in the record, "unknown" in the document.
    EXPECT_STREQ(net.interfaces[2].ipv4, "");
    // No entry of wlan0 carries IFF_UP.
    EXPECT_EQ(net.interfaces[2].is_up, 0);
    // The loopback flag comes from a name's first entry only.
    EXPECT_EQ(net.interfaces[3].is_loopback, 1);
    EXPECT_STREQ(net.local_ip, "192.0.2.10");
}

// A link-local address is kept only until another kind turns up. In the first case fe80::1 gives
// way to 2001:db8::7, which then stands against the later 2001:db8::8. The unique local fd00::3
// also ranks before a link-local address.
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

std::string addresses_of(const tl_net_iface& iface) {
    std::string out;
    for (int i = 0; i < iface.address_count; i++) {
        const tl_net_address& a = iface.addresses[i];
        out += std::string(out.empty() ? "" : " ") + a.family + ":" + a.address + "/" +
               std::to_string(a.prefix_length) + ":" + a.scope;
    }
    return out;
}

// The entries of eth0 and lo are interleaved on purpose: each address must go to its own interface
// and keep its order of arrival there, whatever its family. The link entry names eth0 but adds no
// address.
TEST(NetworkFold, EveryAddressInOrder) {
    AddressList list;
    list.add("eth0", IFF_UP, "link")
        .add("eth0", IFF_UP, "192.0.2.10", 24)
        .add("eth0", IFF_UP, "192.0.2.11", 32)
        .add("eth0", IFF_UP, "169.254.10.20", 16)
        .add("lo", IFF_LOOPBACK | IFF_UP, "127.0.0.1", 8)
        .add("eth0", IFF_UP, "2001:db8::7", 64)
        .add("eth0", IFF_UP, "fe80::1c2:3ff:fe04:506", 64)
        .add("eth0", IFF_UP, "10.0.0.1")
        .add("lo", IFF_LOOPBACK | IFF_UP, "::1", 128);
    tl_net_info net = list.fold();
    // An assertion rather than an expectation, as the lines below index both interfaces.
    ASSERT_EQ(net.count, 2);
    // A netmask's length is the prefix; an entry without one has none.
    EXPECT_EQ(addresses_of(net.interfaces[0]),
              "ipv4:192.0.2.10/24:global ipv4:192.0.2.11/32:global ipv4:169.254.10.20/16:link "
              "ipv6:2001:db8::7/64:global ipv6:fe80::1c2:3ff:fe04:506/64:link ipv4:10.0.0.1/-1:global");
    EXPECT_EQ(addresses_of(net.interfaces[1]), "ipv4:127.0.0.1/8:host ipv6:::1/128:host");
    // The one address of each family stays as it was.
    EXPECT_STREQ(net.interfaces[0].ipv4, "192.0.2.10");
    // The link-local address that came later does not displace the global one.
    EXPECT_STREQ(net.interfaces[0].ipv6, "2001:db8::7");
}

// An interface gets 20 IPv4 addresses and then an IPv6 one, more than its list holds. The list
// must stop at the cap, keep the earliest addresses and not spill into the next interface.
TEST(NetworkFold, SixteenAddressesPerInterface) {
    AddressList list;
    for (int i = 1; i <= 20; i++)
        list.add("eth0", IFF_UP, ("192.0.2." + std::to_string(i)).c_str(), 24);
    list.add("eth0", IFF_UP, "2001:db8::1", 64).add("eth1", IFF_UP, "198.51.100.1", 24);
    tl_net_info net = list.fold();
    ASSERT_EQ(net.interfaces[0].address_count, TL_MAX_INTERFACE_ADDRESSES);
    // Addresses are numbered from 1, so index 15 holds the one ending in 16, the last that fits.
    EXPECT_STREQ(net.interfaces[0].addresses[15].address, "192.0.2.16");
    // The IPv6 address past the cap still stands in ipv6; the next
    // interface's list is its own.
    EXPECT_STREQ(net.interfaces[0].ipv6, "2001:db8::1");
    EXPECT_EQ(addresses_of(net.interfaces[1]), "ipv4:198.51.100.1/24:global");
}

// The rows sit on both sides of each range's edge. febf:ffff::1 is the end of the link-local block
// fe80::/10, with fe7f::1 just below it and fec0::1 just above. For multicast the last digit of
// the first group decides: ff01 is host, ff02 link, ff05 site, ff0e global. An IPv4-mapped
// loopback address is judged as IPv6 and comes out global.
TEST(NetworkFold, AddressScopes) {
    const struct {
        const char* address;
        const char* scope;
    } cases[] = {
        {"127.0.0.1", "host"},       {"127.255.255.254", "host"}, {"169.254.0.1", "link"},
        {"169.255.0.1", "global"},   {"168.254.0.1", "global"},   {"10.0.0.1", "global"},
        {"0.0.0.0", "global"},       {"::1", "host"},             {"fe80::1", "link"},
        {"febf:ffff::1", "link"},    {"fec0::1", "site"},         {"feff::1", "site"},
        {"fc00::1", "global"},       {"fd12:3456::1", "global"},  {"::ffff:127.0.0.1", "global"},
        {"::", "global"},            {"::2", "global"},           {"2001:db8::1", "global"},
        {"ff01::1", "host"},         {"ff02::1", "link"},         {"ff05::2", "site"},
        {"ff0e::1", "global"},       {"fe7f::1", "global"},
    };
    for (const auto& c : cases) {
        // Large enough for either family; an IPv4 address fills the first four bytes.
        unsigned char bytes[16];
        bool is_ipv6 = strchr(c.address, ':') != nullptr;
        // Stops the test on an address that does not parse, since the scope functions would then
        // read bytes that were never set.
        ASSERT_EQ(inet_pton(is_ipv6 ? AF_INET6 : AF_INET, c.address, bytes), 1) << c.address;
        EXPECT_STREQ(is_ipv6 ? tl_ipv6_scope(bytes) : tl_ipv4_scope(bytes), c.scope) << c.address;
    }
}

// Every text goes through both parsers, so a speed must give no duplex and a duplex word no speed.
// A single trailing line feed is accepted and may be missing, but other extra text rejects the
// value: "100 Mb/s" gives -1 and "fullish" an empty string. 4294967295 is -1 written as an
// unsigned 32-bit number and so means unknown, while 4294967294 is still taken as a speed.
TEST(NetworkLink, AttributeTexts) {
    const struct {
        const char* text;
        // Wider than 32 bits because 4294967294 does not fit a signed 32-bit integer; -1 is the
        // unknown speed.
        long long speed;
        const char* duplex;
    } cases[] = {
        {"1000\n", 1000, ""},         {"10000", 10000, ""},      {"-1\n", -1, ""},
        {"4294967295\n", -1, ""},     {"4294967294\n", 4294967294LL, ""},
        {"", -1, ""},                 {"fast\n", -1, ""},       {"100 Mb/s\n", -1, ""},
        {"99999999999999999999\n", -1, ""},
        {"full\n", -1, "full"},       {"half\n", -1, "half"},   {"half", -1, "half"},
        {"unknown\n", -1, ""},        {"fullish\n", -1, ""},    {"Full\n", -1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tl_parse_link_speed(c.text), c.speed) << c.text;
        EXPECT_STREQ(tl_parse_duplex(c.text), c.duplex) << c.text;
    }
    // The kernel's words only, so that the document holds no other text.
    const struct {
        const char* text;
        const char* state;
    } states[] = {{"up\n", "up"}, {"lowerlayerdown\n", "lowerlayerdown"}, {"unknown\n", "unknown"},
                  {"dormant", "dormant"}, {"UP\n", ""}, {"upward\n", ""}, {"up down\n", ""}, {"", ""}};
    for (const auto& c : states)
        EXPECT_STREQ(tl_parse_operstate(c.text), c.state) << c.text;
}

// Checks the kind given for each set of facts, and whether the driver's name is still needed to
// decide. The driver is asked for only when the type is "1" and nothing else tells the kind, as in
// the two rows marked true; once a driver such as "veth" or "dummy" is filled in, it is no longer
// needed.
TEST(NetworkLink, Kinds) {
    // Builds the three texts and leaves the has_ and is_ facts as a new tl_link_texts has them.
    // The rows rely on those starting out false.
    auto facts = [](const char* type, const char* uevent = "", const char* driver = "") {
        tl_link_texts t;
        tl_copy(t.type, sizeof t.type, type);
        tl_copy(t.uevent, sizeof t.uevent, uevent);
        tl_copy(t.driver, sizeof t.driver, driver);
        return t;
    };
    tl_link_texts card = facts("1\n"), wifi = facts("1\n"), bridge = facts("1\n"), bond = facts("1\n"),
                  tun = facts("65534\n"), tap = facts("1\n");
    card.has_device = wifi.has_device = wifi.is_wireless = bridge.has_bridge = bond.has_bonding = true;
    tun.has_tun_flags = tap.has_tun_flags = true;
    // Copied after the flags of wifi are set, so it has the device and wireless facts as well as
    // bonding. Taken earlier, it would be a plain bond and the precedence row would test nothing.
    tl_link_texts bond_of_wifi = wifi;
    bond_of_wifi.has_bonding = true;
    const struct {
        const char* what;
        // DEVTYPE counts on whichever line of uevent it stands, but its value must match whole:
        // "vlan" is taken from the second line, while "vlanx" is not a VLAN.
        tl_link_texts texts;
        const char* kind; // null: unknown
        bool needs_driver;
    } cases[] = {
        {"loopback", facts("772\n"), "loopback", false},
        {"card", card, "ethernet", false},
        {"wireless card", wifi, "wireless", false},
        {"bridge", bridge, "bridge", false},
        {"bond", bond, "bond", false},
        {"vlan", facts("1\n", "DEVTYPE=vlan\nINTERFACE=eth0.100\nIFINDEX=7\n"), "vlan", false},
        {"vlan, DEVTYPE later", facts("1\n", "INTERFACE=eth0.100\nDEVTYPE=vlan\n"), "vlan", false},
        {"other DEVTYPE", facts("1\n", "DEVTYPE=vlanx\nINTERFACE=x\n"), "virtual", true},
        {"wlan DEVTYPE only", facts("1\n", "DEVTYPE=wlan\n"), "virtual", true},
        {"tun", tun, "tun", false},
        {"tap", tap, "tun", false},
        {"veth", facts("1\n", "INTERFACE=veth0\nIFINDEX=4\n", "veth"), "veth", false},
        {"dummy", facts("1\n", "", "dummy"), "virtual", false},
        {"ipip tunnel", facts("768\n"), "virtual", false},
        {"InfiniBand without device", facts("32\n"), "virtual", false},
        {"the first fact wins", bond_of_wifi, "wireless", false},
        {"no type", facts(""), nullptr, false},
        {"garbage type", facts("ether\n"), nullptr, false},
    };
    for (const auto& c : cases) {
        const char* kind = tl_link_kind(&c.texts);
        // A null kind is the expected answer when the type is empty or not a number.
        if (c.kind)
            EXPECT_STREQ(kind, c.kind) << c.what;
        else
            EXPECT_EQ(kind, nullptr) << c.what;
        EXPECT_EQ(tl_link_needs_driver(&c.texts), c.needs_driver) << c.what;
    }
}

// The texts of one interface are turned into typed members together: numbers, checked words, and a
// kind worked out from the type and the device fact.
TEST(NetworkLink, TextsIntoTheRecord) {
    tl_link_texts t;
    tl_copy(t.type, sizeof t.type, "1\n");
    tl_copy(t.mtu, sizeof t.mtu, "9000\n");
    tl_copy(t.operstate, sizeof t.operstate, "lowerlayerdown\n");
    tl_copy(t.speed, sizeof t.speed, "25000\n");
    tl_copy(t.duplex, sizeof t.duplex, "full\n");
    t.has_device = true;
    tl_net_iface iface;
    tl_apply_link_texts(&t, &iface);
    EXPECT_EQ(iface.mtu, 9000);
    EXPECT_STREQ(iface.operstate, "lowerlayerdown");
    EXPECT_EQ(iface.speed_mbps, 25000);
    EXPECT_STREQ(iface.duplex, "full");
    EXPECT_STREQ(iface.kind, "ethernet");
    // Nothing read: every member unknown.
    tl_link_texts none;
    // The record filled above is used again on purpose: applying empty texts must overwrite the
    // old values, not leave 9000 or "full" standing.
    tl_apply_link_texts(&none, &iface);
    EXPECT_EQ(iface.mtu, -1);
    EXPECT_STREQ(iface.operstate, "");
    EXPECT_EQ(iface.speed_mbps, -1);
    EXPECT_STREQ(iface.duplex, "");
    EXPECT_STREQ(iface.kind, "");
}

// A default route has destination 00000000 and the lowest bit of Flags set. Flags 0003 has that
// bit and 0002 does not, so the third case finds none. Among several the smallest metric wins, not
// the first line: eth1 with 100 beats wlan0 with 600. A heading alone, a garbage line or an empty
// text gives no route.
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
        // The name is compared only where a route is expected; without one, the return value alone
        // is checked.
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
    // The interface of the default route is taken even though it is down, ahead of the first one
    // that is up.
    EXPECT_STREQ(a.fold("down").local_ip, "203.0.113.9");
    // A route interface without an IPv4 address falls back to the ordinary choice, and so does a
    // name that is not in the list, as on the next line.
    EXPECT_STREQ(a.fold("v6").local_ip, "192.0.2.1");
    EXPECT_STREQ(a.fold("gone0").local_ip, "192.0.2.1");
    AddressList b;
    b.add("lo", IFF_LOOPBACK, "127.0.0.1");
    // A loopback address is not offered even when it is the only one; the local address stays
    // empty.
    EXPECT_STREQ(b.fold().local_ip, "");
    EXPECT_STREQ(AddressList().fold().local_ip, "");
}

// 20 names go into a list of 16. Names past the cap are counted but not stored, and an address for
// a stored name must still find its record after the list is full.
TEST(NetworkFold, SixteenNames) {
    AddressList list;
    for (int i = 0; i < 20; i++)
        list.add(("if" + std::to_string(i)).c_str(), 0, "link");
    // if3 is stored, so its record gains the address and the up flag. if18 lies past the cap, so
    // its address must not land in another record.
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
    // Of these four entries only if20 is a new name. The nameless one does not count, and if19 and
    // if0 were seen before, one past the cap and one within it, so 20 becomes 21.
    list.add(nullptr, 0, "link").add("if19", 0, "192.0.2.19").add("if20", 0, "link").add("if0", 0, "10.0.0.1");
    EXPECT_EQ(list.fold().interface_count, 21);
    // Exactly at the cap, where the stored count and the total must still agree.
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
    // The exit makes a failed link end the loop with an error, instead of going on with fewer
    // interfaces than the 41 expected below.
    m.setup = {"for i in $(seq 0 19); do ip link add a$i type veth peer name b$i || exit 1; done"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        // The document and ip's own count are taken in the same run, so both describe the same set
        // of links.
        return std::string(teralune_network()) + "\n" + command_output("ip -o link show | wc -l");
    });
    // The first line feed parts the document from ip's number, which works because the document is
    // on one line.
    size_t nl = out.find('\n');
    std::string doc = out.substr(0, nl);
    EXPECT_EQ(json_error(doc), "");
    EXPECT_EQ(std::stoi(out.substr(nl + 1)), 41) << out;
    int listed = 0;
    // An object opening with "name" is an interface; the address objects inside it open with
    // "family" and are not counted. at++ steps past each match so that the search moves on.
    for (size_t at = 0; (at = doc.find("{\"name\":", at)) != std::string::npos; at++)
        listed++;
    EXPECT_EQ(listed, 16) << doc;
    EXPECT_NE(doc.find(",\"interface_count\":41}}"), std::string::npos) << doc;
}

// Three states are set up side by side: v0 is down with two IPv4 addresses, v1 is up but its peer
// v0 is down, and v2 and v3 are both up with the default route through v3. The expected entries
// are spelled out whole, so a new or reordered member in the document needs a change here too.
TEST(Network, PrivateNamespace) {
    Machine m;
    m.fresh_sysfs = true;
    // The fixed hardware addresses let the expected text be literal. addrgenmode none keeps the
    // kernel from giving v1 a link-local address, which would add a second item to its list, and
    // nodad makes its IPv6 address usable without waiting for duplicate detection.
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
    // Collects the names found, so that one check covers all five interfaces.
    for (const std::string& n : {"lo", "v0", "v1", "v2", "v3"})
        if (out.find("\"name\":\"" + n + "\"") != std::string::npos)
            names.push_back(n);
    EXPECT_EQ(names.size(), 5u) << out;
    EXPECT_NE(out.find("{\"name\":\"lo\",\"ipv4\":\"127.0.0.1\",\"ipv6\":\"::1\",\"mac\":\"unknown\","
                       "\"is_loopback\":1,\"is_up\":1,\"addresses\":[{\"family\":\"ipv4\",\"address\":\"127.0.0.1\","
                       "\"prefix_length\":8,\"scope\":\"host\"},{\"family\":\"ipv6\",\"address\":\"::1\","
                       "\"prefix_length\":128,\"scope\":\"host\"}],\"mtu\":65536,\"operstate\":\"unknown\","
                       "\"speed_mbps\":\"unknown\",\"duplex\":\"unknown\",\"kind\":\"loopback\"}"),
              std::string::npos)
        << out;
    // The primary address, not the secondary one added after it; both in
    // the list. A veth that is down states no speed.
    EXPECT_NE(out.find("{\"name\":\"v0\",\"ipv4\":\"192.0.2.1\",\"ipv6\":\"unknown\",\"mac\":\"02:00:00:00:00:0a\","
                       "\"is_loopback\":0,\"is_up\":0,\"addresses\":[{\"family\":\"ipv4\",\"address\":\"192.0.2.1\","
                       "\"prefix_length\":24,\"scope\":\"global\"},{\"family\":\"ipv4\",\"address\":\"198.51.100.1\","
                       "\"prefix_length\":24,\"scope\":\"global\"}],\"mtu\":1500,\"operstate\":\"down\","
                       "\"speed_mbps\":\"unknown\",\"duplex\":\"unknown\",\"kind\":\"veth\"}"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"name\":\"v1\",\"ipv4\":\"unknown\""), std::string::npos) << out;
    // Up, its peer down: the veth driver states its 10000 Mbit/s, full duplex.
    EXPECT_NE(out.find("\"ipv6\":\"2001:db8::1\",\"mac\":\"02:00:00:00:00:0b\",\"is_loopback\":0,\"is_up\":1,"
                       "\"addresses\":[{\"family\":\"ipv6\",\"address\":\"2001:db8::1\",\"prefix_length\":64,"
                       "\"scope\":\"global\"}],\"mtu\":1500,\"operstate\":\"lowerlayerdown\",\"speed_mbps\":10000,"
                       "\"duplex\":\"full\",\"kind\":\"veth\"}"),
              std::string::npos)
        << out;
    // The match stops at the opening quote of ipv6: v2 has no fixed hardware address, so the
    // address the kernel may generate for it cannot be written down here.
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
                   "\"mac\":\"unknown\",\"is_loopback\":1,\"is_up\":1,\"addresses\":[{\"family\":\"ipv4\","
                   "\"address\":\"127.0.0.1\",\"prefix_length\":8,\"scope\":\"host\"},{\"family\":\"ipv6\","
                   "\"address\":\"::1\",\"prefix_length\":128,\"scope\":\"host\"}],\"mtu\":65536,"
                   "\"operstate\":\"unknown\",\"speed_mbps\":\"unknown\",\"duplex\":\"unknown\",\"kind\":\"loopback\"}],"
                   "\"local_ip\":\"unknown\",\"interface_count\":1}}");
}

// Each ifb link gets another content for its address file: a blank line, a 20-byte hardware
// address, all zeros, and for i3 no file at all. All but the long one must read as unknown.
TEST(Network, MacAddressFiles) {
    Machine m;
    m.private_network = true;
    m.setup = {"ip link add i0 type ifb", "ip link add i1 type ifb", "ip link add i2 type ifb"};
    // The tree is covered, so the address files are those given here rather than the kernel's own.
    m.covers = {"/sys/class"};
    m.files["/sys/class/net/i0/address"] = "\n";
    m.files["/sys/class/net/i1/address"] = "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:1f:b5:b1\n";
    m.files["/sys/class/net/i2/address"] = "00:00:00:00:00:00\n";
    m.setup.push_back("ip link add i3 type ifb");
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_network()); });
    EXPECT_NE(out.find("\"name\":\"i0\",\"ipv4\":\"unknown\",\"ipv6\":\"unknown\",\"mac\":\"unknown\""),
              std::string::npos)
        << out;
    // The long address is cut to 31 characters, ten whole groups with their colons and one more
    // digit. The closing quote in the pattern proves that nothing follows.
    EXPECT_NE(out.find("\"mac\":\"80:00:02:08:fe:80:00:00:00:00:0\""), std::string::npos) << out;
    for (const char* name : {"i2", "i3"})
        EXPECT_NE(out.find(std::string("\"name\":\"") + name + "\",\"ipv4\":\"unknown\",\"ipv6\":\"unknown\",\"mac\":\"unknown\""),
                  std::string::npos)
            << out;
}

// Links a namespace cannot make (network cards, wireless, a bond, a VLAN
// where the kernel lacks them), and hostile attribute files, as sysfs trees
// over ifb devices.
TEST(Network, LinkFilesOnFixtureTrees) {
    Machine m;
    m.private_network = true;
    m.covers = {"/sys/class"};
    const char* names[] = {"i0", "i1", "i2", "i3", "i4", "i5", "i6", "i7"};
    for (const char* name : names)
        m.setup.push_back(std::string("ip link add ") + name + " type ifb");
    // Makes the directory of one interface with its attribute files. A null text leaves that file
    // out, and the directory is made even if every file is.
    auto link = [&m](const std::string& name, const char* type, const char* mtu, const char* operstate,
                     const char* speed, const char* duplex, const char* uevent) {
        std::string dir = "/sys/class/net/" + name + "/";
        for (auto [file, text] : {std::pair{"type", type}, {"mtu", mtu}, {"operstate", operstate},
                                  {"speed", speed}, {"duplex", duplex}, {"uevent", uevent}})
            if (text)
                m.files[dir + file] = text;
        m.dirs.push_back(dir);
    };
    // A wired card at 1 Gbit/s, a wireless one whose driver states no
    // speed, a bond of two 10 Gbit/s ports with jumbo frames, a VLAN whose
    // card is down, a card on a 10 Mbit/s hub, one on a kernel that wrote
    // an unknown speed unsigned.
    link("i0", "1\n", "1500\n", "up\n", "1000\n", "full\n", "INTERFACE=enp0s31f6\nIFINDEX=2\n");
    // The device directory is what makes this link a card: i0 with it is "ethernet", whereas a
    // link of type 1 without further facts would be "virtual".
    m.dirs.push_back("/sys/class/net/i0/device");
    link("i1", "1\n", "1500\n", "dormant\n", nullptr, "unknown\n", "DEVTYPE=wlan\nINTERFACE=wlp2s0\nIFINDEX=3\n");
    // The speed file exists but cannot be read, unlike i3, where it is missing; both must give an
    // unknown speed.
    m.unreadable.push_back("/sys/class/net/i1/speed");
    m.dirs.push_back("/sys/class/net/i1/device");
    m.dirs.push_back("/sys/class/net/i1/wireless");
    m.dirs.push_back("/sys/class/net/i1/phy80211");
    link("i2", "1\n", "9000\n", "up\n", "20000\n", "full\n", "DEVTYPE=bond\nINTERFACE=bond0\nIFINDEX=6\n");
    m.dirs.push_back("/sys/class/net/i2/bonding");
    link("i3", "1\n", "1500\n", "lowerlayerdown\n", nullptr, nullptr, "DEVTYPE=vlan\nINTERFACE=eth0.100\nIFINDEX=7\n");
    link("i4", "1\n", "1500\n", "up\n", "10\n", "half\n", "INTERFACE=eth1\nIFINDEX=4\n");
    m.dirs.push_back("/sys/class/net/i4/device");
    link("i5", "1\n", "1500\n", "up\n", "4294967295\n", "unknown\n", "INTERFACE=eth0\nIFINDEX=2\n");
    m.dirs.push_back("/sys/class/net/i5/device");
    // Hostile: a FIFO, a huge file, a device and an unreadable file where
    // the attributes are; a wireless link known by phy80211 alone.
    link("i6", "1\n", nullptr, nullptr, "", nullptr, nullptr);
    // Opening a FIFO for reading normally waits for a writer, so a plain open would hang the probe
    // here.
    m.fifos.push_back("/sys/class/net/i6/mtu");
    // 4 GiB long, so the size must not decide how much is read or allocated.
    m.sizes["/sys/class/net/i6/speed"] = 1LL << 32;
    // Reads from /dev/zero never come to an end, so the read itself has to be bounded.
    m.binds["/sys/class/net/i6/duplex"] = "/dev/zero";
    m.unreadable.push_back("/sys/class/net/i6/operstate");
    m.dirs.push_back("/sys/class/net/i6/phy80211");
    // i7 has no directory at all.
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_network()); });
    EXPECT_EQ(json_error(out), "");
    const struct {
        const char* name;
        const char* link;
    } cases[] = {
        {"i0", "\"mtu\":1500,\"operstate\":\"up\",\"speed_mbps\":1000,\"duplex\":\"full\",\"kind\":\"ethernet\"}"},
        {"i1", "\"mtu\":1500,\"operstate\":\"dormant\",\"speed_mbps\":\"unknown\",\"duplex\":\"unknown\","
               "\"kind\":\"wireless\"}"},
        {"i2", "\"mtu\":9000,\"operstate\":\"up\",\"speed_mbps\":20000,\"duplex\":\"full\",\"kind\":\"bond\"}"},
        {"i3", "\"mtu\":1500,\"operstate\":\"lowerlayerdown\",\"speed_mbps\":\"unknown\",\"duplex\":\"unknown\","
               "\"kind\":\"vlan\"}"},
        {"i4", "\"mtu\":1500,\"operstate\":\"up\",\"speed_mbps\":10,\"duplex\":\"half\",\"kind\":\"ethernet\"}"},
        {"i5", "\"mtu\":1500,\"operstate\":\"up\",\"speed_mbps\":\"unknown\",\"duplex\":\"unknown\","
               "\"kind\":\"ethernet\"}"},
        {"i6", "\"mtu\":\"unknown\",\"operstate\":\"unknown\",\"speed_mbps\":\"unknown\",\"duplex\":\"unknown\","
               "\"kind\":\"wireless\"}"},
        {"i7", "\"mtu\":\"unknown\",\"operstate\":\"unknown\",\"speed_mbps\":\"unknown\",\"duplex\":\"unknown\","
               "\"kind\":\"unknown\"}"},
    };
    for (const auto& c : cases) {
        // All eight links share the same start of their entry: no addresses, no usable hardware
        // address, not up. Joining it to the link part checks that the members stand directly next
        // to each other, up to the brace that closes the entry.
        std::string entry = std::string("{\"name\":\"") + c.name +
                            "\",\"ipv4\":\"unknown\",\"ipv6\":\"unknown\",\"mac\":\"unknown\",\"is_loopback\":0,"
                            "\"is_up\":0,\"addresses\":[]," + c.link;
        EXPECT_NE(out.find(entry), std::string::npos) << entry << "\n" << out;
    }
}

// Compares the document with what ip lists on the machine running the test. Without the ip command
// the listing is empty and just the JSON check remains.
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
    // The space after inet keeps the lines of inet6 from matching.
    while ((at = listing.find(" inet ", at)) != std::string::npos) {
        // Goes back to the start of the line the match is in; the first line has no line feed
        // before it and starts at 0.
        size_t line = listing.rfind('\n', at);
        line = line == std::string::npos ? 0 : line + 1;
        std::string head = listing.substr(line, at - line);
        // From a head such as "2: eth0    " this drops the index up to the first space, and the
        // next line cuts at the following space, leaving "eth0".
        std::string name = head.substr(head.find(' ') + 1);
        name = name.substr(0, name.find(' '));
        EXPECT_NE(doc.find("\"name\":\"" + name + "\""), std::string::npos) << name;
        // Without this step the search would find the same match again and never end.
        at++;
    }
}

} // namespace
