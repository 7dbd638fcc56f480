// The process's view of the running system: its locale, the user and host
// names, and the number of processes under /proc.
#include <dirent.h>
#include <locale.h>
#include <string.h>
#include <unistd.h>

#include "readers.h"
#include "records.h"

namespace {
constexpr const char* PROC_DIR = "/proc";
}

// The host's own setlocale wins; without one, LANG without its encoding.
// Every text empty; the bytes after a text's end are never read.
void tl_preset_locale(tl_locale_info* out) {
    out->name[0] = '\0';
}

void tl_impl_locale(tl_locale_info* out) {
    tl_preset_locale(out);
    const char* name = setlocale(LC_ALL, nullptr);
    if (name && *name && strcmp(name, "C") != 0 && strcmp(name, "POSIX") != 0) {
        tl_copy(out->name, sizeof out->name, name);
    } else if (const char* lang = tl_env_or("LANG", nullptr)) {
        tl_copy(out->name, sizeof out->name, lang);
        char* dot = strchr(out->name, '.');
        if (dot)
            *dot = '\0';
    } else {
        tl_copy(out->name, sizeof out->name, "unknown");
    }
}

void tl_preset_user(tl_user_info* out) {
    out->username[0] = out->host[0] = out->full_name[0] = '\0';
}

void tl_impl_user(tl_user_info* out) {
    tl_preset_user(out);
    tl_copy(out->username, sizeof out->username, tl_env_or("USER", "unknown"));
    char host[256] = {0};
    if (gethostname(host, sizeof host) != 0 || host[0] == '\0')
        tl_copy(out->host, sizeof out->host, "unknown");
    else
        tl_copy(out->host, sizeof out->host, host);
    tl_copy(out->full_name, sizeof out->full_name, "unknown");
}

// The count reads 0 when /proc cannot be listed.
void tl_preset_process_count(tl_process_count_info* out) {
    out->total = 0;
}

// One numeric entry of /proc per process.
void tl_impl_process_count(tl_process_count_info* out) {
    tl_preset_process_count(out);
    DIR* dir = opendir(PROC_DIR);
    if (!dir)
        return;
    while (const struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
            out->total++;
    }
    closedir(dir);
}
