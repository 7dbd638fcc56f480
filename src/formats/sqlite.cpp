// The SQLite database file format, read-only and without a library: the
// number of rows of one table, from the schema table on page 1 and the
// cells of the table's b-tree leaves. Every page number, offset and count is
// checked against the file; a file that fails any check gives no count.
// A database in write-ahead-log mode is read with its log: a page's newest
// frame up to the last valid commit replaces the main file's page, as
// SQLite reads it.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "frame.h"
#include "sqlite.h"

namespace {

constexpr unsigned char MAGIC[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};
constexpr size_t HEADER_SIZE = 100;
constexpr unsigned char INTERIOR_TABLE = 0x05;
constexpr unsigned char LEAF_TABLE = 0x0D;
// Far deeper than any real table: a b-tree of 4 KiB pages holds billions of
// rows at depth 6.
constexpr int MAX_DEPTH = 32;
// Far above any real rpm database (4 GiB of 4 KiB pages): the visited-page
// bitmap is 128 KiB at most. A larger database gives no count.
constexpr uint64_t MAX_PAGES = 1ULL << 20;
// The log's frames that are indexed at most (1 GiB of 4 KiB pages); SQLite
// checkpoints at 1000 pages by default.
constexpr uint64_t MAX_FRAMES = 1ULL << 18;
constexpr size_t WAL_HEADER_SIZE = 32;
constexpr size_t WAL_FRAME_HEADER_SIZE = 24;

unsigned read_be16(const unsigned char* p) {
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

uint32_t read_be32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A varint at p, not reading at or beyond end; the position after it, or
// null when it runs past end.
const unsigned char* read_varint(const unsigned char* p, const unsigned char* end, uint64_t* value) {
    uint64_t v = 0;
    for (int i = 0; i < 9; i++) {
        if (p >= end)
            return nullptr;
        unsigned char b = *p++;
        if (i == 8) {
            *value = v << 8 | b;
            return p;
        }
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return p;
        }
    }
    return nullptr;
}

// A page of the log: page number and the frame (from 0) that holds its
// newest committed content.
struct wal_page {
    uint32_t page;
    uint32_t frame;
};

struct database {
    const tl_page_reader* file;
    const tl_page_reader* wal; // null: the main file alone
    size_t page_size;
    size_t usable_size;
    uint64_t page_count;
    unsigned char* page;      // one page
    unsigned char* visited;   // a bit per page
    wal_page* wal_pages;      // sorted by page, one entry a page
    size_t wal_page_count;
};

// Reads page n (from 1) into db->page: from its newest committed frame in
// the log, else from the main file.
bool read_page(const database* db, uint64_t n) {
    size_t lo = 0, hi = db->wal_page_count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (db->wal_pages[mid].page < n)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < db->wal_page_count && db->wal_pages[lo].page == n) {
        uint64_t at = WAL_HEADER_SIZE + static_cast<uint64_t>(db->wal_pages[lo].frame) *
                                            (WAL_FRAME_HEADER_SIZE + db->page_size) + WAL_FRAME_HEADER_SIZE;
        return db->wal->read(db->wal->context, at, db->page, db->page_size);
    }
    return db->file->read(db->file->context, (n - 1) * db->page_size, db->page, db->page_size);
}

// Page number n (from 1) into db->page; false when it is out of range, was
// visited before (a loop), or cannot be read.
bool load_page(database* db, uint64_t n) {
    if (n < 1 || n > db->page_count)
        return false;
    unsigned char bit = static_cast<unsigned char>(1u << ((n - 1) % 8));
    if (db->visited[(n - 1) / 8] & bit)
        return false;
    db->visited[(n - 1) / 8] |= bit;
    return read_page(db, n);
}

// The b-tree page header of the loaded page n: its type and cell count, and
// where its cell pointers start; false when they do not fit the page.
struct page_header {
    unsigned char type;
    unsigned cells;
    size_t pointers; // offset of the cell pointer array
    uint32_t right_most;
};

