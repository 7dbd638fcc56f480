// Default gateways and name servers: the default routes of /proc/net/route
// and /proc/net/ipv6_route that leave through a gateway, and the servers
// and search domains of /etc/resolv.conf (systemd-resolved's upstream
// servers where that file names only its local stub).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include "readers.h"
#include "routes.h"

namespace {

constexpr const char* PROC_NET_ROUTE = "/proc/net/route";
constexpr const char* PROC_NET_IPV6_ROUTE = "/proc/net/ipv6_route";
// The route flags of both files: the kernel's RTF_UP and RTF_GATEWAY.
constexpr unsigned long long ROUTE_UP = 0x1, ROUTE_GATEWAY = 0x2;
// Longer than any line of the three files; the rest of a longer line is
// passed over.
constexpr size_t LINE_CAPACITY = 2048;

bool is_word_blank(char c) {
    return c == ' ' || c == '\t';
}

// Splits text in place into at most max words separated by blanks; their
// number. A word that runs to the end of a piece that does not end its
// line may be cut there and is left out.
int split_words(const tl_line& line, char** words, int max) {
    int n = 0;
    char* p = line.text;
    while (n < max) {
        while (is_word_blank(*p))
            p++;
        if (!*p)
            break;
        char* start = p;
        while (*p && !is_word_blank(*p))
            p++;
        bool is_last = !*p;
        if (is_last && !line.is_complete)
            break;
        words[n++] = start;
        if (is_last)
            break;
        *p++ = '\0';
    }
    return n;
}

// A hexadecimal figure of 1 to max_digits digits and nothing else.
bool hex_value(const char* s, size_t max_digits, unsigned long long* value) {
    size_t n = strlen(s);
    if (n == 0 || n > max_digits)
        return false;
    unsigned long long v = 0;
    for (size_t i = 0; i < n; i++) {
        int d = tl_hex_digit(s[i]);
        if (d < 0)
            return false;
        v = v << 4 | static_cast<unsigned>(d);
    }
    *value = v;
    return true;
}

// Exactly 2 * n hexadecimal digits, as bytes in their order.
bool hex_bytes(const char* s, unsigned char* bytes, size_t n) {
    if (strlen(s) != 2 * n)
        return false;
    for (size_t i = 0; i < n; i++) {
        int high = tl_hex_digit(s[2 * i]), low = tl_hex_digit(s[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

bool is_ipv6(const tl_gateway_entry& entry) {
    return entry.family[3] == '6';
}

// Inserted after every entry that sorts before it or with it: IPv4 before
// IPv6, then by metric. At the cap the last entry is dropped.
void add_gateway(tl_routes_dns_info* out, bool is_v6, const char* address, const char* iface,
                 unsigned long long metric) {
    int at = out->gateway_count;
    while (at > 0) {
        const tl_gateway_entry& before = out->gateways[at - 1];
        if (is_ipv6(before) < is_v6 || (is_ipv6(before) == is_v6 && before.metric <= static_cast<long long>(metric)))
            break;
        at--;
    }
    if (at >= TL_MAX_GATEWAYS)
        return;
    if (out->gateway_count < TL_MAX_GATEWAYS)
        out->gateway_count++;
    for (int i = out->gateway_count - 1; i > at; i--)
        out->gateways[i] = out->gateways[i - 1];
    tl_gateway_entry* entry = &out->gateways[at];
    tl_preset(entry);
    tl_copy(entry->family, sizeof entry->family, is_v6 ? "ipv6" : "ipv4");
    tl_copy(entry->address, sizeof entry->address, address);
    if (strcmp(iface, "*") != 0)
        tl_copy(entry->interface, sizeof entry->interface, iface);
    entry->metric = static_cast<long long>(metric);
}

// A name server's address as the C library takes it: IPv4 in any form
// inet_aton reads, with nothing after it, or IPv6 with an optional zone
// after '%'; written in the standard form, the zone as it stands.
bool server_address(char* word, char* text, size_t size) {
    struct in_addr v4;
    if (strspn(word, "0123456789abcdefABCDEFxX.") == strlen(word) && inet_aton(word, &v4))
        return inet_ntop(AF_INET, &v4, text, static_cast<socklen_t>(size)) != nullptr;
    char* zone = strchr(word, '%');
    if (zone)
        *zone++ = '\0';
    struct in6_addr v6;
    char standard[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET6, word, &v6) != 1 || !inet_ntop(AF_INET6, &v6, standard, sizeof standard))
        return false;
    tl_copy(text, size, standard);
    size_t len = strlen(text);
    if (zone && *zone && len + 2 < size) {
        text[len] = '%';
        tl_copy(text + len + 1, size - len - 1, zone);
    }
    return true;
}

// What follows keyword and its blanks where the line begins with keyword
// and a blank; null otherwise.
char* after_keyword(char* text, const char* keyword) {
    size_t n = strlen(keyword);
    if (strncmp(text, keyword, n) != 0 || !is_word_blank(text[n]))
        return nullptr;
    return text + n;
}

void set_search_domains(tl_routes_dns_info* out, char** words, int n) {
    out->search_domain_count = 0;
    for (int i = 0; i < n && out->search_domain_count < TL_MAX_SEARCH_DOMAINS; i++) {
        tl_search_domain_entry* entry = &out->search_domains[out->search_domain_count++];
        tl_preset(entry);
        tl_copy(entry->name, sizeof entry->name, words[i]);
    }
}

// Runs parse over the lines of the file at path; false when it cannot be
// opened as a regular file.
template <typename Parse>
bool parse_file(const char* path, Parse parse) {
    char buf[LINE_CAPACITY];
    tl_lines lines;
    if (!tl_lines_open(&lines, path, buf, sizeof buf))
        return false;
    parse(&lines);
    tl_lines_close(&lines);
    return true;
}

} // namespace

// "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0": interface,
// destination, gateway (the address's bytes as a number of the machine's
// byte order), flags, reference count, use, metric, mask. The kernel writes
// the metric, a 32-bit unsigned figure, as a signed one.
bool tl_parse_ipv4_route(const tl_line& line, tl_ipv4_route* out) {
    char* w[8];
    unsigned long long destination, gateway, flags, mask;
    if (split_words(line, w, 8) != 8 || !hex_value(w[1], 8, &destination) || !hex_value(w[2], 8, &gateway) ||
        !hex_value(w[3], 8, &flags) || !hex_value(w[7], 8, &mask))
        return false;
    const char* figure = w[6];
    tl_count metric;
    if (!tl_scan_figure(&figure, &metric, true) || *figure)
        return false;
    out->iface = w[0];
    out->is_default = destination == 0 && mask == 0;
    out->is_up = flags & ROUTE_UP;
    out->has_gateway = flags & ROUTE_GATEWAY;
    out->gateway = static_cast<uint32_t>(gateway);
    // The low 32 bits: "-1" is 4294967295.
    out->metric = metric.value & 0xffffffffULL;
    return true;
}

void tl_parse_ipv4_gateways(tl_lines* lines, tl_routes_dns_info* out) {
    tl_line line;
    tl_ipv4_route route;
    // The first line is the column header.
    bool is_header = true;
    while (tl_lines_next_head(lines, &line)) {
        if (is_header) {
            is_header = false;
            continue;
        }
        if (!tl_parse_ipv4_route(line, &route) || !route.is_default || !route.is_up || !route.has_gateway)
            continue;
        struct in_addr address;
        address.s_addr = route.gateway;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &address, text, sizeof text))
            add_gateway(out, false, text, route.iface, route.metric);
    }
}

// "00000000000000000000000000000000 00 <source> 00 fe800000000000000000000000000001
// 00000400 00000001 00000000 00450003 eth0": destination and its prefix
// length, source and its length, next hop, metric, reference count, use,
// flags, device; addresses as their 16 bytes in order.
void tl_parse_ipv6_gateways(tl_lines* lines, tl_routes_dns_info* out) {
    tl_line line;
    while (tl_lines_next_head(lines, &line)) {
        char* w[10];
        unsigned char destination[16], next_hop[16];
        unsigned long long prefix, metric, flags;
        if (split_words(line, w, 10) != 10 || !hex_bytes(w[0], destination, 16) || !hex_value(w[1], 2, &prefix) ||
            !hex_bytes(w[4], next_hop, 16) || !hex_value(w[5], 8, &metric) || !hex_value(w[8], 8, &flags))
            continue;
        static const unsigned char ANY[16] = {};
        if (prefix != 0 || memcmp(destination, ANY, 16) != 0 ||
            (flags & (ROUTE_UP | ROUTE_GATEWAY)) != (ROUTE_UP | ROUTE_GATEWAY))
            continue;
        char text[INET6_ADDRSTRLEN];
        if (inet_ntop(AF_INET6, next_hop, text, sizeof text))
            add_gateway(out, true, text, w[9], metric);
    }
}

void tl_parse_resolv_conf(tl_lines* lines, tl_routes_dns_info* out, bool is_servers_only) {
    tl_line line;
    while (tl_lines_next_head(lines, &line)) {
        char* text = line.text;
        if (text[0] == '#' || text[0] == ';')
            continue;
        char* rest;
        char* words[TL_MAX_SEARCH_DOMAINS];
        if ((rest = after_keyword(text, "nameserver"))) {
            tl_line tail = line;
            tail.text = rest;
            char address[sizeof out->dns_servers[0].address];
            if (out->dns_server_count < TL_MAX_DNS_SERVERS && split_words(tail, words, 1) == 1 &&
                server_address(words[0], address, sizeof address)) {
                tl_dns_server_entry* entry = &out->dns_servers[out->dns_server_count++];
                tl_preset(entry);
                tl_copy(entry->address, sizeof entry->address, address);
            }
        } else if (is_servers_only) {
            continue;
        } else if ((rest = after_keyword(text, "domain")) || (rest = after_keyword(text, "search"))) {
            // "domain" names one domain, "search" a list; a line with
            // none leaves the list as it was.
            tl_line tail = line;
            tail.text = rest;
            bool is_domain = text[0] == 'd';
            int n = split_words(tail, words, is_domain ? 1 : TL_MAX_SEARCH_DOMAINS);
            if (n > 0)
                set_search_domains(out, words, n);
        }
    }
}

bool tl_names_resolved_stub(const tl_routes_dns_info* info) {
    for (int i = 0; i < info->dns_server_count; i++)
        if (strcmp(info->dns_servers[i].address, TL_RESOLVED_STUB) == 0)
            return true;
    return false;
}

void tl_impl_routes_dns(tl_routes_dns_info* out) {
    tl_preset_routes_dns(out);
    parse_file(PROC_NET_ROUTE, [out](tl_lines* lines) { tl_parse_ipv4_gateways(lines, out); });
    parse_file(PROC_NET_IPV6_ROUTE, [out](tl_lines* lines) { tl_parse_ipv6_gateways(lines, out); });
    if (!parse_file(TL_RESOLV_CONF, [out](tl_lines* lines) { tl_parse_resolv_conf(lines, out, false); }))
        return;
    tl_copy(out->dns_source, sizeof out->dns_source, TL_RESOLV_CONF);
    if (!tl_names_resolved_stub(out))
        return;
    int stub_servers = out->dns_server_count;
    out->dns_server_count = 0;
    if (parse_file(TL_RESOLVED_UPSTREAM, [out](tl_lines* lines) { tl_parse_resolv_conf(lines, out, true); }))
        tl_copy(out->dns_source, sizeof out->dns_source, TL_RESOLVED_UPSTREAM);
    else
        out->dns_server_count = stub_servers;
}
