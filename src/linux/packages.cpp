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
#include "sqlite.h"
#include "packages.h"

namespace {
constexpr const char* DPKG_STATUS = "/var/lib/dpkg/status";
constexpr const char* RPM_DATABASE = "/var/lib/rpm/rpmdb.sqlite";
constexpr const char* RPM_WAL = "/var/lib/rpm/rpmdb.sqlite-wal";
constexpr const char* RPM_WAL_INDEX = "/var/lib/rpm/rpmdb.sqlite-shm";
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
// Portage's database is walked two levels deep and at most this far: the
// entries of its own directory (the categories, a few hundred on any real
// machine) and the entries of both levels together (a few thousand), hidden
// ones too but "." and "..". Past either its count is unknown rather than
// partial, and the call stays short whatever the tree holds.
constexpr long long PORTAGE_MAX_CATEGORIES = 1024;
constexpr long long PORTAGE_MAX_ENTRIES = 32768;
// The package databases that are text stream through a fixed buffer.
// apk's, opkg's and xbps's are read whole or not at all: a real one is at
// most some tens of megabytes (apk's lists every file, about 9 KiB a
// package). dpkg's status file is a few megabytes, and what lies beyond its
// cap is taken as absent.
constexpr size_t PACKAGE_FILE_CHUNK = 131072;
constexpr size_t PACKAGE_LIST_LIMIT = 256 << 20;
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

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Portage's CATEGORY/PACKAGE-VERSION directories: two levels, directories
// only; -1 without the database directory, or past the bounds of the walk.
long long count_portage_packages() {
    DIR* dir = opendir(PORTAGE_DIR);
    if (!dir)
        return -1;
    long long count = 0, categories = 0, entries = 0;
    while (const struct dirent* entry = readdir(dir)) {
        if (is_dot_or_dot_dot(entry->d_name))
            continue;
        if (++categories > PORTAGE_MAX_CATEGORIES || ++entries > PORTAGE_MAX_ENTRIES) {
            count = -1;
            break;
        }
        if (entry->d_name[0] == '.' || !is_counted_entry(dir, entry, false))
            continue;
        int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        DIR* category = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!category) {
            if (fd >= 0)
                close(fd);
            continue;
        }
        while (const struct dirent* package = readdir(category)) {
            if (is_dot_or_dot_dot(package->d_name))
                continue;
            if (++entries > PORTAGE_MAX_ENTRIES) {
                count = -1;
                break;
            }
            count += package->d_name[0] != '.' && is_counted_entry(category, package, false);
        }
        closedir(category);
        if (count < 0)
            break;
    }
    closedir(dir);
    return count;
}

void count_piece(void* counter, const char* piece, size_t len) {
    tl_count_text(static_cast<tl_text_counter*>(counter), piece, len);
}