bool read_header(const database* db, uint64_t n, page_header* h) {
    size_t at = n == 1 ? HEADER_SIZE : 0;
    if (at + 12 > db->usable_size)
        return false;
    const unsigned char* p = db->page + at;
    h->type = p[0];
    h->cells = read_be16(p + 3);
    bool is_interior = h->type == INTERIOR_TABLE;
    if (!is_interior && h->type != LEAF_TABLE)
        return false;
    h->pointers = at + (is_interior ? 12 : 8);
    h->right_most = is_interior ? read_be32(p + 8) : 0;
    return h->pointers + 2 * static_cast<size_t>(h->cells) <= db->usable_size;
}

// The offset of cell i of the loaded page, checked to lie in the page.
bool cell_offset(const database* db, const page_header* h, unsigned i, size_t* offset) {
    size_t at = read_be16(db->page + h->pointers + 2 * i);
    if (at < h->pointers + 2 * static_cast<size_t>(h->cells) || at >= db->usable_size)
        return false;
    *offset = at;
    return true;
}

// What a visit of a leaf page says: go on with the next leaf, stop (found),
// or stop (the page failed a check).
enum class walk { NEXT, FOUND, BAD };

// Visits the leaves of the table b-tree whose root is page root, left to
// right, with on_leaf(header) while the leaf is the loaded page.
template <typename OnLeaf>
walk walk_leaves(database* db, uint64_t root, OnLeaf on_leaf) {
    struct frame {
        uint64_t page;
        unsigned next_cell; // the child to visit next; cells + 1 when done
    };
    frame stack[MAX_DEPTH];
    int depth = 0;
    stack[depth++] = {root, 0};
    while (depth > 0) {
        frame& top = stack[depth - 1];
        // Only one page is held: a parent is read again for each child.
        bool is_loaded = top.next_cell == 0 ? load_page(db, top.page) : read_page(db, top.page);
        page_header h;
        if (!is_loaded || !read_header(db, top.page, &h))
            return walk::BAD;
        if (h.type == LEAF_TABLE) {
            walk result = on_leaf(h);
            if (result != walk::NEXT)
                return result;
            depth--;
            continue;
        }
        if (top.next_cell > h.cells) {
            depth--;
            continue;
        }
        uint64_t child;
        if (top.next_cell < h.cells) {
            size_t at;
            if (!cell_offset(db, &h, top.next_cell, &at) || at + 4 > db->usable_size)
                return walk::BAD;
            child = read_be32(db->page + at);
        } else {
            child = h.right_most;
        }
        top.next_cell++;
        if (depth == MAX_DEPTH)
            return walk::BAD;
        stack[depth++] = {child, 0};
    }
    return walk::NEXT;
}

// The bytes of a table leaf cell's payload that lie on the page: the whole
// payload, or its local part when the rest is on overflow pages (which are
// not read: the schema's first columns always lie on the page).
size_t local_payload(size_t usable, uint64_t payload) {
    uint64_t max_local = usable - 35;
    if (payload <= max_local)
        return static_cast<size_t>(payload);
    uint64_t min_local = (usable - 12) * 32 / 255 - 23;
    uint64_t k = min_local + (payload - min_local) % (usable - 4);
    return static_cast<size_t>(k <= max_local ? k : min_local);
}

