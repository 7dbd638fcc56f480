// The network probe's pure parsers: the default route, the local address
// and the folding of an address list.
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
// One record per interface name of an address list, at most 16, and the
// number of its names (-1 when the memory to count them cannot be had).
void tl_fold_ifaddrs(const struct ifaddrs* list, tl_net_info* out);

#endif
