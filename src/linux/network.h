// The network probe's pure parsers: the default route, the local address,
// the folding of an address list and each interface's link facts.
#ifndef TERALUNE_NETWORK_H
#define TERALUNE_NETWORK_H

#include <stddef.h>

#include "lines.h"
#include "records.h"

// The interface of the IPv4 default route in the text of /proc/net/route
// (the lowest metric; the first of equal ones); false when there is none.
bool tl_parse_default_route(tl_lines* lines, char* iface, size_t size);
// local_ip: the first address of the default route's interface (an empty
// or unknown interface: none), else that of the first interface that is up
// and not the loopback.
void tl_choose_local_ip(tl_net_info* out, const char* route_iface);
struct ifaddrs;
struct sockaddr;
// One record per interface name of an address list, at most 16, and the
// number of its names (-1 when the memory to count them cannot be had).
void tl_fold_ifaddrs(const struct ifaddrs* list, tl_net_info* out);

// Appends an IPv4 or IPv6 address (its mask gives the prefix length) to the
// interface's addresses, up to TL_MAX_INTERFACE_ADDRESSES; false for another
// family, an interface whose list is full, or no address.
bool tl_add_address(tl_net_iface* iface, const struct sockaddr* address, const struct sockaddr* netmask);
// The scope of an address's bytes (4 or 16): "host", "link", "global", or
// for IPv6 site-local addresses "site".
const char* tl_ipv4_scope(const unsigned char* address);
const char* tl_ipv6_scope(const unsigned char* address);

// What /sys/class/net/NAME says of a link, as read: each attribute's text
// (empty when it cannot be read), which entries exist, and the driver's
// name where the kind needs it.
struct tl_link_texts {
    char type[16] = "";
    char mtu[32] = "";
    char operstate[32] = "";
    char speed[32] = "";
    char duplex[16] = "";
    char uevent[256] = "";
    char driver[32] = "";
    bool has_device = false;
    bool is_wireless = false; // wireless/ or phy80211
    bool has_bridge = false;
    bool has_bonding = false;
    bool has_tun_flags = false;
};

// "loopback", "wireless", "bridge", "bond", "vlan", "tun", "veth",
// "ethernet" or "virtual"; null when the type cannot be read.
const char* tl_link_kind(const tl_link_texts* texts);
// Whether the driver's name, not yet read, is what can still tell the kind
// (an Ethernet-type link that sysfs says nothing more of: a veth or another
// virtual link).
bool tl_link_needs_driver(const tl_link_texts* texts);
// The speed in Mbit/s, -1 when unknown (-1 or its unsigned form, text that
// is no whole number).
long long tl_parse_link_speed(const char* text);
// "full", "half", or "" for anything else.
const char* tl_parse_duplex(const char* text);
// One of the kernel's operational states ("up", "lowerlayerdown", ...,
// "unknown"), or "" for any other text.
const char* tl_parse_operstate(const char* text);
// The texts' mtu, operstate, speed_mbps, duplex and kind into the record.
void tl_apply_link_texts(const tl_link_texts* texts, tl_net_iface* iface);

#endif
