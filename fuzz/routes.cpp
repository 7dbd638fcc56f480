// The route tables and the resolver's file from any bytes: the same text
// read as /proc/net/route, /proc/net/ipv6_route and resolv.conf into one
// record (a short line buffer too, so that long lines arrive in pieces),
// which keeps its lists ordered and within their caps and is written as
// the module's document.
#include <string.h>

#include "fuzz.h"
#include "routes.h"

namespace {

// IPv4 before IPv6, each by metric; counts within the caps.
void expect_sound(const tl_routes_dns_info& r) {
    if (r.gateway_count < 0 || r.gateway_count > TL_MAX_GATEWAYS || r.dns_server_count < 0 ||
        r.dns_server_count > TL_MAX_DNS_SERVERS || r.search_domain_count < 0 ||
        r.search_domain_count > TL_MAX_SEARCH_DOMAINS)
        abort();
    for (int i = 1; i < r.gateway_count; i++) {
        const tl_gateway_entry &a = r.gateways[i - 1], &b = r.gateways[i];
        bool a6 = strcmp(a.family, "ipv6") == 0, b6 = strcmp(b.family, "ipv6") == 0;
        if (a6 > b6 || (a6 == b6 && a.metric > b.metric))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    for (size_t capacity : {size_t{64}, size_t{2048}}) {
        tl_routes_dns_info r;
        tl_preset_routes_dns(&r);
        text_lines v4(text, capacity), v6(text, capacity), conf(text, capacity), upstream(text, capacity);
        tl_parse_ipv4_gateways(&v4.lines, &r);
        tl_parse_ipv6_gateways(&v6.lines, &r);
        tl_parse_resolv_conf(&conf.lines, &r, false);
        if (tl_names_resolved_stub(&r)) {
            r.dns_server_count = 0;
            tl_parse_resolv_conf(&upstream.lines, &r, true);
        }
        expect_sound(r);
        expect_module_document("routes_dns", routes_dns_layout, &r);
    }
    return 0;
}
