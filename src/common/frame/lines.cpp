// The line reader's walk over its buffer: whole lines, long lines in
// pieces, and searches for a label at a line start. Its bytes come from a
// text or from the source's pull function (a file, in the readers).
#include <string.h>

#include "lines.h"

void tl_lines_from_text(tl_lines* r, const char* text, char* buf, size_t capacity) {
    r->pull = nullptr;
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

void lines_fill(tl_lines* r) {
    if (r->start > 0) {
        memmove(r->buf, r->buf + r->start, r->end - r->start);
        r->end -= r->start;
        r->start = 0;
    }
    size_t space = r->capacity - 1 - r->end;
    size_t got = 0;
    if (r->pull) {
        got = space ? r->pull(r, r->buf + r->end, space) : 0;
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

bool tl_lines_next_head(tl_lines* r, tl_line* line) {
    while (tl_lines_next(r, line)) {
        if (!line->is_continued)
            return true;
    }
    return false;
}