// Size in the record body of a column of the given serial type.
bool serial_size(uint64_t type, uint64_t* size) {
    static constexpr unsigned char SIZES[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    if (type == 10 || type == 11)
        return false;
    *size = type < 12 ? SIZES[type] : (type - 12) / 2;
    return true;
}

// A schema row, read from the record at p (n bytes on the page): "table"
// rows named name give their root page.
bool schema_root(const unsigned char* p, size_t n, const char* name, uint64_t* root) {
    const unsigned char* end = p + n;
    uint64_t header_size;
    const unsigned char* types = read_varint(p, end, &header_size);
    if (!types || header_size > n || header_size < static_cast<size_t>(types - p))
        return false;
    const unsigned char* types_end = p + header_size;
    const unsigned char* body = types_end;
    // Columns: type, name, tbl_name, rootpage.
    const unsigned char* column[4];
    uint64_t column_type[4], column_size[4];
    for (int i = 0; i < 4; i++) {
        if (!(types = read_varint(types, types_end, &column_type[i])) ||
            !serial_size(column_type[i], &column_size[i]) || column_size[i] > static_cast<uint64_t>(end - body))
            return false;
        column[i] = body;
        body += column_size[i];
    }
    // Names compare as SQLite compares them: ASCII letters in any case.
    auto is_text = [&](int i, const char* s) {
        size_t len = strlen(s);
        return column_type[i] >= 13 && column_type[i] % 2 == 1 && column_size[i] == len &&
               strncasecmp(reinterpret_cast<const char*>(column[i]), s, len) == 0;
    };
    if (!is_text(0, "table") || !is_text(1, name))
        return false;
    if (column_type[3] < 1 || column_type[3] > 6)
        return false;
    uint64_t v = 0;
    for (uint64_t i = 0; i < column_size[3]; i++)
        v = v << 8 | column[3][i];
    *root = v;
    return true;
}

// Searches the schema table (a table b-tree rooted at page 1) for the table.
bool find_table_root(database* db, const char* name, uint64_t* root) {
    walk result = walk_leaves(db, 1, [&](const page_header& h) {
        const unsigned char* end = db->page + db->usable_size;
        for (unsigned i = 0; i < h.cells; i++) {
            size_t at;
            uint64_t payload, rowid;
            const unsigned char* p = cell_offset(db, &h, i, &at) ? read_varint(db->page + at, end, &payload) : nullptr;
            p = p ? read_varint(p, end, &rowid) : nullptr;
            if (!p)
                return walk::BAD;
            size_t local = local_payload(db->usable_size, payload);
            if (local > static_cast<size_t>(end - p))
                return walk::BAD;
            if (schema_root(p, local, name, root))
                return walk::FOUND;
        }
        return walk::NEXT;
    });
    return result == walk::FOUND;
}

// The log's checksum over n bytes (a multiple of 8) of 32-bit words in the
// byte order the log's magic names, continuing from s.
void wal_checksum(const unsigned char* p, size_t n, bool is_big_endian, uint32_t s[2]) {
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint32_t a, b;
        if (is_big_endian) {
            a = read_be32(p + i);
            b = read_be32(p + i + 4);
        } else {
            a = static_cast<uint32_t>(p[i]) | static_cast<uint32_t>(p[i + 1]) << 8 |
                static_cast<uint32_t>(p[i + 2]) << 16 | static_cast<uint32_t>(p[i + 3]) << 24;
            b = static_cast<uint32_t>(p[i + 4]) | static_cast<uint32_t>(p[i + 5]) << 8 |
                static_cast<uint32_t>(p[i + 6]) << 16 | static_cast<uint32_t>(p[i + 7]) << 24;
        }
        s[0] += a + s[1];
        s[1] += b + s[0];
    }
}

int compare_wal_pages(const void* a, const void* b) {
    const wal_page* x = static_cast<const wal_page*>(a);
    const wal_page* y = static_cast<const wal_page*>(b);
    if (x->page != y->page)
        return x->page < y->page ? -1 : 1;
    return x->frame < y->frame ? -1 : x->frame > y->frame;
}

// What the log gives: nothing to apply (no log, or no valid commit in it),
// its committed pages (and the database size after its last commit), or a
// log that cannot be used.
enum class wal_result { NONE, APPLIED, BAD };

// The log's header as it stands, into the mark; false when it is not a
// valid one (then nothing of the log applies). Its page size goes to
// page_size.
bool read_wal_header(const tl_page_reader* wal, tl_wal_mark* mark, bool* is_big_endian, size_t* page_size) {
    bool is_read = mark->is_read;
    memset(mark, 0, sizeof *mark);
    mark->is_read = is_read;
    if (!wal || wal->size < WAL_HEADER_SIZE || !wal->read(wal->context, 0, mark->header, sizeof mark->header))
        return false;
    mark->has_header = true;
    const unsigned char* header = mark->header;
    uint32_t magic = read_be32(header);
    if ((magic & 0xFFFFFFFE) != 0x377F0682 || read_be32(header + 4) != 3007000)
        return false;
    *is_big_endian = magic & 1;
    wal_checksum(header, 24, *is_big_endian, mark->sum);
    *page_size = read_be32(header + 8);
    return mark->sum[0] == read_be32(header + 24) && mark->sum[1] == read_be32(header + 28);
}

