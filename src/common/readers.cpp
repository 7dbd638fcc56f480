// Shared readers of the probes: whole-file reads, the line reader, bounded
// copies, trimming, the "unknown" default, numbers and the environment.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "readers.h"

namespace {

// Reads regular files and in-memory text into buffers and blocks with fixed upper bounds, and
// turns the bytes into fields, numbers and lines. File access starts at tl_open_regular, and reads
// go through read_some, so the file type check and the retry after a signal each sit in one place.
// Bounded copies go through tl_copy, which cuts between UTF-8 characters. The line reader keeps
// its state in a caller's tl_lines: open it or point it at text first, then take lines or skip to
// a label, then close it. Unread bytes lie between start and end, and lines_fill refills behind
// them.
constexpr size_t READ_CHUNK = 4096;

// Repeats a read that a signal interrupted before any byte came. The result may be shorter than n,
// so callers that need more must loop; 0 is the end of the file.
ssize_t read_some(int fd, char* buf, size_t n) {
    for (;;) {
        ssize_t got = read(fd, buf, n);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// Reads to the end of the file into buf (at most size - 1 bytes); -1 on a
// read error.
ssize_t read_into(int fd, char* buf, size_t size) {
    size_t count = 0;
    while (count + 1 < size) {
        ssize_t got = read_some(fd, buf + count, size - 1 - count);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        count += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(count);
}

} // namespace

// The caller owns the descriptor returned. The type is checked with fstat on the open descriptor,
// not on the path, so the answer holds for the very file that will be read.
int tl_open_regular(const char* path, struct stat* st) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer. It changes
    // nothing for a regular file.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat local;
    if (!st)
        st = &local;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Returns a NUL-terminated heap block that the caller frees, or null. An empty file gives an empty
// string, not null. The text may hold NUL bytes of its own, which only length reveals; length is
// written on success alone.
char* tl_read_file(const char* path, size_t* length) {
    struct stat st;
    int fd = tl_open_regular(path, &st);
    if (fd < 0)
        return nullptr;
    char* block = nullptr;
    size_t count = 0;
    // A file of known size is read in one go, up to the cap; /proc and /sys
    // files report a size of 0 or a page and are read in growing chunks to
    // their end or to the cap.
    if (st.st_size > 0) {
        size_t size = static_cast<uint64_t>(st.st_size) < TL_WHOLE_FILE_LIMIT ? static_cast<size_t>(st.st_size)
                                                                             : TL_WHOLE_FILE_LIMIT;
        block = static_cast<char*>(malloc(size + 1));
        if (block) {
            ssize_t got = read_into(fd, block, size + 1);
            if (got >= 0) {
                count = static_cast<size_t>(got);
            } else {
                free(block);
                block = nullptr;
            }
        }
    }
    // Also reached when the sized read failed or its block could not be had. That read may have
    // moved the file offset, hence the seek to the start; count is still 0 then.
    if (!block) {
        lseek(fd, 0, SEEK_SET);
        size_t capacity = READ_CHUNK;
        block = static_cast<char*>(malloc(capacity));
        while (block && count < TL_WHOLE_FILE_LIMIT) {
            // Keeps room for a full chunk and the final NUL. On the first pass 0 + 4096 + 1
            // exceeds 4096, so the block grows to 8192 at once and the first read may ask for 8191
            // bytes.
            if (count + READ_CHUNK + 1 > capacity) {
                char* bigger = static_cast<char*>(realloc(block, capacity * 2));
                if (!bigger) {
                    free(block);
                    block = nullptr;
                    break;
                }
                block = bigger;
                capacity *= 2;
            }
            size_t want = capacity - 1 - count;
            if (want > TL_WHOLE_FILE_LIMIT - count)
                want = TL_WHOLE_FILE_LIMIT - count;
            ssize_t got = read_some(fd, block + count, want);
            if (got < 0) {
                free(block);
                block = nullptr;
                break;
            }
            if (got == 0)
                break;
            count += static_cast<size_t>(got);
        }
    }
    close(fd);
    if (!block)
        return nullptr;
    block[count] = '\0';
    if (length)
        *length = count;
    return block;
}

// Returns 1 only when the end of the file was reached within limit. Pieces already handed on are
// not taken back when a later read fails or the file proves too long, so the caller must discard
// its result on 0. A piece has no NUL and its buffer is reused by the next read; an empty file
// gives 1 without a call.
int tl_read_pieces(const char* path, char* buf, size_t capacity, size_t limit,
                   void (*on_piece)(void* context, const char* piece, size_t len), void* context) {
    struct stat st;
    int fd = tl_open_regular(path, &st);
    if (fd < 0)
        return 0;
    // A file that says it is longer is not read at all.
    bool is_whole = capacity > 0 && static_cast<uint64_t>(st.st_size) <= limit;
    for (size_t total = 0; is_whole;) {
        // One byte past the limit tells a file that grew beyond it.
        size_t want = limit - total < capacity ? limit - total + 1 : capacity;
        ssize_t got = read_some(fd, buf, want);
        if (got <= 0) {
            is_whole = got == 0;
            break;
        }
        if (static_cast<size_t>(got) > limit - total) {
            is_whole = false;
            break;
        }
        on_piece(context, buf, static_cast<size_t>(got));
        total += static_cast<size_t>(got);
    }
    close(fd);
    return is_whole;
}

// On failure the field keeps its old content, since tl_copy runs only after a successful read.
int tl_read_file_str(const char* path, char* field, size_t size) {
    if (size == 0)
        return 0;
    // Small fields are read straight into a stack buffer: the field takes at
    // most size - 1 bytes, so nothing beyond them is needed.
    char local[1024];
    if (size > sizeof local) {
        char* text = tl_read_file(path, nullptr);
        if (!text)
            return 0;
        tl_copy(field, size, text);
        free(text);
        return 1;
    }
    int fd = tl_open_regular(path);
    if (fd < 0)
        return 0;
    ssize_t got = read_into(fd, local, size);
    close(fd);
    if (got < 0)
        return 0;
    local[got] = '\0';
    tl_copy(field, size, local);
    return 1;
}

int tl_read_attribute(const char* dir, const char* name, char* field, size_t size) {
    char path[512];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    return tl_read_file_str(path, field, size);
}

// Length of the well-formed character at s, or 0 for a NUL or a malformed sequence. A NUL is no
// continuation byte and the tests run left to right, so a sequence cut off by the terminator is
// refused without reading past it.
size_t tl_utf8_length(const unsigned char* s) {
    unsigned char c = s[0];
    auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    if (c < 0x80)
        return c ? 1 : 0;
    if (c >= 0xC2 && c <= 0xDF)
        return cont(s[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // The second byte's range is narrowed to refuse overlong forms after E0 and surrogates
        // after ED: E2 82 AC gives 3, ED A0 80 gives 0. The four-byte case likewise bars overlong
        // forms after F0 and values above U+10FFFF after F4.
        unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        return s[1] >= lo && s[1] <= hi && cont(s[2]) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        return s[1] >= lo && s[1] <= hi && cont(s[2]) && cont(s[3]) ? 4 : 0;
    }
    return 0;
}

// A fixed set, unlike isspace, whose answer may depend on the locale.
bool tl_is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns n, or less where the first n bytes end inside a character, so that the partial character
// is dropped. Only the length announced by the lead byte is checked, not whether the sequence is
// valid.
size_t tl_utf8_cut(const char* s, size_t n) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
    size_t start = n;
    // Back over at most three continuation bytes to the byte that leads them.
    while (start > 0 && n - start < 3 && (u[start - 1] & 0xC0) == 0x80)
        start--;
    if (start == 0)
        return n;
    unsigned char lead = u[start - 1];
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return lead >= 0xC0 && start - 1 + need > n ? start - 1 : n;
}

void tl_copy(char* field, size_t size, const char* s) {
    if (size == 0)
        return;
    size_t n = strnlen(s, size - 1);
    // A byte other than NUL at s[n] means the text was cut, and only then can the cut split a
    // character. With size 3 and the bytes 61 C3 A9, n is 2, the lead C3 needs two bytes, and the
    // copy ends after 61.
    if (s[n] != '\0')
        n = tl_utf8_cut(s, n);
    // memmove lets s lie inside field itself.
    memmove(field, s, n);
    field[n] = '\0';
}

void tl_trim(char* s) {
    if (!s)
        return;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\n' || s[n - 1] == '\r'))
        s[--n] = '\0';
    size_t lead = 0;
    while (s[lead] == ' ' || s[lead] == '\t')
        lead++;
    // The count includes the NUL, so the shifted text stays terminated.
    if (lead)
        memmove(s, s + lead, n - lead + 1);
}

void tl_ensure(char* field, size_t size) {
    if (field && field[0] == '\0')
        tl_copy(field, size, "unknown");
}

int tl_file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Null gives -1, but text without leading digits gives 0, and a figure out of range is clamped to
// the limits of long long.
long long tl_parse_ll(const char* s) {
    return s ? strtoll(s, nullptr, 10) : -1;
}

// Moves *p past the digits only on success; on false both *p and figure are untouched. A negative
// or overflowing figure still returns true with is_known false, so the caller can go on to the
// next one.
bool tl_scan_figure(const char** p, tl_count* figure, bool is_signed) {
    const char* q = *p;
    while (tl_is_blank(*q))
        q++;
    bool is_negative = is_signed && *q == '-';
    if (is_signed && (*q == '-' || *q == '+'))
        q++;
    if (*q < '0' || *q > '9')
        return false;
    unsigned long long v = 0;
    bool is_overflow = false;
    // The overflow flag sticks while the loop runs on, so all digits are consumed even when v no
    // longer means anything.
    for (; *q >= '0' && *q <= '9'; q++)
        is_overflow |= __builtin_mul_overflow(v, 10ULL, &v) ||
                       __builtin_add_overflow(v, static_cast<unsigned long long>(*q - '0'), &v);
    // Overflow stores the largest value; a negative figure is stored wrapped, so "-5" becomes 2^64
    // - 5.
    figure->value = is_overflow ? ~0ULL : is_negative ? 0ULL - v : v;
    figure->is_known = !is_overflow && !is_negative;
    *p = q;
    return true;
}

double tl_parse_dbl(const char* s) {
    return s ? strtod(s, nullptr) : -1.0;
}

// A variable set to nothing counts as unset. The result may point into the environment, so it is
// not the caller's to free.
const char* tl_env_or(const char* name, const char* fallback) {
    const char* v = getenv(name);
    return v && *v ? v : fallback;
}

char* tl_strdup(const char* s) {
    if (!s)
        s = "";
    size_t n = strlen(s) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy)
        memcpy(copy, s, n);
    return copy;
}

// ---- line reader -----------------------------------------------------------

int tl_lines_open(tl_lines* r, const char* path, char* buf, size_t capacity) {
    // Must come first, because it resets the descriptor and file_left. If the open then fails, the
    // reader is left on an empty text.
    tl_lines_from_text(r, "", buf, capacity);
    r->fd = tl_open_regular(path);
    r->file_left = TL_LINE_SOURCE_LIMIT;
    return r->fd >= 0;
}

// The text is not copied here, so it must outlive the reading, as must buf.
void tl_lines_from_text(tl_lines* r, const char* text, char* buf, size_t capacity) {
    r->fd = -1;
    r->text = text;
    r->text_left = strlen(text);
    r->buf = buf;
    r->capacity = capacity;
    r->start = 0;
    r->end = 0;
    r->is_eof = capacity < 2;
    r->is_mid_line = false;
    r->file_left = 0;
}

namespace {

// Moves the unread bytes to the front, then appends what the source gives. Callers must leave room
// for at least one more byte: a fill that adds nothing, be it for lack of space, a read error or
// the cap, marks the end of the source. The last byte of the buffer stays free for the NUL of
// tl_lines_next.
void lines_fill(tl_lines* r) {
    if (r->start > 0) {
        memmove(r->buf, r->buf + r->start, r->end - r->start);
        r->end -= r->start;
        r->start = 0;
    }
    size_t space = r->capacity - 1 - r->end;
    size_t got = 0;
    if (r->fd >= 0) {
        // A file is read up to its cap; what lies beyond is taken as absent.
        if (space > r->file_left)
            space = r->file_left;
        ssize_t n = space ? read_some(r->fd, r->buf + r->end, space) : 0;
        got = n > 0 ? static_cast<size_t>(n) : 0;
        r->file_left -= got;
    } else {
        got = r->text_left < space ? r->text_left : space;
        memcpy(r->buf + r->end, r->text, got);
        r->text += got;
        r->text_left -= got;
    }
    if (got == 0)
        r->is_eof = true;
    r->end += got;
}

} // namespace

// The text points into the buffer and holds only until the next call that fills it. With capacity
// 8, "abcdefghij" and its line feed come as "abcdefg", not complete, then "hij", continued and
// complete.
bool tl_lines_next(tl_lines* r, tl_line* line) {
    for (;;) {
        char* from = r->buf + r->start;
        size_t avail = r->end - r->start;
        char* nl = avail ? static_cast<char*>(memchr(from, '\n', avail)) : nullptr;
        bool is_complete;
        size_t len;
        if (nl) {
            len = static_cast<size_t>(nl - from);
            r->start += len + 1;
            is_complete = true;
        } else if (avail == r->capacity - 1 || (r->is_eof && avail > 0)) {
            // A full buffer without a line feed is the first part of a long
            // line; at the end of the source the rest is a last line.
            len = avail;
            r->start = r->end;
            is_complete = r->is_eof;
        } else if (r->is_eof) {
            return false;
        } else {
            lines_fill(r);
            continue;
        }
        from[len] = '\0';
        line->text = from;
        line->len = len;
        line->is_continued = r->is_mid_line;
        line->is_complete = is_complete;
        r->is_mid_line = !is_complete;
        return true;
    }
}

bool tl_lines_skip_to(tl_lines* r, const char* label) {
    return tl_lines_skip_to_before(r, label, nullptr);
}

// On success the next line read is the one that starts with label. When is_end stops the search,
// the next line is the one that stopped it, even if it also starts with label. False without
// moving when the label is empty, longer than 63 bytes or too long for the buffer, which must hold
// n kept bytes, a new one and a NUL.
bool tl_lines_skip_to_before(tl_lines* r, const char* label, bool (*is_end)(char first)) {
    size_t n = strlen(label);
    char needle[64];
    if (n == 0 || n + 1 > sizeof needle || n + 2 > r->capacity)
        return false;
    needle[0] = '\n';
    memcpy(needle + 1, label, n);
    bool is_at_line_start = !r->is_mid_line;
    for (;;) {
        char* from = r->buf + r->start;
        char* end = r->buf + r->end;
        size_t avail = r->end - r->start;
        // The line at the current position has no line feed before it in the unread bytes, so the
        // needle cannot find it and it is compared directly, once enough bytes are there.
        if (is_at_line_start && avail < n && !r->is_eof) {
            lines_fill(r);
            continue;
        }
        if (is_at_line_start && avail > 0) {
            if (is_end && is_end(from[0]))
                return false;
            if (avail >= n && memcmp(from, label, n) == 0) {
                r->is_mid_line = false;
                return true;
            }
        }
        is_at_line_start = false;
        // The first line that ends the search, where the text shows it.
        char* limit = end;
        bool is_limited = false;
        for (char* p = from; is_end && (p = static_cast<char*>(memchr(p, '\n', static_cast<size_t>(end - p)))) &&
                             p + 1 < end;
             p++)
            if (is_end(p[1])) {
                limit = p + 1;
                is_limited = true;
                break;
            }
        // Searching only up to limit keeps a label behind the ending line from being found.
        char* hit = static_cast<char*>(memmem(from, static_cast<size_t>(limit - from), needle, n + 1));
        if (hit) {
            r->start = static_cast<size_t>(hit + 1 - r->buf);
            r->is_mid_line = false;
            return true;
        }
        if (is_limited || r->is_eof) {
            r->start = static_cast<size_t>(limit - r->buf);
            r->is_mid_line = false;
            return false;
        }
        // The label may begin in the last n bytes, its line feed with it.
        r->start = r->end - (avail < n ? avail : n);
        lines_fill(r);
    }
}

// Gives only the first part of a line longer than the buffer and drops the rest of it.
bool tl_lines_next_head(tl_lines* r, tl_line* line) {
    while (tl_lines_next(r, line)) {
        if (!line->is_continued)
            return true;
    }
    return false;
}

void tl_lines_close(tl_lines* r) {
    if (r->fd >= 0)
        close(r->fd);
    // Makes a second close harmless.
    r->fd = -1;
}
