// rpm's SQLite database: the row count of its Packages table from any bytes,
// written into the packages document as rpm's count.
#include "fuzz.h"
#include "page_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file(reinterpret_cast<const char*>(data), size);
    tl_page_reader reader = page_reader_of(file);
    long long rows = tl_sqlite_count_rows(&reader, "Packages");
    if (rows < -1)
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
