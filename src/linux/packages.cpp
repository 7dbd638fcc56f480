// Installed packages: stanzas of the dpkg status file, rows of rpm's SQLite
// database, pacman's package directories and flatpak's applications; then
// apk's and opkg's package lines, xbps's package keys, Portage's package
// directories, and the snaps, Homebrew formulae and the user's flatpaks.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "readers.h"
#include "records.h"

namespace {
constexpr const char* DPKG_STATUS = "/var/lib/dpkg/status";
constexpr const char* RPM_DATABASE = "/var/lib/rpm/rpmdb.sqlite";
constexpr const char* RPM_WAL = "/var/lib/rpm/rpmdb.sqlite-wal";
constexpr const char* RPM_JOURNAL = "/var/lib/rpm/rpmdb.sqlite-journal";
constexpr const char* RPM_PACKAGES_TABLE = "Packages";
constexpr const char* PACMAN_DIR = "/var/lib/pacman/local";
constexpr const char* FLATPAK_APP_DIR = "/var/lib/flatpak/app";
constexpr const char* APK_INSTALLED = "/lib/apk/db/installed";
constexpr const char* XBPS_DIR = "/var/db/xbps";
constexpr const char* PORTAGE_DIR = "/var/db/pkg";
constexpr const char* OPKG_STATUS = "/usr/lib/opkg/status";
constexpr const char* SNAP_DIR = "/snap";
constexpr const char* BREW_CELLAR = "/home/linuxbrew/.linuxbrew/Cellar";
constexpr const char* FLATPAK_USER_APPS = "/.local/share/flatpak/app";
// dpkg's status file streams through a fixed buffer; a real one is a few
// megabytes, and what lies beyond the cap is taken as absent.
constexpr size_t DPKG_CHUNK = 131072;
constexpr size_t DPKG_STATUS_LIMIT = 64 << 20;

// Entries whose name does not start with '.' (only directories, when asked);
// -1 when the directory cannot be opened.
long long count_entries(const char* path, bool is_directories_only) {
    DIR* dir = opendir(path);
    if (!dir)
        return -1;
    long long count = 0;
    while (const struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        bool is_directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            is_directory = fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        count += !is_directories_only || is_directory;
    }
    closedir(dir);
    return count;
}

// Whether the entry is a directory, or (with is_file_too) a regular file;
// a link is neither.
bool is_counted_entry(DIR* dir, const struct dirent* entry, bool is_file_too) {
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    return type == DT_DIR || (is_file_too && type == DT_REG);
}

// Directories and regular files whose name does not start with '.', but
// the names given; -1 when the directory cannot be opened.
long long count_packages_in(const char* path, const char* skip_a = nullptr, const char* skip_b = nullptr) {
    DIR* dir = opendir(path);
    if (!dir)
        return -1;
    long long count = 0;
    while (const struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' || (skip_a && strcmp(name, skip_a) == 0) || (skip_b && strcmp(name, skip_b) == 0))
            continue;
        count += is_counted_entry(dir, entry, true);
    }
    closedir(dir);
    return count;
}

// Portage's CATEGORY/PACKAGE-VERSION directories: two levels, directories
// only; -1 without the database directory.
long long count_portage_packages() {
    DIR* dir = opendir(PORTAGE_DIR);
    if (!dir)
        return -1;
    long long count = 0;
    while (const struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.' || !is_counted_entry(dir, entry, false))
            continue;
        int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        DIR* category = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!category) {
            if (fd >= 0)
                close(fd);
            continue;
        }
        while (const struct dirent* package = readdir(category))
            count += package->d_name[0] != '.' && is_counted_entry(category, package, false);
        closedir(category);
    }
    closedir(dir);
    return count;
}

// Lines of a text file that begin with the label (apk's "P:", opkg's
// "Package:"); -1 without the file, which must be a regular one.
long long count_line_labels(const char* path, const char* label) {
    char buf[4096];
    tl_lines lines;
    if (!tl_lines_open(&lines, path, buf, sizeof buf))
        return -1;
    size_t n = strlen(label);
    long long count = 0;
    tl_line line;
    while (tl_lines_next_head(&lines, &line))
        count += line.len >= n && memcmp(line.text, label, n) == 0;
    tl_lines_close(&lines);
    return count;
}

