// An interface's link attributes and addresses from any bytes, written as
// the network document: the input's pieces, split at 0x01 bytes, are the
// type, mtu, operstate, speed, duplex and uevent texts and the driver's
// name; the bits of its first byte say which entries exist; its last 32
// bytes are an address and a netmask, both IPv4 and IPv6.
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include "fuzz.h"
#include "network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tl_net_info net;
    tl_preset_network(&net);
    net.count = 1;
    tl_net_iface* iface = &net.interfaces[0];
    tl_copy(iface->name, sizeof iface->name, "enp3s0");

    std::string text(reinterpret_cast<const char*>(data), size);
    tl_link_texts texts;
    unsigned bits = size ? data[0] : 0;
    texts.has_device = bits & 1;
    texts.is_wireless = bits & 2;
    texts.has_bridge = bits & 4;
    texts.has_bonding = bits & 8;
    texts.has_tun_flags = bits & 16;
    struct {
        char* field;
        size_t size;
    } pieces[] = {{texts.type, sizeof texts.type},     {texts.mtu, sizeof texts.mtu},
                  {texts.operstate, sizeof texts.operstate}, {texts.speed, sizeof texts.speed},
                  {texts.duplex, sizeof texts.duplex}, {texts.uevent, sizeof texts.uevent},
                  {texts.driver, sizeof texts.driver}};
    size_t at = size ? 1 : 0;
    for (auto& piece : pieces) {
        size_t end = text.find('\x01', at);
        std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        tl_copy(piece.field, piece.size, part.c_str());
        at = end == std::string::npos ? text.size() : end + 1;
    }
    tl_link_needs_driver(&texts);
    tl_apply_link_texts(&texts, iface);

    unsigned char bytes[32] = {0};
    memcpy(bytes, data + (size > 32 ? size - 32 : 0), size < 32 ? size : 32);
    sockaddr_in address4 = {}, mask4 = {};
    address4.sin_family = mask4.sin_family = AF_INET;
    memcpy(&address4.sin_addr, bytes, 4);
    memcpy(&mask4.sin_addr, bytes + 16, 4);
    sockaddr_in6 address6 = {}, mask6 = {};
    address6.sin6_family = mask6.sin6_family = AF_INET6;
    memcpy(address6.sin6_addr.s6_addr, bytes, 16);
    memcpy(mask6.sin6_addr.s6_addr, bytes + 16, 16);
    for (int i = 0; i < TL_MAX_INTERFACE_ADDRESSES + 2; i++) {
        tl_add_address(iface, reinterpret_cast<sockaddr*>(&address4), reinterpret_cast<sockaddr*>(&mask4));
        tl_add_address(iface, reinterpret_cast<sockaddr*>(&address6),
                       i % 2 ? reinterpret_cast<sockaddr*>(&mask6) : nullptr);
    }
    if (iface->address_count != TL_MAX_INTERFACE_ADDRESSES)
        abort();
    for (int i = 0; i < iface->address_count; i++)
        if (iface->addresses[i].prefix_length > 128)
            abort();
    expect_module_document("network", network_layout, &net);
    return 0;
}
