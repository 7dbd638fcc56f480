// Who the machine is: the distribution (os-release, /proc/version, a stat of
// "/"), the running kernel (uname) and the hardware identity (DMI).
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>

#include "readers.h"
#include "records.h"
#include "sources.h"
#include "identity.h"

namespace {

constexpr const char* PROC_VERSION = "/proc/version";
constexpr const char* ETC_OS_RELEASE = "/etc/os-release";
constexpr const char* USR_LIB_OS_RELEASE = "/usr/lib/os-release";
constexpr const char* ROOT_DIR = "/";
// Where a board's device tree is: the firmware's, else its older place.
constexpr const char* DEVICE_TREES[] = {"/sys/firmware/devicetree/base", TL_PROC_DEVICE_TREE};
// What an install leaves that later use does not move: the installer's log
// directory, the root file system's lost+found (made with the file
// system), the machine's identity.
constexpr const char* INSTALL_TRACES[] = {"/var/log/installer", "/lost+found", "/etc/machine-id"};
// The machine's identity: the init system's file, else the message bus's.
constexpr const char* MACHINE_ID_FILES[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
// 1990-01-01 00:00:00 UTC: an earlier time is an image builder's zero.
constexpr long long EARLIEST_INSTALL = 631152000;

// A path's birth time where the file system records one (for "/"); for a
// trace, the older of its birth and modification times that are not an
// image builder's zero (a copy keeps the one and renews the other); -1 when
// none can be had.
long long file_time(const char* path, bool is_birth_only) {
    struct statx st;
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0)
        return -1;
    long long birth = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : -1;
    if (is_birth_only)
        return birth;
    long long modified = (st.stx_mask & STATX_MTIME) ? st.stx_mtime.tv_sec : -1;
    if (birth < EARLIEST_INSTALL)
        return modified;
    return modified >= EARLIEST_INSTALL && modified < birth ? modified : birth;
}

// The text of the first os-release file that has an "ID" line, which also
// goes into id; null when neither has one.
char* read_os_release(char* id, size_t size) {
    const char* const paths[] = {ETC_OS_RELEASE, USR_LIB_OS_RELEASE};
    for (const char* path : paths) {
        char* text = tl_read_file(path, nullptr);
        if (text && tl_parse_kv(text, "ID", id, size))
            return text;
        free(text);
    }
    return nullptr;
}

void parse_os_release(const char* text, tl_os_info* out) {
    tl_parse_kv(text, "NAME", out->name, sizeof out->name);
    tl_parse_kv(text, "VERSION_ID", out->version, sizeof out->version);
    tl_parse_kv(text, "VERSION_CODENAME", out->codename, sizeof out->codename);
    tl_parse_kv(text, "BUILD_ID", out->build_id, sizeof out->build_id);
    tl_parse_kv(text, "PRETTY_NAME", out->pretty_name, sizeof out->pretty_name);
    if (out->version[0] == '\0')
        tl_parse_kv(text, "VERSION", out->version, sizeof out->version);
}

struct dmi_row {
    const char* attribute;
    size_t offset;
    size_t size;
};

#define HOST_ROW(attr, member) \
    {attr, offsetof(tl_host_info, member), sizeof(tl_host_info::member)}

constexpr dmi_row HOST_ROWS[] = {
    HOST_ROW("sys_vendor", manufacturer),     HOST_ROW("product_name", model),
    HOST_ROW("product_version", version),     HOST_ROW("product_sku", sku),
    HOST_ROW("product_family", family),       HOST_ROW("chassis_type", chassis_type),
    HOST_ROW("bios_vendor", bios_vendor),     HOST_ROW("bios_version", bios_version),
    HOST_ROW("bios_date", bios_date),         HOST_ROW("board_vendor", board_vendor),
    HOST_ROW("board_name", board_model),
};

} // namespace

