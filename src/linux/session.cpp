// The process's view of the running system: its locale, the user and host
// names, and the number of processes under /proc.
#include <locale.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "readers.h"
#include "records.h"
#include "session.h"

namespace {
constexpr const char* PROC_DIR = "/proc";
}

// The host's own setlocale wins; without one, LANG without its encoding.
// "LC_CTYPE=C.UTF-8;LC_NUMERIC=C;...": a locale set per category (as Python
// sets LC_CTYPE alone at start-up) is no locale name; its LC_CTYPE part,
// the category that decides the text's encoding, is. The name as it stands
// otherwise, or "C" when the text holds no LC_CTYPE part.
void tl_locale_name(const char* all, char* name, size_t size) {
    const char* ctype = strstr(all, "LC_CTYPE=");
    if (!strchr(all, ';') && !strchr(all, '=')) {
        tl_copy(name, size, all);
    } else if (ctype && (ctype == all || ctype[-1] == ';')) {
        ctype += strlen("LC_CTYPE=");
        size_t n = strcspn(ctype, ";");
        if (n >= size)
            n = tl_utf8_cut(ctype, size - 1);
        memcpy(name, ctype, n);
        name[n] = '\0';
    } else {
        tl_copy(name, size, "C");
    }
}

void tl_impl_locale(tl_locale_info* out) {
    tl_preset_locale(out);
    const char* all = setlocale(LC_ALL, nullptr);
    char name[sizeof out->name];
    tl_locale_name(all ? all : "C", name, sizeof name);
    if (name[0] && strcmp(name, "C") != 0 && strcmp(name, "POSIX") != 0) {
        tl_copy(out->name, sizeof out->name, name);
    } else if (const char* lang = tl_env_or("LANG", nullptr)) {
        tl_copy(out->name, sizeof out->name, lang);
        char* dot = strchr(out->name, '.');
        if (dot)
            *dot = '\0';
    }
}

// "Ada Lovelace,Room 1,555-0100,,": the user's full name is the first
// comma-separated field of the password entry's comment; empty when the
// field is.
void tl_gecos_full_name(const char* gecos, char* name, size_t size) {
    size_t n = strcspn(gecos, ",");
    char field[256];
    if (n >= sizeof field)
        n = sizeof field - 1;
    memcpy(field, gecos, n);
    field[n] = '\0';
    tl_trim(field);
    tl_copy(name, size, field);
}

// USER, else LOGNAME, else the password database's name of the effective
// user (services and cron set neither); the full name from that entry.
void tl_impl_user(tl_user_info* out) {
    tl_preset_user(out);
    const char* name = tl_env_or("USER", nullptr);
    if (!name)
        name = tl_env_or("LOGNAME", nullptr);
    // On the heap: an entry of a directory service can be large.
    constexpr size_t ENTRY_BUFFER = 16384;
    char* buf = static_cast<char*>(malloc(ENTRY_BUFFER));
    struct passwd entry, *found = nullptr;
    if (buf && getpwuid_r(geteuid(), &entry, buf, ENTRY_BUFFER, &found) != 0)
        found = nullptr;
    if (!name && found && found->pw_name && found->pw_name[0])
        name = found->pw_name;
    tl_copy(out->username, sizeof out->username, name ? name : "");
    if (found && found->pw_gecos)
        tl_gecos_full_name(found->pw_gecos, out->full_name, sizeof out->full_name);
    free(buf);
    char host[256] = {0};
    if (gethostname(host, sizeof host) == 0)
        tl_copy(out->host, sizeof out->host, host);
}

// The count reads 0 when /proc cannot be listed.
// One numeric entry of /proc per process.
void tl_impl_process_count(tl_process_count_info* out) {
    tl_preset_process_count(out);
    tl_scan_dir(
        PROC_DIR,
        [](void* context, const char* name) {
            if (name[0] >= '0' && name[0] <= '9')
                static_cast<tl_process_count_info*>(context)->total++;
            return true;
        },
        out);
}
