// Network interfaces: getifaddrs folded into one record per name, each
// interface's hardware address from /sys/class/net, and the local address.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>

#include "readers.h"
#include "records.h"

namespace {
constexpr const char* NET_ADDRESS = "/sys/class/net/%s/address";
constexpr const char* ZERO_MAC = "00:00:00:00:00:00";

tl_net_iface* find_or_add(tl_net_info* out, const struct ifaddrs* entry) {
    for (int i = 0; i < out->count; i++)
        if (strcmp(out->interfaces[i].name, entry->ifa_name) == 0)
            return &out->interfaces[i];
    if (out->count == TL_MAX_INTERFACES)
        return nullptr;
    tl_net_iface* iface = &out->interfaces[out->count++];
    memset(iface, 0, sizeof *iface);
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
} // namespace

// A later address of the same family replaces an earlier one; any entry with
// the up flag marks its interface up.
void tl_fold_ifaddrs(const struct ifaddrs* list, tl_net_info* out) {
    for (const struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name)
            continue;
        tl_net_iface* iface = find_or_add(out, entry);
        if (!iface)
            continue;
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            char text[64] = {0};
            const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                tl_copy(iface->ipv4, sizeof iface->ipv4, text);
        } else if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET6) {
            char text[128] = {0};
            const struct sockaddr_in6* in6 = reinterpret_cast<const struct sockaddr_in6*>(entry->ifa_addr);
            if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text))
                tl_copy(iface->ipv6, sizeof iface->ipv6, text);
        }
        if (entry->ifa_flags & IFF_UP)
            iface->is_up = 1;
    }
}

// Whether the interface is up does not matter: a down interface that holds
// an address can be chosen.
void tl_choose_local_ip(tl_net_info* out) {
    out->local_ip[0] = '\0';
    for (int i = 0; i < out->count; i++) {
        const tl_net_iface* iface = &out->interfaces[i];
        if (!iface->is_loopback && iface->ipv4[0] && strcmp(iface->ipv4, "0.0.0.0") != 0) {
            tl_copy(out->local_ip, sizeof out->local_ip, iface->ipv4);
            return;
        }
    }
}

void tl_preset_network(tl_net_info* out) {
    out->count = 0;
    out->local_ip[0] = '\0';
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
    tl_choose_local_ip(out);
}
