// The JSON answer of the geolocation service: its strings decoded and its
// members scanned.
#ifndef TERALUNE_JSON_SCAN_H
#define TERALUNE_JSON_SCAN_H

#include <stddef.h>

#include "frame.h"

// What an answer of the geolocation service says: the three values (empty
// when not given) and whether it reports a failure.
struct tl_geo_answer {
    char ip[64];
    char country[64];
    char city[64];
    bool is_failure;
};
// The first "query", "country" and "city" values of the text, and whether
// it reports a failure.
void tl_scan_geo_json(const char* text, size_t len, tl_geo_answer* out);

#endif
