// The PCI ID database's text: the names of a vendor and of one of its
// devices, found in its lines without reading the whole list.
#include <stdio.h>

#include "pci_ids.h"

namespace {

// "10de", "0x10de\n": the four hexadecimal digits of an ID in lower case,
// or false.
bool pci_id(const char* text, char id[5]) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    for (int i = 0; i < 4; i++) {
        char c = text[i];
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
        id[i] = c;
    }
    id[4] = '\0';
    return text[4] == '\0' || text[4] == ' ' || text[4] == '\t' || text[4] == '\n';
}

// "10de  NVIDIA Corporation": an ID, two spaces and the name; the name, or
// null when the line is no entry.
const char* entry_name(const char* line, char id[5]) {
    if (!pci_id(line, id) || line[4] != ' ' || line[5] != ' ' || !line[6])
        return nullptr;
    return line + 6;
}

bool ends_vendor_block(char first) {
    return first != '\t' && first != '#' && first != '\n';
}

} // namespace

// The database lists vendors, each followed by its devices indented by one
// tab (and their subsystems by two); the classes follow the vendors, and
// comments begin with '#'. A vendor's line is found by a search for its ID
// at a line start, as no other line begins with four hexadecimal digits;
// the search of the device stops at the end of the vendor's block.
void tl_pci_names(tl_lines* lines, const char* vendor, const char* device, char* vendor_name, size_t vendor_size,
                  char* device_name, size_t device_size) {
    char want_vendor[5], want_device[5], id[5];
    if (!pci_id(vendor, want_vendor))
        return;
    bool has_device = pci_id(device, want_device);
    char label[8];
    snprintf(label, sizeof label, "%s  ", want_vendor);
    tl_line line;
    if (!tl_lines_skip_to(lines, label) || !tl_lines_next_head(lines, &line))
        return;
    const char* name = entry_name(line.text, id);
    if (!name)
        return;
    tl_copy(vendor_name, vendor_size, name);
    tl_trim(vendor_name);
    // The device's line, before the first line that is not indented, a
    // comment or empty: the next vendor's, or the classes'.
    if (!has_device)
        return;
    snprintf(label, sizeof label, "\t%s  ", want_device);
    if (!tl_lines_skip_to_before(lines, label, ends_vendor_block) || !tl_lines_next_head(lines, &line))
        return;
    name = entry_name(line.text + 1, id);
    if (name) {
        tl_copy(device_name, device_size, name);
        tl_trim(device_name);
    }
}
