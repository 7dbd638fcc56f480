// The DRM room: the cards and connectors under /sys/class/drm that the gpu
// and the resolution probes share, from one scan with one limit.
#ifndef TERALUNE_DRM_H
#define TERALUNE_DRM_H

#include <stddef.h>

constexpr const char* TL_DRM_DIR = "/sys/class/drm";
// Cards 0 to 7 ("card0" to "card7"), and at most this many of their
// connectors listed by name: a machine has a few dozen at most.
constexpr int TL_DRM_MAX_CARDS = 8;
constexpr int TL_DRM_MAX_CONNECTORS = 256;
// The one limit of the scan: an entry beyond the first 2^20 of the
// directory ends it with no card and no connector at all.
constexpr long TL_DRM_MAX_ENTRIES = 1L << 20;

struct tl_drm_connector {
    char name[64]; // "card0-eDP-1"
};

struct tl_drm_cards {
    bool is_present[TL_DRM_MAX_CARDS];
    // Every connector of each card, listed or not.
    long long connector_count[TL_DRM_MAX_CARDS];
    // Where the caller gives room for TL_DRM_MAX_CONNECTORS of them: the
    // connectors with the smallest names, in name order (card by card, and
    // by connector within a card), whatever order the directory gives.
    tl_drm_connector* connectors;
    int listed;
};

// The cards and connectors of one scan of the DRM directory; connectors,
// when not null, holds TL_DRM_MAX_CONNECTORS names. A connector is named
// after its card: "card0-HDMI-A-1" belongs to card 0, never to card 10.
void tl_scan_drm(tl_drm_cards* out, tl_drm_connector* connectors);

#endif
