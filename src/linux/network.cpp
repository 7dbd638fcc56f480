// Network interfaces: getifaddrs folded into one record per name with every
// address, each interface's link from /sys/class/net (hardware address,
// MTU, state, speed, duplex, kind), and the local address: that of the
// default route's interface in /proc/net/route.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "readers.h"
#include "records.h"
#include "network.h"
#include "routes.h"

namespace {
constexpr const char* NET_DIR = "/sys/class/net/%s";
constexpr const char* ZERO_MAC = "00:00:00:00:00:00";
constexpr const char* PROC_NET_ROUTE = "/proc/net/route";

tl_net_iface* find_or_add(tl_net_info* out, const struct ifaddrs* entry) {
    for (int i = 0; i < out->count; i++)
        if (strcmp(out->interfaces[i].name, entry->ifa_name) == 0)
            return &out->interfaces[i];
    if (out->count == TL_MAX_INTERFACES)
        return nullptr;
    tl_net_iface* iface = &out->interfaces[out->count++];
    tl_preset(iface);
    // The addresses stay empty (written "unknown") until found.
    tl_copy(iface->name, sizeof iface->name, entry->ifa_name);
    // The first entry of a name decides the loopback flag.
    iface->is_loopback = (entry->ifa_flags & IFF_LOOPBACK) ? 1 : 0;
    return iface;
}

void read_mac(tl_net_iface* iface, const char* dir) {
    char mac[32] = {0};
    if (!tl_read_attribute(dir, "address", mac, sizeof mac))
        return;
    tl_trim(mac);
    if (mac[0] && strcmp(mac, ZERO_MAC) != 0)
        tl_copy(iface->mac, sizeof iface->mac, mac);
}

bool has_entry(const char* dir, const char* name) {
    char path[512];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    return tl_file_exists(path);
}

// The name of the driver behind the interface, as ethtool's driver query
// gives it ("veth", "virtio_net"); empty when the query fails. fd is a
// socket of the probe's, opened at the first query (-1 until then).
void query_driver(const char* name, int* fd, char* driver, size_t size) {
    driver[0] = '\0';
    if (*fd < 0)
        *fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (*fd < 0 || strlen(name) >= IFNAMSIZ)
        return;
    struct ethtool_drvinfo info;
    memset(&info, 0, sizeof info);
    info.cmd = ETHTOOL_GDRVINFO;
    struct ifreq request;
    memset(&request, 0, sizeof request);
    memcpy(request.ifr_name, name, strlen(name));
    request.ifr_data = reinterpret_cast<char*>(&info);
    if (ioctl(*fd, SIOCETHTOOL, &request) != 0)
        return;
    info.driver[sizeof info.driver - 1] = '\0';
    tl_copy(driver, size, info.driver);
}

// The link facts of /sys/class/net/NAME, and the driver where sysfs leaves
// the kind open.
void read_link(tl_net_iface* iface, int* socket_fd) {
    char dir[128];
    snprintf(dir, sizeof dir, NET_DIR, iface->name);
    read_mac(iface, dir);
    tl_link_texts texts;
    tl_read_attribute(dir, "type", texts.type, sizeof texts.type);
    tl_read_attribute(dir, "mtu", texts.mtu, sizeof texts.mtu);
    tl_read_attribute(dir, "operstate", texts.operstate, sizeof texts.operstate);
    tl_read_attribute(dir, "speed", texts.speed, sizeof texts.speed);
    tl_read_attribute(dir, "duplex", texts.duplex, sizeof texts.duplex);
    tl_read_attribute(dir, "uevent", texts.uevent, sizeof texts.uevent);
    texts.has_device = has_entry(dir, "device");
    texts.is_wireless = has_entry(dir, "wireless") || has_entry(dir, "phy80211");
    texts.has_bridge = has_entry(dir, "bridge");
    texts.has_bonding = has_entry(dir, "bonding");
    texts.has_tun_flags = has_entry(dir, "tun_flags");
    if (tl_link_needs_driver(&texts))
        query_driver(iface->name, socket_fd, texts.driver, sizeof texts.driver);
    tl_apply_link_texts(&texts, iface);
}

// A whole number as a sysfs attribute holds it ("1500\n"), or -1 for
// anything else (a sign, other text, a figure beyond 63 bits).
long long parse_attribute_number(const char* text) {
    tl_count figure;
    const char* p = text;
    if (!tl_scan_figure(&p, &figure, false) || !figure.is_known || figure.value > 0x7fffffffffffffffULL)
        return -1;
    while (tl_is_blank(*p))
        p++;
    return *p ? -1 : static_cast<long long>(figure.value);
}

bool is_word(const char* text, const char* word) {
    size_t n = strlen(word);
    if (strncmp(text, word, n) != 0)
        return false;
    for (text += n; tl_is_blank(*text); text++) {
    }
    return *text == '\0';
}

// Whether one of the lines of text is line.
bool has_line(const char* text, const char* line) {
    size_t n = strlen(line);
    for (const char* at = text; *at;) {
        const char* end = strchr(at, '\n');
        size_t length = end ? static_cast<size_t>(end - at) : strlen(at);
        if (length == n && strncmp(at, line, n) == 0)
            return true;
        if (!end)
            break;
        at = end + 1;
    }
    return false;
}

// The leading one bits of a mask of n bytes (a mask is contiguous as the
// kernel makes it from a prefix length).
long long prefix_length(const unsigned char* mask, size_t n) {
    long long bits = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned char byte = mask[i];
        for (int bit = 7; bit >= 0 && (byte >> bit) & 1; bit--)
            bits++;
        if (byte != 0xff)
            break;
    }
    return bits;
}

