// Shared readers of the probes: whole-file and attribute reads, the line
// reader's file source and the environment.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "readers.h"

namespace {

constexpr size_t READ_CHUNK = 4096;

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

// A file is read up to its cap; what lies beyond is taken as absent.
size_t pull_file(tl_lines* r, char* buf, size_t space) {
    if (r->fd < 0)
        return 0;
    if (space > r->file_left)
        space = r->file_left;
    ssize_t n = space ? read_some(r->fd, buf, space) : 0;
    size_t got = n > 0 ? static_cast<size_t>(n) : 0;
    r->file_left -= got;
    return got;
}

} // namespace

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
    if (!block) {
        lseek(fd, 0, SEEK_SET);
        size_t capacity = READ_CHUNK;
        block = static_cast<char*>(malloc(capacity));
        while (block && count < TL_WHOLE_FILE_LIMIT) {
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
    // A path that does not fit is no file: cut, it would name another one.
    int n = snprintf(path, sizeof path, "%s/%s", dir, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return 0;
    return tl_read_file_str(path, field, size);
}

int tl_read_first_line(const char* path, char* field, size_t size) {
    if (size > 0)
        field[0] = '\0';
    if (!tl_read_file_str(path, field, size))
        return 0;
    char* end = strchr(field, '\n');
    if (end)
        *end = '\0';
    return 1;
}

size_t tl_read_head(const char* path, unsigned char* buf, size_t n) {
    int fd = tl_open_regular(path);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < n) {
        ssize_t got = read_some(fd, reinterpret_cast<char*>(buf) + done, n - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    return done;
}

bool tl_read_label(const char* path, const char* label, char* field, size_t size) {
    char buf[512];
    tl_lines lines;
    if (!tl_lines_open(&lines, path, buf, sizeof buf))
        return false;
    size_t n = strlen(label);
    bool is_found = false;
    tl_line line;
    while (!is_found && tl_lines_next_head(&lines, &line))
        if (strncmp(line.text, label, n) == 0) {
            tl_copy(field, size, line.text + n);
            is_found = true;
        }
    tl_lines_close(&lines);
    return is_found;
}

bool tl_scan_dir(const char* path, bool (*on_entry)(void* context, const char* name), void* context) {
    DIR* dir = opendir(path);
    if (!dir)
        return false;
    while (const struct dirent* entry = readdir(dir))
        if (!on_entry(context, entry->d_name))
            break;
    closedir(dir);
    return true;
}

int tl_file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

const char* tl_env_or(const char* name, const char* fallback) {
    const char* v = getenv(name);
    return v && *v ? v : fallback;
}

int tl_lines_open(tl_lines* r, const char* path, char* buf, size_t capacity) {
    tl_lines_from_text(r, "", buf, capacity);
    r->fd = tl_open_regular(path);
    r->pull = pull_file;
    r->file_left = TL_LINE_SOURCE_LIMIT;
    return r->fd >= 0;
}

void tl_lines_close(tl_lines* r) {
    if (r->fd >= 0)
        close(r->fd);
    r->fd = -1;
}
