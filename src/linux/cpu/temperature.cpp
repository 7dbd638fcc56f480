// The processor's temperature: the first processor zone under
// /sys/class/thermal with a reading, else the first processor monitor under
// /sys/class/hwmon.
#include <stdio.h>
#include <string.h>

#include "readers.h"
#include "records.h"
#include "cpu/cpu.h"

namespace {

// Looks for one processor temperature in two sources and keeps the first positive reading, in
// degrees Celsius. The result starts at -1.0, and that negative value both means "no reading" and
// keeps the search loops going. Thermal zones come first, in ascending number; hardware monitors
// are tried only when no zone gave a reading, in the order the directory lists them. An entry that
// cannot be read, or is not recognised as a processor's, is passed over rather than ending the
// search.
constexpr const char* THERMAL_DIR = "/sys/class/thermal";
constexpr const char* THERMAL_ZONE_TYPE = "/sys/class/thermal/thermal_zone%d/type";
constexpr const char* THERMAL_ZONE_TEMP = "/sys/class/thermal/thermal_zone%d/temp";
constexpr const char* HWMON_DIR = "/sys/class/hwmon";
constexpr int THERMAL_ZONES = 32;

} // namespace

// The Raspberry Pi's SoC zone is "bcm2835_thermal".
bool tl_is_cpu_zone(const char* type) {
    // The substring tests accept names such as "cpu-thermal" and "soc_thermal"; case matters, and
    // the exact comparisons need text already trimmed of its line feed.
    return strstr(type, "cpu") || strstr(type, "soc") || strcmp(type, "x86_pkg_temp") == 0 ||
           strcmp(type, "bcm2835_thermal") == 0;
}

bool tl_is_cpu_hwmon(const char* name) {
    return strstr(name, "cpu") || strcmp(name, "k10temp") == 0 || strcmp(name, "coretemp") == 0 ||
           strcmp(name, "fam15h_power") == 0;
}

namespace {

// The zones that exist, one bit each: "thermal_zoneN" with N a plain decimal
// number from 0 to 31, from one listing of the directory.
bool add_thermal_zone(void* context, const char* name) {
    if (strncmp(name, "thermal_zone", 12) != 0)
        return true;
    const char* digits = name + 12;
    size_t n = strlen(digits);
    if (n == 0 || n > 2 || digits[0] < '0' || digits[0] > '9' || (n == 2 && (digits[0] == '0' ||
                                                                             digits[1] < '0' || digits[1] > '9')))
        return true;
    int zone = n == 1 ? digits[0] - '0' : (digits[0] - '0') * 10 + (digits[1] - '0');
    if (zone < THERMAL_ZONES)
        *static_cast<uint32_t*>(context) |= 1u << zone;
    return true;
}

uint32_t list_thermal_zones() {
    uint32_t zones = 0;
    tl_scan_dir(THERMAL_DIR, add_thermal_zone, &zones);
    return zones;
}

// Reads the monitor name of HWMON_DIR into *celsius when it is a
// processor's and has a reading; false, ending the scan, once one has.
bool read_hwmon(void* context, const char* entry) {
    double* celsius = static_cast<double*>(context);
    if (entry[0] != 'h')
        return true;
    // Room for any directory entry name under the monitors' directory.
    char path[512];
    char name[64] = {0};
    char reading[32] = {0};
    snprintf(path, sizeof path, "%s/%s", HWMON_DIR, entry);
    if (!tl_read_attribute(path, "name", name, sizeof name))
        return true;
    tl_trim(name);
    if (!tl_is_cpu_hwmon(name) || !tl_read_attribute(path, "temp1_input", reading, sizeof reading))
        return true;
    long long millidegrees = tl_parse_ll(reading);
    if (millidegrees > 0)
        *celsius = static_cast<double>(millidegrees) / 1000.0;
    return *celsius < 0;
}

} // namespace

void tl_impl_cpu_temp(tl_cpu_temp_info* out) {
    tl_preset_cpu_temp(out);
    double* celsius = &out->celsius;
    char path[128];
    uint32_t zones = list_thermal_zones();
    for (int zone = 0; zone < THERMAL_ZONES && *celsius < 0; zone++) {
        if (!(zones & (1u << zone)))
            continue;
        char type[64] = {0};
        char reading[32] = {0};
        snprintf(path, sizeof path, THERMAL_ZONE_TYPE, zone);
        if (!tl_read_file_str(path, type, sizeof type))
            continue;
        tl_trim(type);
        if (!tl_is_cpu_zone(type))
            continue;
        snprintf(path, sizeof path, THERMAL_ZONE_TEMP, zone);
        if (!tl_read_file_str(path, reading, sizeof reading))
            continue;
        long long millidegrees = tl_parse_ll(reading);
        if (millidegrees > 0)
            *celsius = static_cast<double>(millidegrees) / 1000.0;
    }
    if (*celsius >= 0)
        return;
    tl_scan_dir(HWMON_DIR, read_hwmon, celsius);
}