// The frames of a valid log from frame mark->frames on, up to the first one
// whose salt or checksum does not match: each is handed to on_frame(frame,
// its header, its page) while it is in page, and the mark moves past every
// commit frame. False when on_frame says stop.
template <typename OnFrame>
bool read_frames(const tl_page_reader* wal, tl_wal_mark* mark, bool is_big_endian, unsigned char* page,
                 size_t page_size, OnFrame on_frame) {
    uint64_t frame_size = WAL_FRAME_HEADER_SIZE + page_size;
    uint64_t frames = (wal->size - WAL_HEADER_SIZE) / frame_size;
    uint32_t sum[2] = {mark->sum[0], mark->sum[1]};
    for (uint64_t i = mark->frames; i < frames; i++) {
        unsigned char frame_header[WAL_FRAME_HEADER_SIZE];
        uint64_t at = WAL_HEADER_SIZE + i * frame_size;
        if (!wal->read(wal->context, at, frame_header, sizeof frame_header) ||
            !wal->read(wal->context, at + WAL_FRAME_HEADER_SIZE, page, page_size))
            break;
        if (memcmp(frame_header + 8, mark->header + 16, 8) != 0)
            break;
        wal_checksum(frame_header, 8, is_big_endian, sum);
        wal_checksum(page, page_size, is_big_endian, sum);
        if (sum[0] != read_be32(frame_header + 16) || sum[1] != read_be32(frame_header + 20) ||
            read_be32(frame_header) == 0)
            break;
        if (!on_frame(i, frame_header))
            return false;
        if (read_be32(frame_header + 4) != 0) {
            mark->frames = i + 1;
            mark->sum[0] = sum[0];
            mark->sum[1] = sum[1];
        }
    }
    return true;
}

// Reads the log's header and frames up to the first one whose salt or
// checksum does not match, and indexes the pages of the frames up to the
// last valid commit frame, which the mark then names. db->page serves as
// the frame buffer.
wal_result read_wal(database* db, uint64_t* committed_pages, tl_wal_mark* mark) {
    const tl_page_reader* wal = db->wal;
    bool is_big_endian = false;
    size_t page_size = 0;
    if (!read_wal_header(wal, mark, &is_big_endian, &page_size))
        return wal_result::NONE;
    if (page_size != db->page_size)
        return wal_result::BAD;
    uint64_t frames = (wal->size - WAL_HEADER_SIZE) / (WAL_FRAME_HEADER_SIZE + page_size);
    if (frames == 0)
        return wal_result::NONE;
    if (frames > MAX_FRAMES)
        return wal_result::BAD;
    db->wal_pages = static_cast<wal_page*>(malloc(static_cast<size_t>(frames) * sizeof(wal_page)));
    if (!db->wal_pages)
        return wal_result::BAD;
    read_frames(wal, mark, is_big_endian, db->page, page_size, [&](uint64_t i, const unsigned char* frame_header) {
        db->wal_pages[i] = {read_be32(frame_header), static_cast<uint32_t>(i)};
        uint32_t pages_after_commit = read_be32(frame_header + 4);
        if (pages_after_commit != 0)
            *committed_pages = pages_after_commit;
        return true;
    });
    size_t committed = static_cast<size_t>(mark->frames);
    if (committed == 0)
        return wal_result::NONE;
    // Newest frame of each page: sorted by page, then frame, the last of a run.
    qsort(db->wal_pages, committed, sizeof(wal_page), compare_wal_pages);
    size_t kept = 0;
    for (size_t i = 0; i < committed; i++) {
        if (kept > 0 && db->wal_pages[kept - 1].page == db->wal_pages[i].page)
            kept--;
        db->wal_pages[kept++] = db->wal_pages[i];
    }
    db->wal_page_count = kept;
    return wal_result::APPLIED;
}

