// Installed packages: stanzas of the dpkg status file and the entries of the
// rpm, pacman and flatpak directories.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "../internal.h"

namespace {
constexpr const char* DPKG_STATUS = "/var/lib/dpkg/status";

struct manager_dir {
    const char* name;
    const char* path;
};

constexpr manager_dir MANAGER_DIRS[] = {
    {"rpm", "/var/lib/rpm"},
    {"pacman", "/var/lib/pacman/local"},
    {"flatpak", "/var/lib/flatpak/exports/share/flatpak/app"},
};

// Entries whose name does not start with '.'; -1 when the directory cannot
// be opened.
long long count_entries(const char* path) {
    DIR* dir = opendir(path);
    if (!dir)
        return -1;
    long long count = 0;
    while (const struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            count++;
    }
    closedir(dir);
    return count;
}

void append_manager(tl_packages_info* out, const char* name, long long count) {
    if (count < 0)
        return;
    size_t used = strlen(out->managers);
    snprintf(out->managers + used, sizeof out->managers - used, "%s%s: %lld", used ? ", " : "", name,
             count);
    out->total += count;
}
} // namespace

// Every line that starts with "Package: " opens a stanza, whatever its status.
// The status file is large, so it is searched for the line feed and label
// together rather than walked line by line; the text is taken as if a line
// feed stood before it, and a label split between two chunks is found
// through the tail kept from the first.
namespace {

constexpr char LABEL[] = "\nPackage: ";
constexpr size_t LABEL_LEN = sizeof LABEL - 1;

// Occurrences of the label wholly inside the chunk. A line feed followed by
// a 'P' is rare enough that testing sixteen places at a time for it, and the
// whole label only there, reads the file about as fast as it can be read.
long long count_labels(const char* chunk, size_t len) {
    long long count = 0;
    size_t j = 0;
#ifdef __SSE2__
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i p = _mm_set1_epi8('P');
    for (; j + 17 <= len; j += 16) {
        __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + j));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + j + 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(at, line_feed), _mm_cmpeq_epi8(next, p))));
        while (mask) {
            size_t i = j + static_cast<size_t>(__builtin_ctz(mask));
            count += i + LABEL_LEN <= len && memcmp(chunk + i, LABEL, LABEL_LEN) == 0;
            mask &= mask - 1;
        }
    }
#endif
    for (; j + LABEL_LEN <= len; j++)
        count += chunk[j] == '\n' && memcmp(chunk + j, LABEL, LABEL_LEN) == 0;
    return count;
}

} // namespace

void tl_package_counter_start(tl_package_counter* c) {
    c->tail[0] = '\n';
    c->tail_len = 1;
    c->count = 0;
}

void tl_count_packages(tl_package_counter* c, const char* chunk, size_t len) {    char seam[2 * LABEL_LEN];
    size_t head = len < LABEL_LEN - 1 ? len : LABEL_LEN - 1;
    memcpy(seam, c->tail, c->tail_len);
    memcpy(seam + c->tail_len, chunk, head);
    size_t seam_len = c->tail_len + head;
    for (size_t i = 0; i < c->tail_len && i + LABEL_LEN <= seam_len; i++)
        c->count += memcmp(seam + i, LABEL, LABEL_LEN) == 0;
    c->count += count_labels(chunk, len);
    // Keep the last bytes of the tail and the chunk together.
    char joined[sizeof c->tail + sizeof c->tail];
    size_t keep_chunk = len < sizeof c->tail ? len : sizeof c->tail;
    memcpy(joined, c->tail, c->tail_len);
    memcpy(joined + c->tail_len, chunk + len - keep_chunk, keep_chunk);
    size_t joined_len = c->tail_len + keep_chunk;
    c->tail_len = joined_len < sizeof c->tail ? joined_len : sizeof c->tail;
    memcpy(c->tail, joined + joined_len - c->tail_len, c->tail_len);
}

void tl_impl_packages(tl_packages_info* out) {
    memset(out, 0, sizeof *out);
    long long dpkg = -1;
    if (tl_file_exists(DPKG_STATUS)) {
        // A status file that exists but cannot be read still shows dpkg, with 0.
        dpkg = 0;
        int fd = open(DPKG_STATUS, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buf[65536];
            tl_package_counter counter;
            tl_package_counter_start(&counter);
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
                if (n > 0)
                    tl_count_packages(&counter, buf, static_cast<size_t>(n));
            close(fd);
            dpkg = counter.count;
        }
    }
    append_manager(out, "dpkg", dpkg);
    for (const manager_dir& m : MANAGER_DIRS)
        append_manager(out, m.name, count_entries(m.path));
}