// "Thu Jan  1 00:00:00 1970": the C library's rendering would follow the
// host's locale, so the English names are spelled out here.
int tl_format_asctime(const struct tm* t, char* field, size_t size) {
    static constexpr const char WEEKDAYS[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char MONTHS[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (t->tm_wday < 0 || t->tm_wday > 6 || t->tm_mon < 0 || t->tm_mon > 11)
        return 0;
    snprintf(field, size, "%s %s %2d %02d:%02d:%02d %lld", WEEKDAYS[t->tm_wday], MONTHS[t->tm_mon],
             t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec, 1900LL + t->tm_year);
    return 1;
}

void tl_impl_os(tl_os_info* out) {
    tl_preset_os(out);
    struct utsname u;
    if (uname(&u) == 0) {
        tl_copy(out->kernel_release, sizeof out->kernel_release, u.release);
        tl_copy(out->kernel_version, sizeof out->kernel_version, u.version);
    }
    tl_copy(out->type, sizeof out->type, "Linux");

    char proc_version[1024] = {0};
    bool is_wsl = tl_read_file_str(PROC_VERSION, proc_version, sizeof proc_version) &&
                  (strstr(proc_version, "microsoft") || strstr(proc_version, "Microsoft"));
    if (is_wsl) {
        tl_copy(out->id, sizeof out->id, "microsoft_64");
        tl_copy(out->name, sizeof out->name, "Windows (WSL)");
        snprintf(out->pretty_name, sizeof out->pretty_name, "Windows Subsystem for Linux (%s)",
                 out->kernel_release);
    } else {
        char* text = read_os_release(out->id, sizeof out->id);
        if (text) {
            parse_os_release(text, out);
            free(text);
        } else {
            tl_copy(out->name, sizeof out->name, "Linux");
            out->id[0] = '\0';
            snprintf(out->pretty_name, sizeof out->pretty_name, "Linux %s", out->kernel_release);
        }
    }

    long long traces[sizeof INSTALL_TRACES / sizeof INSTALL_TRACES[0]];
    int count = 0;
    for (const char* trace : INSTALL_TRACES)
        traces[count++] = file_time(trace, false);
    out->install_epoch_seconds = tl_pick_install_time(file_time(ROOT_DIR, true), traces, count);
    struct tm local;
    time_t when = static_cast<time_t>(out->install_epoch_seconds);
    if (out->install_epoch_seconds < 0 || !localtime_r(&when, &local) ||
        !tl_format_asctime(&local, out->install_date, sizeof out->install_date))
        out->install_date[0] = '\0';
    struct tm utc;
    if (out->install_epoch_seconds < 0 || !gmtime_r(&when, &utc) ||
        strftime(out->install_time_iso, sizeof out->install_time_iso, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        out->install_time_iso[0] = '\0';

    for (const char* path : MACHINE_ID_FILES) {
        // A text that fills the buffer is longer than any identity.
        char text[64] = {0};
        if (tl_read_file_str(path, text, sizeof text) && strlen(text) < sizeof text - 1 &&
            tl_parse_machine_id(text, out->machine_id, sizeof out->machine_id))
            break;
    }
}

bool tl_parse_machine_id(const char* text, char* field, size_t size) {
    size_t n = 0;
    while (n < 32 && ((text[n] >= '0' && text[n] <= '9') || (text[n] >= 'a' && text[n] <= 'f') ||
                      (text[n] >= 'A' && text[n] <= 'F')))
        n++;
    const char* rest = text + n;
    while (tl_is_blank(*rest))
        rest++;
    if (n != 32 || *rest != '\0' || size < 33)
        return false;
    memcpy(field, text, 32);
    field[32] = '\0';
    return true;
}

long long tl_pick_install_time(long long root_birth, const long long* traces, int count) {
    if (root_birth >= EARLIEST_INSTALL)
        return root_birth;
    long long oldest = -1;
    for (int i = 0; i < count; i++)
        if (traces[i] >= EARLIEST_INSTALL && (oldest < 0 || traces[i] < oldest))
            oldest = traces[i];
    return oldest;
}

// "#1 SMP PREEMPT_DYNAMIC Debian 6.1.0~bpo12 (2024-01-01)" gives the word
// after the last '~'; a version that does not start with '#' gives its
// second word.
void tl_parse_kernel_codename(const char* version, char* field, size_t size) {
    const char* start = nullptr;
    const char* end = nullptr;
    if (version[0] == '#') {
        const char* tilde = strrchr(version, '~');
        if (tilde) {
            start = tilde + 1;
            end = strchr(start, ' ');
        }
    } else {
        const char* space = strchr(version, ' ');
        if (space) {
            start = space + 1;
            end = strchr(start, ' ');
            if (end == start)
                end = nullptr;
        }
    }
    if (!start || !end)
        return;
    size_t n = static_cast<size_t>(end - start);
    if (n >= size)
        n = tl_utf8_cut(start, size - 1);
    memcpy(field, start, n);
    field[n] = '\0';
}

void tl_impl_kernel(tl_kernel_info* out) {
    tl_preset_kernel(out);
    struct utsname u;
    if (uname(&u) == 0) {
        const struct {
            const char* value;
            char* field;
            size_t size;
        } rows[] = {
            {u.sysname, out->name, sizeof out->name},
            {u.release, out->release, sizeof out->release},
            {u.version, out->version, sizeof out->version},
            {u.machine, out->architecture, sizeof out->architecture},
        };
        for (const auto& row : rows)
            tl_copy(row.field, row.size, row.value);
    }
    tl_parse_kernel_codename(out->version, out->codename, sizeof out->codename);
}

void tl_compatible_vendor(const char* compatible, char* field, size_t size) {
    size_t n = strcspn(compatible, ",");
    if (!compatible[n] || n == 0) {
        field[0] = '\0';
        return;
    }
    if (n >= size)
        n = tl_utf8_cut(compatible, size - 1);
    memcpy(field, compatible, n);
    field[n] = '\0';
}

namespace {

// A device tree property of the board: the first place that has it.
bool read_device_tree(const char* name, char* field, size_t size) {
    for (const char* dir : DEVICE_TREES)
        if (tl_read_attribute(dir, name, field, size)) {
            tl_trim(field);
            return field[0] != '\0';
        }
    return false;
}

// Only a POWER kernel writes POWER's lines, and only a library built for
// POWER (32 or 64 bits) runs on one: elsewhere /proc/cpuinfo, which the
// kernel makes by measuring every processor's clock, is not read at all.
#if defined(__powerpc__) || defined(__powerpc64__)
constexpr bool IS_BUILT_FOR_POWER = true;
#else
constexpr bool IS_BUILT_FOR_POWER = false;
#endif

void read_power_model(char* field, size_t size) {
    char buf[1024];
    tl_lines lines;
    if (!tl_lines_open(&lines, TL_PROC_CPUINFO, buf, sizeof buf))
        return;
    tl_parse_power_model(&lines, field, size);
    tl_lines_close(&lines);
}

} // namespace

void tl_parse_power_model(tl_lines* lines, char* field, size_t size) {
    char model[256] = "", machine[256] = "";
    bool is_power = false;
    tl_line line;
    while (tl_lines_next_head(lines, &line)) {
        char* colon = strchr(line.text, ':');
        if (!colon)
            continue;
        char* value = colon + 1;
        *colon = '\0';
        tl_trim(line.text);
        tl_trim(value);
        if (strcmp(line.text, "platform") == 0)
            is_power = true;
        else if (strcmp(line.text, "model") == 0 && !model[0])
            tl_copy(model, sizeof model, value);
        else if (strcmp(line.text, "machine") == 0 && !machine[0])
            tl_copy(machine, sizeof machine, value);
    }
    if (is_power)
        tl_copy(field, size, model[0] ? model : machine);
}

// DMI where the firmware has it; boards without (ARM, RISC-V, POWER) name
// themselves in their device tree.
void tl_impl_host(tl_host_info* out) {
    tl_preset_host(out);
    char* base = reinterpret_cast<char*>(out);
    out->is_from_dmi = tl_has_dmi();
    if (out->is_from_dmi) {
        for (const dmi_row& row : HOST_ROWS)
            dmi(row.attribute, base + row.offset, row.size);
    } else {
        if (!read_device_tree("model", out->model, sizeof out->model) && IS_BUILT_FOR_POWER)
            read_power_model(out->model, sizeof out->model);
        char compatible[256];
        if (read_device_tree("compatible", compatible, sizeof compatible))
            tl_compatible_vendor(compatible, out->manufacturer, sizeof out->manufacturer);
    }
}