// The address bytes of an IPv4 or IPv6 socket address.
const unsigned char* address_bytes(const struct sockaddr* address) {
    if (address->sa_family == AF_INET)
        return reinterpret_cast<const unsigned char*>(&reinterpret_cast<const struct sockaddr_in*>(address)->sin_addr);
    return reinterpret_cast<const struct sockaddr_in6*>(address)->sin6_addr.s6_addr;
}

int compare_names(const void* a, const void* b) {
    return strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

// The number of distinct names in the list, however many; -1 when the
// memory to sort them cannot be had.
long long count_names(const struct ifaddrs* list) {
    size_t n = 0;
    for (const struct ifaddrs* entry = list; entry; entry = entry->ifa_next)
        n += entry->ifa_name ? 1 : 0;
    if (n == 0)
        return 0;
    const char** names = static_cast<const char**>(malloc(n * sizeof *names));
    if (!names)
        return -1;
    size_t i = 0;
    for (const struct ifaddrs* entry = list; entry; entry = entry->ifa_next)
        if (entry->ifa_name)
            names[i++] = entry->ifa_name;
    qsort(names, n, sizeof *names, compare_names);
    long long distinct = 1;
    for (i = 1; i < n; i++)
        distinct += strcmp(names[i - 1], names[i]) != 0 ? 1 : 0;
    free(names);
    return distinct;
}
} // namespace

const char* tl_ipv4_scope(const unsigned char* a) {
    if (a[0] == 127)
        return "host";
    if (a[0] == 169 && a[1] == 254)
        return "link";
    return "global";
}

// As the kernel classes IPv6 addresses: the loopback address, link-local
// fe80::/10, site-local fec0::/10, a multicast group's own scope; every
// other address (unique local fc00::/7, mapped IPv4 ones) is global.
const char* tl_ipv6_scope(const unsigned char* a) {
    static const unsigned char LOOPBACK[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (memcmp(a, LOOPBACK, 16) == 0)
        return "host";
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80)
        return "link";
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0)
        return "site";
    if (a[0] == 0xff) {
        switch (a[1] & 0x0f) {
        case 1: return "host";
        case 2: return "link";
        case 5: return "site";
        default: return "global";
        }
    }
    return "global";
}

bool tl_add_address(tl_net_iface* iface, const struct sockaddr* address, const struct sockaddr* netmask) {
    if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6) ||
        iface->address_count == TL_MAX_INTERFACE_ADDRESSES)
        return false;
    tl_net_address* out = &iface->addresses[iface->address_count];
    tl_preset(out);
    char text[INET6_ADDRSTRLEN] = "";
    bool is_ipv4 = address->sa_family == AF_INET;
    const unsigned char* bytes = address_bytes(address);
    if (!inet_ntop(address->sa_family, bytes, text, sizeof text))
        return false;
    tl_copy(out->family, sizeof out->family, is_ipv4 ? "ipv4" : "ipv6");
    tl_copy(out->address, sizeof out->address, text);
    tl_copy(out->scope, sizeof out->scope, is_ipv4 ? tl_ipv4_scope(bytes) : tl_ipv6_scope(bytes));
    if (netmask && netmask->sa_family == address->sa_family)
        out->prefix_length = prefix_length(address_bytes(netmask), is_ipv4 ? 4 : 16);
    iface->address_count++;
    return true;
}

bool tl_link_needs_driver(const tl_link_texts* texts) {
    const char* kind = tl_link_kind(texts);
    return !texts->driver[0] && kind && strcmp(kind, "virtual") == 0 &&
           parse_attribute_number(texts->type) == ARPHRD_ETHER;
}

// The kind from the most particular fact down: the loopback's type, a
// wireless, bridge or bond directory, a VLAN's DEVTYPE, a tunnel's flags,
// the veth driver; an Ethernet type with a device behind it is a network
// card; null when not even the type could be read.
const char* tl_link_kind(const tl_link_texts* texts) {
    long long type = parse_attribute_number(texts->type);
    if (type < 0)
        return nullptr;
    if (type == ARPHRD_LOOPBACK)
        return "loopback";
    if (texts->is_wireless)
        return "wireless";
    if (texts->has_bridge)
        return "bridge";
    if (texts->has_bonding)
        return "bond";
    if (has_line(texts->uevent, "DEVTYPE=vlan"))
        return "vlan";
    if (texts->has_tun_flags)
        return "tun";
    if (strcmp(texts->driver, "veth") == 0)
        return "veth";
    if (type == ARPHRD_ETHER && texts->has_device)
        return "ethernet";
    return "virtual";
}