// The "<key>pkgver</key>" keys of xbps's package database, one per
// package: the file pkgdb-VERSION.plist of the directory, the last such
// name where several are left; -1 without one.
long long count_xbps_packages() {
    DIR* dir = opendir(XBPS_DIR);
    if (!dir)
        return -1;
    char best[256] = "";
    while (const struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        size_t len = strlen(name);
        if (len > 11 && len < sizeof best && strncmp(name, "pkgdb-", 6) == 0 &&
            strcmp(name + len - 6, ".plist") == 0 && strcmp(name, best) > 0)
            memcpy(best, name, len + 1);
    }
    closedir(dir);
    if (!best[0])
        return -1;
    char path[300];
    snprintf(path, sizeof path, "%s/%s", XBPS_DIR, best);
    char buf[4096];
    tl_lines lines;
    if (!tl_lines_open(&lines, path, buf, sizeof buf))
        return -1;
    long long count = 0;
    tl_line line;
    while (tl_lines_next_head(&lines, &line))
        for (const char* at = line.text; (at = strstr(at, "<key>pkgver</key>")); at++)
            count++;
    tl_lines_close(&lines);
    return count;
}

// The applications the user installed with flatpak, under $HOME.
long long count_user_flatpaks() {
    const char* home = tl_env_or("HOME", nullptr);
    char path[4096];
    if (!home || home[0] != '/')
        return -1;
    int n = snprintf(path, sizeof path, "%s%s", home, FLATPAK_USER_APPS);
    return n > 0 && static_cast<size_t>(n) < sizeof path ? count_packages_in(path) : -1;
}

bool read_at(void* context, uint64_t offset, unsigned char* buf, size_t n) {
    int fd = *static_cast<int*>(context);
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Whether a rollback journal beside the database is hot: not empty, with a
// header that a commit has not zeroed. The main file may then hold half a
// transaction.
bool has_hot_journal() {
    int fd = tl_open_regular(RPM_JOURNAL);
    if (fd < 0)
        return false;
    unsigned char head[8] = {0};
    ssize_t got = pread(fd, head, sizeof head, 0);
    bool is_hot = false;
    for (ssize_t i = 0; i < got; i++)
        is_hot = is_hot || head[i] != 0;
    close(fd);
    return is_hot;
}

// One count of the database and its log, and whether the log's header was
// the same after the count as before it (a checkpoint that restarts the log
// changes its salts): only then is the count of one state.
bool count_rpm_once(int fd, long long* count) {
    struct stat st, wal_st;
    if (fstat(fd, &st) != 0)
        return true;
    int wal_fd = tl_open_regular(RPM_WAL);
    unsigned char before[32], after[32];
    bool has_wal = wal_fd >= 0 && fstat(wal_fd, &wal_st) == 0 && read_at(&wal_fd, 0, before, sizeof before);
    tl_page_reader file = {read_at, &fd, static_cast<uint64_t>(st.st_size)};
    tl_page_reader wal = {read_at, &wal_fd, has_wal ? static_cast<uint64_t>(wal_st.st_size) : 0};
    *count = tl_sqlite_count_rows(&file, has_wal ? &wal : nullptr, RPM_PACKAGES_TABLE);
    bool is_stable = !has_wal || (read_at(&wal_fd, 0, after, sizeof after) && memcmp(before, after, sizeof before) == 0);
    if (wal_fd >= 0)
        close(wal_fd);
    return is_stable;
}

// The rows of rpm's Packages table; -1 without an SQLite database (older
// machines keep a Berkeley DB, which is not read), when it fails a check,
// when a hot journal says the file may hold an interrupted transaction, or
// when a checkpoint restarted the log under two reads. The files are only
// read: never written or locked.
long long count_rpm_packages() {
    int fd = tl_open_regular(RPM_DATABASE);
    if (fd < 0)
        return -1;
    long long count = -1;
    if (!has_hot_journal()) {
        bool is_stable = count_rpm_once(fd, &count) || count_rpm_once(fd, &count);
        if (!is_stable)
            count = -1;
    }
    close(fd);
    return count;
}

// Stanzas of the status file; -1 when it is not a regular file, 0 when it is
// one that cannot be read.
long long count_dpkg_packages() {
    struct stat st;
    if (stat(DPKG_STATUS, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    int fd = tl_open_regular(DPKG_STATUS);
    if (fd < 0)
        return 0;
    // On the heap, so that a thread with a small stack can call.
    char* buf = static_cast<char*>(malloc(DPKG_CHUNK));
    tl_package_counter counter;
    tl_package_counter_start(&counter);
    size_t total = 0;
    while (buf && total < DPKG_STATUS_LIMIT) {
        size_t want = DPKG_STATUS_LIMIT - total < DPKG_CHUNK ? DPKG_STATUS_LIMIT - total : DPKG_CHUNK;
        ssize_t n = read(fd, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        tl_count_packages(&counter, buf, static_cast<size_t>(n));
        total += static_cast<size_t>(n);
    }
    free(buf);
    close(fd);
    return counter.count;
}

void append_manager(tl_packages_info* out, int manager, long long count) {
    out->counts[manager] = count;
    if (count < 0)
        return;
    const char* name = TL_PACKAGE_MANAGER_NAMES[manager];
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

// Occurrences of the label wholly inside the chunk, the simple way; where
// the vector tests below leave a tail.
long long count_labels_from(const char* chunk, size_t len, size_t j) {
    long long count = 0;
    for (; j + LABEL_LEN <= len; j++)
        count += chunk[j] == '\n' && memcmp(chunk + j, LABEL, LABEL_LEN) == 0;
    return count;
}

// A line feed followed by a 'P' is rare enough that testing sixteen places
// at a time for it, and the whole label only there, reads the file about as
// fast as it can be read.
} // namespace

long long tl_count_labels_sse2(const char* chunk, size_t len) {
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
    return count + count_labels_from(chunk, len, j);
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The places of the 32 at q where the three tests below pass, one bit each.
__attribute__((target("avx2"), always_inline)) inline uint32_t label_candidates(const char* q) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 8));
    __m256i all = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8('\n')), _mm256_cmpeq_epi8(b, _mm256_set1_epi8('P'))),
        _mm256_cmpeq_epi8(c, _mm256_set1_epi8(':')));
    return static_cast<uint32_t>(_mm256_movemask_epi8(all));
}

} // namespace

