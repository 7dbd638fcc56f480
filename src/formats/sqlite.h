// The SQLite database file format, read-only: the row count of one table,
// with its write-ahead log.
#ifndef TERALUNE_SQLITE_H
#define TERALUNE_SQLITE_H

#include <stddef.h>
#include <stdint.h>

// A file read at offsets: n bytes at offset into buf, false when the file
// gives fewer. size is the file's size in bytes.
struct tl_page_reader {
    bool (*read)(void* context, uint64_t offset, unsigned char* buf, size_t n);
    void* context;
    uint64_t size;
};
// What a count read of a write-ahead log: whether it read one (the database
// is in that mode), the log's header as it stood and, for a valid log, the
// frames up to its last valid commit with the checksum there.
struct tl_wal_mark {
    bool is_read;
    bool has_header;
    unsigned char header[32];
    uint64_t frames;
    uint32_t sum[2];
};
// Rows of the named table (its name in any case) of an SQLite database
// file, with its write-ahead log where the database is in that mode (wal may
// be null: no log); -1 when the file is not one, fails any check of its
// pages, or is larger than any real package database. mark, when given,
// receives what was read of the log.
long long tl_sqlite_count_rows(const tl_page_reader* file, const tl_page_reader* wal, const char* table,
                               tl_wal_mark* mark = nullptr);
// Whether the log still holds what the mark says and nothing more that
// counts: the same header bytes, and no valid commit after the marked frames
// (a log is only appended to until a checkpoint restarts it with a new
// header). Only then can no checkpoint have copied pages the count did not
// take from the log into the main file.
bool tl_sqlite_wal_holds(const tl_page_reader* wal, const tl_wal_mark* mark);

#endif
