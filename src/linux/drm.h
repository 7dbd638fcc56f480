// The DRM room: the cards and connectors under /sys/class/drm that the gpu
// and the resolution probes share, from one scan with one limit.
#ifndef TERALUNE_DRM_H
#define TERALUNE_DRM_H

#include <stddef.h>

constexpr const char* TL_DRM_DIR = "/sys/class/drm";
// Cards 0 to 7 ("card0" to "card7"), and at most this many of their
// connectors listed by name.
constexpr int TL_DRM_MAX_CARDS = 8;
constexpr int TL_DRM_MAX_CONNECTORS = 32;

struct tl_drm_connector {
    char name[64]; // "card0-eDP-1"
};

struct tl_drm_cards {
    bool is_present[TL_DRM_MAX_CARDS];
    // Every connector of each card, listed or not.
    long long connector_count[TL_DRM_MAX_CARDS];
    // The connectors with a name after the card's, in name order: card by
    // card, and by connector within a card.
    tl_drm_connector connectors[TL_DRM_MAX_CONNECTORS];
    int listed;
};

// The cards and connectors of one scan of the DRM directory. A connector
// is named after its card: "card0-HDMI-A-1" belongs to card 0, never to
// card 10.
void tl_scan_drm(tl_drm_cards* out);

#endif
