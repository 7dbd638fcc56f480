// rpm's SQLite database and its write-ahead log: the row count of its
// Packages table from any bytes, written into the packages document as rpm's
// count, and the mark of what the count read of the log. The input is a
// 4-byte big-endian length, that many bytes of the main file, and the log
// (the rest; none when it is empty).
#include "fuzz.h"
#include "page_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    size_t main_size = static_cast<size_t>(data[0]) << 24 | static_cast<size_t>(data[1]) << 16 |
                       static_cast<size_t>(data[2]) << 8 | data[3];
    if (main_size > size - 4)
        main_size = size - 4;
    std::string file(reinterpret_cast<const char*>(data + 4), main_size);
    std::string log(reinterpret_cast<const char*>(data + 4 + main_size), size - 4 - main_size);
    tl_page_reader reader = page_reader_of(file);
    tl_page_reader wal = page_reader_of(log);
    tl_wal_mark mark;
    long long rows = tl_sqlite_count_rows(&reader, log.empty() ? nullptr : &wal, "Packages", &mark);
    // A log that gave a count still holds what the count read of it.
    if (rows < -1 || (rows >= 0 && !tl_sqlite_wal_holds(&wal, &mark)))
        abort();
    tl_packages_info info;
    tl_preset_packages(&info);
    if (rows >= 0) {
        snprintf(info.managers, sizeof info.managers, "rpm: %lld", rows);
        info.total = rows;
    }
    expect_module_document("packages", packages_layout, &info);
    return 0;
}
