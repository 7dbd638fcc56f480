// Installed packages: stanzas of the dpkg status file and the entries of the
// rpm, pacman and flatpak directories.
#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include "../internal.h"

namespace {
constexpr const char* DPKG_STATUS = "/var/lib/dpkg/status";

struct manager_dir {
    const char* name;
    const char* path;
};

constexpr manager_dir MANAGER_DIRS[] = {
    {"rpm", "/var/lib/rpm"},
    {"pacman", "/var/lib/pacman/local"},
    {"flatpak", "/var/lib/flatpak/exports/share/flatpak/app"},
};

// Entries whose name does not start with '.'; -1 when the directory cannot
// be opened.
long long count_entries(const char* path) {
    DIR* dir = opendir(path);
    if (!dir)
        return -1;
    long long count = 0;
    while (const struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            count++;
    }
    closedir(dir);
    return count;
}

void append_manager(tl_packages_info* out, const char* name, long long count) {
    if (count < 0)
        return;
    size_t used = strlen(out->managers);
    snprintf(out->managers + used, sizeof out->managers - used, "%s%s: %lld", used ? ", " : "", name,
             count);
    out->total += count;
}
} // namespace

// Every line that starts with "Package: " opens a stanza, whatever its status.
long long tl_parse_dpkg_status(tl_lines* lines) {
    long long count = 0;
    tl_line line;
    while (tl_lines_next_head(lines, &line)) {
        if (strncmp(line.text, "Package: ", 9) == 0)
            count++;
    }
    return count;
}

void tl_impl_packages(tl_packages_info* out) {
    memset(out, 0, sizeof *out);
    long long dpkg = -1;
    if (tl_file_exists(DPKG_STATUS)) {
        // A status file that exists but cannot be read still shows dpkg, with 0.
        dpkg = 0;
        char buf[4096];
        tl_lines lines;
        if (tl_lines_open(&lines, DPKG_STATUS, buf, sizeof buf)) {
            dpkg = tl_parse_dpkg_status(&lines);
            tl_lines_close(&lines);
        }
    }
    append_manager(out, "dpkg", dpkg);
    for (const manager_dir& m : MANAGER_DIRS)
        append_manager(out, m.name, count_entries(m.path));
}