// With AVX2: a line feed, a 'P' one byte later and the label's ':' eight
// bytes later, 64 places a step. The three tests together almost never
// pass outside a label, so a step has one branch that is almost never
// taken; about twice as fast as the test above on a real status file.
__attribute__((target("avx2"))) long long tl_count_labels_avx2(const char* chunk, size_t len) {
    long long count = 0;
    size_t j = 0;
    for (; j + 72 <= len; j += 64) {
        uint64_t mask = label_candidates(chunk + j) | static_cast<uint64_t>(label_candidates(chunk + j + 32)) << 32;
        while (__builtin_expect(mask != 0, 0)) {
            size_t i = j + static_cast<size_t>(__builtin_ctzll(mask));
            count += i + LABEL_LEN <= len && memcmp(chunk + i, LABEL, LABEL_LEN) == 0;
            mask &= mask - 1;
        }
    }
    return count + count_labels_from(chunk, len, j);
}

bool tl_has_avx2(void) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

namespace {

// Chosen once, when the library is loaded.
long long (*count_labels)(const char*, size_t) = tl_count_labels_sse2;

__attribute__((constructor)) void choose_label_counter() {
    if (tl_has_avx2())
        count_labels = tl_count_labels_avx2;
}
#else
} // namespace

bool tl_has_avx2(void) {
    return false;
}

namespace {

long long (*const count_labels)(const char*, size_t) = tl_count_labels_sse2;
#endif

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

const char* const TL_PACKAGE_MANAGER_NAMES[TL_PACKAGE_MANAGERS] = {
    "dpkg", "rpm", "pacman", "flatpak", "apk", "xbps", "emerge", "opkg", "snap", "brew", "flatpak-user"};

void tl_impl_packages(tl_packages_info* out) {
    tl_preset_packages(out);
    append_manager(out, 0, count_dpkg_packages());
    append_manager(out, 1, count_rpm_packages());
    // Every installed pacman package is a directory; the database's version
    // file beside them is not one.
    append_manager(out, 2, count_entries(PACMAN_DIR, true));
    append_manager(out, 3, count_entries(FLATPAK_APP_DIR, false));
    append_manager(out, 4, count_line_labels(APK_INSTALLED, "P:"));
    append_manager(out, 5, count_xbps_packages());
    append_manager(out, 6, count_portage_packages());
    append_manager(out, 7, count_line_labels(OPKG_STATUS, "Package:"));
    append_manager(out, 8, count_packages_in(SNAP_DIR, "bin", "README"));
    append_manager(out, 9, count_packages_in(BREW_CELLAR));
    append_manager(out, 10, count_user_flatpaks());
}