long long count_rows(database* db, uint64_t root) {
    long long rows = 0;
    walk result = walk_leaves(db, root, [&](const page_header& h) {
        rows += h.cells;
        return walk::NEXT;
    });
    return result == walk::NEXT ? rows : -1;
}

} // namespace

long long tl_sqlite_count_rows(const tl_page_reader* file, const tl_page_reader* wal, const char* table,
                               tl_wal_mark* mark) {
    tl_wal_mark local;
    if (!mark)
        mark = &local;
    memset(mark, 0, sizeof *mark);
    unsigned char header[HEADER_SIZE];
    if (file->size < HEADER_SIZE || !file->read(file->context, 0, header, sizeof header) ||
        memcmp(header, MAGIC, sizeof MAGIC) != 0)
        return -1;
    size_t page_size = read_be16(header + 16);
    if (page_size == 1)
        page_size = 65536;
    if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0)
        return -1;
    size_t reserved = header[20];
    if (page_size - reserved < 480)
        return -1;
    // The header's own size of the database, where the version that wrote it
    // kept it (offset 92 equals the change counter at 24); else the file's.
    uint64_t page_count = file->size / page_size;
    uint32_t header_pages = read_be32(header + 28);
    if (header_pages != 0 && memcmp(header + 92, header + 24, 4) == 0)
        page_count = header_pages;
    // Write-ahead-log mode (read and write versions 2): the log holds the
    // newest pages.
    bool is_wal_mode = header[18] == 2 && header[19] == 2;
    database db = {file, is_wal_mode ? wal : nullptr, page_size, page_size - reserved, page_count,
                   nullptr, nullptr, nullptr, 0};
    long long rows = -1;
    db.page = static_cast<unsigned char*>(malloc(page_size));
    mark->is_read = db.wal != nullptr;
    wal_result from_wal = db.page ? read_wal(&db, &db.page_count, mark) : wal_result::BAD;
    if (from_wal != wal_result::BAD && db.page_count > 0 && db.page_count <= MAX_PAGES) {
        size_t bitmap = static_cast<size_t>((db.page_count + 7) / 8);
        db.visited = static_cast<unsigned char*>(calloc(bitmap, 1));
        uint64_t root;
        // A table's root is never the schema's own page.
        if (db.visited && find_table_root(&db, table, &root) && root > 1) {
            // The table's pages are counted in a walk of their own.
            memset(db.visited, 0, bitmap);
            rows = count_rows(&db, root);
        }
    }
    free(db.page);
    free(db.visited);
    free(db.wal_pages);
    return rows;
}

bool tl_sqlite_wal_holds(const tl_page_reader* wal, const tl_wal_mark* mark) {
    if (!mark->is_read)
        return true;
    tl_wal_mark now = {};
    bool is_big_endian = false;
    size_t page_size = 0;
    bool is_valid = read_wal_header(wal, &now, &is_big_endian, &page_size);
    if (now.has_header != mark->has_header || memcmp(now.header, mark->header, sizeof now.header) != 0)
        return false;
    // An invalid log, or one whose pages are not a database's, was not read
    // and is not read now.
    if (!is_valid || page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0)
        return true;
    // A log longer than a count takes is not read through either.
    if ((wal->size - WAL_HEADER_SIZE) / (WAL_FRAME_HEADER_SIZE + page_size) > MAX_FRAMES)
        return false;
    unsigned char* page = static_cast<unsigned char*>(malloc(page_size));
    if (!page)
        return false;
    now.frames = mark->frames;
    now.sum[0] = mark->sum[0];
    now.sum[1] = mark->sum[1];
    // No frame after the mark may complete a commit.
    bool holds = read_frames(wal, &now, is_big_endian, page, page_size,
                             [](uint64_t, const unsigned char* frame_header) { return read_be32(frame_header + 4) == 0; });
    free(page);
    return holds;
}
