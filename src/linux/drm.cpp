// The DRM cards and their connectors, from one listing of /sys/class/drm.
#include <stdlib.h>
#include <string.h>

#include "drm.h"
#include "readers.h"

namespace {

bool take_entry(void* context, const char* name) {
    tl_drm_cards* out = static_cast<tl_drm_cards*>(context);
    if (strncmp(name, "card", 4) != 0 || name[4] < '0' || name[4] >= '0' + TL_DRM_MAX_CARDS)
        return true;
    int card = name[4] - '0';
    if (name[5] == '\0') {
        out->is_present[card] = true;
    } else if (name[5] == '-') {
        out->connector_count[card]++;
        if (out->listed < TL_DRM_MAX_CONNECTORS && name[6] && strlen(name) < sizeof out->connectors[0].name)
            tl_copy(out->connectors[out->listed++].name, sizeof out->connectors[0].name, name);
    }
    return true;
}

int by_name(const void* a, const void* b) {
    return strcmp(static_cast<const tl_drm_connector*>(a)->name, static_cast<const tl_drm_connector*>(b)->name);
}

} // namespace

void tl_scan_drm(tl_drm_cards* out) {
    memset(out, 0, sizeof *out);
    tl_scan_dir(TL_DRM_DIR, take_entry, out);
    qsort(out->connectors, static_cast<size_t>(out->listed), sizeof out->connectors[0], by_name);
}