// Occurrences of the text in the whole of a package database (apk's and
// opkg's lines, xbps's keys); -1 without the file, which must be a regular
// one, or when it cannot be read whole.
long long count_text_in(const char* path, const char* text) {
    tl_text_counter counter;
    tl_text_counter_start(&counter, text);
    // On the heap, so that a thread with a small stack can call.
    char* buf = static_cast<char*>(malloc(PACKAGE_FILE_CHUNK));
    bool is_whole = buf && tl_read_pieces(path, buf, PACKAGE_FILE_CHUNK, PACKAGE_LIST_LIMIT, count_piece, &counter);
    free(buf);
    return is_whole ? counter.count : -1;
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
    return count_text_in(path, "<key>pkgver</key>");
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

// What a writer or a checkpoint changes in one of the database's files:
// the file's identity, size and times, and its first bytes (the main file's
// header, the log's header, the head of the log's shared index with its
// change counter, frame count and checkpoint progress, up to the readers'
// marks, which any reader of the database moves). A missing file is all
// zeros.
struct file_mark {
    unsigned long long facts[7];
    unsigned char head[100];
};

void mark_file(const char* path, size_t head_len, file_mark* mark) {
    memset(mark, 0, sizeof *mark);
    struct stat st;
    int fd = tl_open_regular(path, &st);
    if (fd < 0)
        return;
    const unsigned long long facts[] = {st.st_dev, st.st_ino, static_cast<unsigned long long>(st.st_size),
                                        static_cast<unsigned long long>(st.st_mtim.tv_sec),
                                        static_cast<unsigned long long>(st.st_mtim.tv_nsec),
                                        static_cast<unsigned long long>(st.st_ctim.tv_sec),
                                        static_cast<unsigned long long>(st.st_ctim.tv_nsec)};
    static_assert(sizeof facts == sizeof mark->facts, "one place for each fact");
    memcpy(mark->facts, facts, sizeof facts);
    if (head_len > sizeof mark->head || !read_at(&fd, 0, mark->head, head_len))
        memset(mark->head, 0xFF, sizeof mark->head);
    close(fd);
}

struct rpm_mark {
    file_mark files[3];
};

void mark_rpm_files(rpm_mark* mark) {
    mark_file(RPM_DATABASE, 100, &mark->files[0]);
    mark_file(RPM_WAL, 32, &mark->files[1]);
    mark_file(RPM_WAL_INDEX, 100, &mark->files[2]);
}

// One count of the database and its log, and whether it is the count of
// one state: the database the descriptor reads is the one at the path,
// nothing that a writer or a checkpoint changes in the three files changed
// during the count, and the log holds no commit that the count did not read.
// A checkpoint copies only committed frames of the log into the main file,
// so the main file's pages were then those of the state the log was read in.
// No database, or a hot journal beside it, is a stable absence.
bool count_rpm_once(long long* count) {
    *count = -1;
    struct stat st, wal_st;
    int fd = tl_open_regular(RPM_DATABASE, &st);
    if (fd < 0)
        return true;
    if (has_hot_journal()) {
        close(fd);
        return true;
    }
    rpm_mark before, after;
    mark_rpm_files(&before);
    bool is_same_file = before.files[0].facts[0] == st.st_dev && before.files[0].facts[1] == st.st_ino;
    int wal_fd = tl_open_regular(RPM_WAL, &wal_st);
    tl_page_reader file = {read_at, &fd, static_cast<uint64_t>(st.st_size)};
    tl_page_reader wal = {read_at, &wal_fd, wal_fd >= 0 ? static_cast<uint64_t>(wal_st.st_size) : 0};
    tl_wal_mark wal_mark;
    *count = tl_sqlite_count_rows(&file, wal_fd >= 0 ? &wal : nullptr, RPM_PACKAGES_TABLE, &wal_mark);
    if (wal_fd >= 0 && fstat(wal_fd, &wal_st) == 0)
        wal.size = static_cast<uint64_t>(wal_st.st_size);
    bool is_stable = *count < 0 || wal_fd < 0 || tl_sqlite_wal_holds(&wal, &wal_mark);
    if (wal_fd >= 0)
        close(wal_fd);
    close(fd);
    mark_rpm_files(&after);
    return is_same_file && is_stable && memcmp(&before, &after, sizeof before) == 0;
}

// The rows of rpm's Packages table; -1 without an SQLite database (older
// machines keep a Berkeley DB, which is not read), when it fails a check,
// when a hot journal says the file may hold an interrupted transaction, or
// when the database changed under two counts. The files are only read:
// never written or locked.
long long count_rpm_packages() {
    long long count = -1;
    return count_rpm_once(&count) || count_rpm_once(&count) ? count : -1;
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
    char* buf = static_cast<char*>(malloc(PACKAGE_FILE_CHUNK));
    tl_text_counter counter;
    tl_package_counter_start(&counter);
    size_t total = 0;
    while (buf && total < DPKG_STATUS_LIMIT) {
        size_t want = DPKG_STATUS_LIMIT - total < PACKAGE_FILE_CHUNK ? DPKG_STATUS_LIMIT - total : PACKAGE_FILE_CHUNK;
        ssize_t n = read(fd, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        tl_count_text(&counter, buf, static_cast<size_t>(n));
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

void tl_text_counter_start(tl_text_counter* c, const char* text) {
    size_t len = strlen(text);
    c->text = text;
    c->len = len >= 1 && len <= sizeof c->tail + 1 ? len : 0;
    c->count_in = nullptr;
    c->tail[0] = '\n';
    c->tail_len = 1;
    c->count = 0;
}

void tl_count_text(tl_text_counter* c, const char* piece, size_t len) {
    if (c->len == 0)
        return;
    // Occurrences that begin in the tail end in this piece.
    const size_t keep = c->len - 1;
    char seam[2 * sizeof c->tail];
    size_t head = len < keep ? len : keep;
    memcpy(seam, c->tail, c->tail_len);
    memcpy(seam + c->tail_len, piece, head);
    for (size_t i = 0; i < c->tail_len && i + c->len <= c->tail_len + head; i++)
        c->count += memcmp(seam + i, c->text, c->len) == 0;
    if (c->count_in) {
        c->count += c->count_in(piece, len);
    } else {
        const char* end = piece + len;
        for (const char* at = piece; (at = static_cast<const char*>(memmem(at, static_cast<size_t>(end - at), c->text,
                                                                          c->len)));
             at++)
            c->count++;
    }
    // Keep the last bytes of the tail and the piece together.
    size_t from_piece = len < keep ? len : keep;
    size_t from_tail = keep - from_piece < c->tail_len ? keep - from_piece : c->tail_len;
    memmove(c->tail, c->tail + c->tail_len - from_tail, from_tail);
    memcpy(c->tail + from_tail, piece + len - from_piece, from_piece);
    c->tail_len = from_tail + from_piece;
}

void tl_package_counter_start(tl_text_counter* c) {
    tl_text_counter_start(c, LABEL);
    c->count_in = count_labels;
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
    append_manager(out, 4, count_text_in(APK_INSTALLED, "\nP:"));
    append_manager(out, 5, count_xbps_packages());
    append_manager(out, 6, count_portage_packages());
    append_manager(out, 7, count_text_in(OPKG_STATUS, "\nPackage:"));
    append_manager(out, 8, count_packages_in(SNAP_DIR, "bin", "README"));
    append_manager(out, 9, count_packages_in(BREW_CELLAR));
    append_manager(out, 10, count_user_flatpaks());
}
