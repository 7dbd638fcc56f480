// The line reader, over a text or a source that a reader pulls from: pure
// walking of a caller's buffer, so that the decoders of formats use it
// without reading a file themselves.
#ifndef TERALUNE_LINES_H
#define TERALUNE_LINES_H

#include <stddef.h>

// Line reader over a file or a text, through a caller's buffer. It hands out
// pieces of at most capacity - 1 bytes, NUL-terminated, without the line feed.
// A line that fits is one piece; a longer one arrives as several, and every
// piece after the first says so, so that no part of a long line is ever taken
// for a line of its own.
struct tl_lines {
    // More bytes of the source into buf (at most space): their count, 0 at
    // its end; null for a text.
    size_t (*pull)(tl_lines* r, char* buf, size_t space);
    int fd;               // the file a reader pulls from, or -1
    const char* text;     // source text when pull is null
    size_t text_left;
    char* buf;
    size_t capacity;
    size_t start, end;    // unread bytes are buf[start, end)
    bool is_eof;
    bool is_mid_line;     // the last piece handed out did not end its line
    size_t file_left;     // bytes the file may still give
};

struct tl_line {
    char* text;           // NUL-terminated piece
    size_t len;
    bool is_continued;    // a later piece of a line already begun
    bool is_complete;     // the line ends with this piece
};

void tl_lines_from_text(tl_lines* r, const char* text, char* buf, size_t capacity);
bool tl_lines_next(tl_lines* r, tl_line* line);
// The next line's first piece; the rest of a long line is passed over.
bool tl_lines_next_head(tl_lines* r, tl_line* line);
// Passes over the source to the next line that begins with label (the
// current line counts when the reader is at its start); the next piece is
// then that line's first. False at the end of the source.
bool tl_lines_skip_to(tl_lines* r, const char* label);
// The same, up to the first line whose first character is_end holds for
// (null: none): false there (the reader then stands at that line) or at
// the end.
bool tl_lines_skip_to_before(tl_lines* r, const char* label, bool (*is_end)(char first));

#endif
