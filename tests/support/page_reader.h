// A file held in memory, read at offsets as the SQLite reader reads a file.
#pragma once
#include <string.h>

#include <string>

#include "readers.h"
#include "records.h"
#include "sqlite.h"

inline bool read_from_string(void* context, uint64_t offset, unsigned char* buf, size_t n) {
    const std::string& file = *static_cast<const std::string*>(context);
    if (offset > file.size() || file.size() - offset < n)
        return false;
    memcpy(buf, file.data() + offset, n);
    return true;
}

inline tl_page_reader page_reader_of(const std::string& file) {
    return {read_from_string, const_cast<std::string*>(&file), file.size()};
}
