// Network interfaces: getifaddrs folded into one record per name, each
// interface's hardware address from /sys/class/net, and the local address:
// that of the default route's interface in /proc/net/route.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "readers.h"
#include "records.h"
#include "network.h"

namespace {
constexpr const char* NET_ADDRESS = "/sys/class/net/%s/address";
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

void read_mac(tl_net_iface* iface) {
    char path[128];
    char mac[32] = {0};
    snprintf(path, sizeof path, NET_ADDRESS, iface->name);
    if (!tl_read_file_str(path, mac, sizeof mac))
        return;
    tl_trim(mac);
    if (mac[0] && strcmp(mac, ZERO_MAC) != 0)
        tl_copy(iface->mac, sizeof iface->mac, mac);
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
    bool is_header = true, has_route = false;
    unsigned long best_metric = 0;
    tl_line line;
    while (tl_lines_next_head(lines, &line)) {
        if (is_header) {
            is_header = false;
            continue;
        }
        char name[64], destination[16], mask[16];
        unsigned long flags, metric;
        if (sscanf(line.text, "%63s %15s %*s %lx %*s %*s %lu %15s", name, destination, &flags, &metric, mask) != 5)
            continue;
        if (strcmp(destination, "00000000") != 0 || strcmp(mask, "00000000") != 0 || !(flags & 1))
            continue;
        if (!has_route || metric < best_metric) {
            tl_copy(iface, size, name);
            best_metric = metric;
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
    for (int i = 0; i < out->count; i++)
        read_mac(&out->interfaces[i]);
    char route_iface[64] = "";
    char buf[1024];
    tl_lines lines;
    if (tl_lines_open(&lines, PROC_NET_ROUTE, buf, sizeof buf)) {
        tl_parse_default_route(&lines, route_iface, sizeof route_iface);
        tl_lines_close(&lines);
    }
    tl_choose_local_ip(out, route_iface);
}
