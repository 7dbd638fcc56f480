// The DRM cards and their connectors, from one listing of /sys/class/drm.
#include <string.h>

#include "drm.h"
#include "readers.h"

namespace {

bool comes_before(const tl_drm_connector& a, const tl_drm_connector& b) {
    return strcmp(a.name, b.name) < 0;
}

// The smallest names offered, at most capacity of them, in a heap whose top
// is the largest kept: which are kept depends on the names alone, never on
// the order they come in.
struct smallest_names {
    tl_drm_connector* names;
    int count;
    int capacity;

    void swap(int i, int j) {
        tl_drm_connector t = names[i];
        names[i] = names[j];
        names[j] = t;
    }

    // Moves names[i] down the heap of the first limit names.
    void sift_down(int i, int limit) {
        for (;;) {
            int largest = i;
            for (int child = 2 * i + 1; child <= 2 * i + 2 && child < limit; child++)
                if (comes_before(names[largest], names[child]))
                    largest = child;
            if (largest == i)
                return;
            swap(i, largest);
            i = largest;
        }
    }

    void offer(const char* name) {
        tl_drm_connector n;
        tl_copy(n.name, sizeof n.name, name);
        if (count == capacity) {
            if (!comes_before(n, names[0]))
                return;
            names[0] = n;
            sift_down(0, count);
            return;
        }
        int i = count++;
        names[i] = n;
        for (; i > 0 && comes_before(names[(i - 1) / 2], names[i]); i = (i - 1) / 2)
            swap(i, (i - 1) / 2);
    }

    // Turns the heap into name order.
    void sort() {
        for (int end = count - 1; end > 0; end--) {
            swap(0, end);
            sift_down(0, end);
        }
    }
};

struct scan {
    tl_drm_cards* out;
    smallest_names kept;
    long entries;
    bool is_too_large;
};

bool take_entry(void* context, const char* name) {
    scan* s = static_cast<scan*>(context);
    if (++s->entries > TL_DRM_MAX_ENTRIES) {
        s->is_too_large = true;
        return false;
    }
    if (strncmp(name, "card", 4) != 0 || name[4] < '0' || name[4] >= '0' + TL_DRM_MAX_CARDS)
        return true;
    int card = name[4] - '0';
    if (name[5] == '\0') {
        s->out->is_present[card] = true;
    } else if (name[5] == '-') {
        s->out->connector_count[card]++;
        if (s->kept.names && name[6] && strlen(name) < sizeof(tl_drm_connector::name))
            s->kept.offer(name);
    }
    return true;
}

} // namespace

void tl_scan_drm(tl_drm_cards* out, tl_drm_connector* connectors) {
    memset(out, 0, sizeof *out);
    scan s = {out, {connectors, 0, TL_DRM_MAX_CONNECTORS}, 0, false};
    tl_scan_dir(TL_DRM_DIR, take_entry, &s);
    if (s.is_too_large) {
        memset(out, 0, sizeof *out);
        s.kept.count = 0;
    }
    s.kept.sort();
    out->connectors = connectors;
    out->listed = s.kept.count;
}
