// The routes_dns probe's pure parsers: the default gateways of the kernel's
// route tables and the resolver's configuration file.
#ifndef TERALUNE_ROUTES_H
#define TERALUNE_ROUTES_H

#include <stdint.h>

#include "lines.h"
#include "records.h"

// The resolver's file, and the one systemd-resolved writes with its
// upstream servers where the first names only its local stub.
constexpr const char* TL_RESOLV_CONF = "/etc/resolv.conf";
constexpr const char* TL_RESOLVED_UPSTREAM = "/run/systemd/resolve/resolv.conf";
constexpr const char* TL_RESOLVED_STUB = "127.0.0.53";

// A line of /proc/net/route after its column header: its interface
// (in the line's text), whether it is a default route (destination and
// mask 0), up and through a gateway, the gateway (its bytes in order) and
// the metric.
struct tl_ipv4_route {
    const char* iface;
    bool is_default, is_up, has_gateway;
    uint32_t gateway;
    unsigned long long metric;
};
bool tl_parse_ipv4_route(const tl_line& line, tl_ipv4_route* out);

// The default gateways of the text of /proc/net/route (IPv4) and of
// /proc/net/ipv6_route (IPv6), added to out's list: IPv4 before IPv6, each
// lowest metric first, the file's order among equal ones; past the cap the
// highest are left out.
void tl_parse_ipv4_gateways(tl_lines* lines, tl_routes_dns_info* out);
void tl_parse_ipv6_gateways(tl_lines* lines, tl_routes_dns_info* out);

// The name servers (every "nameserver" line with an address, in order, up
// to the cap) and, unless is_servers_only, the search domains (of the last
// "search" or "domain" line) of a resolv.conf text, as the C library reads
// it: a keyword counts at the start of a line, followed by a blank; a line
// starting with '#' or ';' is a comment.
void tl_parse_resolv_conf(tl_lines* lines, tl_routes_dns_info* out, bool is_servers_only);

// Whether the servers name systemd-resolved's local stub.
bool tl_names_resolved_stub(const tl_routes_dns_info* info);

#endif
