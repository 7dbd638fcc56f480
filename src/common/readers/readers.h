// The readers of the probes: whole files, attributes, the line reader and
// the environment. Only the shared frame and the probes see this header: an
// export cannot read a source.
#ifndef TERALUNE_READERS_H
#define TERALUNE_READERS_H

#include <stddef.h>

#include "frame.h"
#include "lines.h"

// Whole-file reads take at most the first TL_WHOLE_FILE_LIMIT bytes; line
// readers over a file stop after TL_LINE_SOURCE_LIMIT bytes. Both are far
// above any real source: what lies beyond is taken as absent, so that a
// huge or endless file never makes a call slow or large.
constexpr size_t TL_WHOLE_FILE_LIMIT = 1 << 20;
constexpr size_t TL_LINE_SOURCE_LIMIT = 16 << 20;

// The sources that more than one probe reads.
constexpr const char* TL_PROC_STAT = "/proc/stat";
constexpr const char* TL_PROC_CPUINFO = "/proc/cpuinfo";
constexpr const char* TL_PROC_MEMINFO = "/proc/meminfo";
constexpr const char* TL_PROC_SELF_CGROUP = "/proc/self/cgroup";
// The firmware's DMI attributes, and a board's device tree at its older
// place.
constexpr const char* TL_DMI_DIR = "/sys/class/dmi/id";
constexpr const char* TL_PROC_DEVICE_TREE = "/proc/device-tree";

// A descriptor of the regular file at path, opened read-only, or -1. Anything
// else there (a FIFO, a device, a directory) counts as a missing file: the
// pseudo-files of /proc and /sys are regular files.
// st, when given, receives the file's status.
struct stat;
int tl_open_regular(const char* path, struct stat* st = nullptr);
char* tl_read_file(const char* path, size_t* length);
int tl_read_file_str(const char* path, char* field, size_t size);
int tl_file_exists(const char* path);
const char* tl_env_or(const char* name, const char* fallback);
// The file name inside directory dir, read as tl_read_file_str reads it;
// 0 where the two make a path of 512 bytes or more.
int tl_read_attribute(const char* dir, const char* name, char* field, size_t size);

// The file's first line, without its line feed, read as tl_read_file_str
// reads it; 0, the field empty, when the file cannot be read (errno says
// why).
int tl_read_first_line(const char* path, char* field, size_t size);
// The first n bytes of the file at path, or fewer where it is shorter: a
// file of any size is read no further. Their count, 0 when it cannot be
// read.
size_t tl_read_head(const char* path, unsigned char* buf, size_t n);
// The rest of the first line of the file that begins with label ("Key:"
// with its colon); false without such a line.
bool tl_read_label(const char* path, const char* label, char* field, size_t size);
// Hands the name of each entry of the directory at path to on_entry, in the
// directory's order, until on_entry returns false; false when the
// directory cannot be opened.
bool tl_scan_dir(const char* path, bool (*on_entry)(void* context, const char* name), void* context);

// Reads the regular file at path to its end through the caller's buffer,
// handing each piece (at most capacity bytes) to on_piece. 1 when the whole
// file was read; 0 when it is not a regular file, a read fails, or it is,
// or grows while it is read to, longer than limit bytes. What was handed
// out before a 0 is then only part of the file.
int tl_read_pieces(const char* path, char* buf, size_t capacity, size_t limit,
                   void (*on_piece)(void* context, const char* piece, size_t len), void* context);

// The line reader over a file (lines.h walks it): 1 when the file was
// opened; the reader owns the descriptor until tl_lines_close.
int tl_lines_open(tl_lines* r, const char* path, char* buf, size_t capacity);
void tl_lines_close(tl_lines* r);

#endif
