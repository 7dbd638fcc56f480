// The Linux layer's own readers: the os-release key lookup and the DMI
// attributes under /sys.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "readers.h"
#include "records.h"
#include "sources.h"

namespace {
constexpr const char* DMI_VIRTUAL_DIR = "/sys/devices/virtual/dmi/id";
}

// "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"": the first line that starts
// with the key and '=' wins; one leading and one trailing quote are dropped.
int tl_parse_kv(const char* text, const char* key, char* field, size_t size) {
    size_t key_len = strlen(key);
    char buf[1024];
    tl_lines lines;
    tl_lines_from_text(&lines, text, buf, sizeof buf);
    tl_line line;
    while (tl_lines_next_head(&lines, &line)) {
        if (line.len <= key_len || memcmp(line.text, key, key_len) != 0 || line.text[key_len] != '=')
            continue;
        // A line longer than the buffer is cut far beyond any field's size,
        // so its head holds all of the value that can be kept.
        char* value = line.text + key_len + 1;
        size_t n = line.len - key_len - 1;
        if (n > 0 && (value[0] == '"' || value[0] == '\'')) {
            value++;
            n--;
        }
        if (n > 0 && line.is_complete && (value[n - 1] == '"' || value[n - 1] == '\''))
            n--;
        if (n >= size)
            n = tl_utf8_cut(value, size - 1);
        memcpy(field, value, n);
        field[n] = '\0';
        return 1;
    }
    return 0;
}

int kv_from_file(const char* path, const char* key, char* field, size_t size) {
    char* text = tl_read_file(path, nullptr);
    if (!text)
        return 0;
    int found = tl_parse_kv(text, key, field, size);
    free(text);
    return found;
}

bool tl_has_dmi(void) {
    return tl_file_exists(TL_DMI_DIR) || tl_file_exists(DMI_VIRTUAL_DIR);
}

void dmi(const char* attribute, char* field, size_t size) {
    if (tl_read_attribute(TL_DMI_DIR, attribute, field, size) ||
        tl_read_attribute(DMI_VIRTUAL_DIR, attribute, field, size))
        tl_trim(field);
}