long long tl_parse_link_speed(const char* text) {
    long long mbps = parse_attribute_number(text);
    // An unknown speed is -1; older kernels wrote it unsigned.
    return mbps == 0xffffffffLL ? -1 : mbps;
}

const char* tl_parse_duplex(const char* text) {
    if (is_word(text, "full"))
        return "full";
    if (is_word(text, "half"))
        return "half";
    return "";
}

const char* tl_parse_operstate(const char* text) {
    static const char* const STATES[] = {"up", "down", "dormant", "lowerlayerdown", "notpresent", "testing", "unknown"};
    for (const char* state : STATES)
        if (is_word(text, state))
            return state;
    return "";
}

void tl_apply_link_texts(const tl_link_texts* texts, tl_net_iface* iface) {
    iface->mtu = parse_attribute_number(texts->mtu);
    tl_copy(iface->operstate, sizeof iface->operstate, tl_parse_operstate(texts->operstate));
    iface->speed_mbps = tl_parse_link_speed(texts->speed);
    tl_copy(iface->duplex, sizeof iface->duplex, tl_parse_duplex(texts->duplex));
    const char* kind = tl_link_kind(texts);
    tl_copy(iface->kind, sizeof iface->kind, kind ? kind : "");
}

// Each interface keeps its first IPv4 address (the primary one; secondary
// addresses follow it) and its first IPv6 address that is not link-local,
// else its first link-local one; any entry with the up flag marks it up.
void tl_fold_ifaddrs(const struct ifaddrs* list, tl_net_info* out) {
    for (const struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name)
            continue;
        tl_net_iface* iface = find_or_add(out, entry);
        if (!iface)
            continue;
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && !iface->ipv4[0]) {
            char text[64] = {0};
            const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                tl_copy(iface->ipv4, sizeof iface->ipv4, text);
        } else if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET6 &&
                   (!iface->ipv6[0] || iface->is_ipv6_link_local)) {
            const struct sockaddr_in6* in6 = reinterpret_cast<const struct sockaddr_in6*>(entry->ifa_addr);
            bool is_link_local = IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr);
            char text[128] = {0};
            if ((!iface->ipv6[0] || !is_link_local) && inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) {
                tl_copy(iface->ipv6, sizeof iface->ipv6, text);
                iface->is_ipv6_link_local = is_link_local;
            }
        }
        tl_add_address(iface, entry->ifa_addr, entry->ifa_netmask);
        if (entry->ifa_flags & IFF_UP)
            iface->is_up = 1;
    }
    // Below the cap every name has its record; at the cap the names of the
    // whole list are counted.
    out->interface_count = out->count < TL_MAX_INTERFACES ? out->count : count_names(list);
}

// "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0": interface,
// destination, gateway, flags (RTF_UP is 1), reference count, use, metric,
// mask; the default route has destination and mask 0.
bool tl_parse_default_route(tl_lines* lines, char* iface, size_t size) {
    bool has_route = false;
    unsigned long long best_metric = 0;
    tl_line line;
    tl_ipv4_route route;
    // The first line is the column header.
    bool is_header = true;
    while (tl_lines_next_head(lines, &line)) {
        if (is_header) {
            is_header = false;
            continue;
        }
        if (!tl_parse_ipv4_route(line, &route) || !route.is_default || !route.is_up)
            continue;
        if (!has_route || route.metric < best_metric) {
            tl_copy(iface, size, route.iface);
            best_metric = route.metric;
            has_route = true;
        }
    }
    return has_route;
}

void tl_choose_local_ip(tl_net_info* out, const char* route_iface) {
    out->local_ip[0] = '\0';
    auto usable = [](const tl_net_iface& iface) { return iface.ipv4[0] && strcmp(iface.ipv4, "0.0.0.0") != 0; };
    for (int i = 0; route_iface && route_iface[0] && i < out->count; i++) {
        const tl_net_iface& iface = out->interfaces[i];
        if (strcmp(iface.name, route_iface) == 0 && usable(iface)) {
            tl_copy(out->local_ip, sizeof out->local_ip, iface.ipv4);
            return;
        }
    }
    for (int i = 0; i < out->count; i++) {
        const tl_net_iface& iface = out->interfaces[i];
        if (!iface.is_loopback && iface.is_up && usable(iface)) {
            tl_copy(out->local_ip, sizeof out->local_ip, iface.ipv4);
            return;
        }
    }
}

void tl_impl_network(tl_net_info* out) {
    tl_preset_network(out);
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    tl_fold_ifaddrs(list, out);
    freeifaddrs(list);
    int socket_fd = -1;
    for (int i = 0; i < out->count; i++)
        read_link(&out->interfaces[i], &socket_fd);
    if (socket_fd >= 0)
        close(socket_fd);
    char route_iface[64] = "";
    char buf[1024];
    tl_lines lines;
    if (tl_lines_open(&lines, PROC_NET_ROUTE, buf, sizeof buf)) {
        tl_parse_default_route(&lines, route_iface, sizeof route_iface);
        tl_lines_close(&lines);
    }
    tl_choose_local_ip(out, route_iface);
}
