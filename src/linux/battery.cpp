// Batteries: the "BAT" entries of /sys/class/power_supply with their
// capacity, status, model and remaining time; the mains supplies beside
// them say whether external power is there.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "readers.h"
#include "records.h"
#include "battery.h"

namespace {

constexpr const char* POWER_SUPPLY_DIR = "/sys/class/power_supply";
constexpr int MAX_BATTERIES = 4;

// A cleared buffer: an attribute that cannot be read leaves it empty.
void read_attribute(const char* dir, const char* name, char* buf, size_t size) {
    memset(buf, 0, size);
    tl_read_attribute(dir, name, buf, size);
}

} // namespace

// "Charging" and "Full" mean external power, "Discharging" none; "Not
// charging" and anything else say neither.
long long tl_battery_plugged(const char* status) {
    if (strcasecmp(status, "charging") == 0 || strcasecmp(status, "full") == 0)
        return 1;
    if (strcasecmp(status, "discharging") == 0)
        return 0;
    return -1;
}

// Energy in microwatt-hours over power in microwatts is hours: times 3600 for
// seconds, truncated toward zero.
long long tl_battery_seconds_left(const char* energy, const char* power, const char* status) {
    if (!energy[0] || !power[0] || strcasecmp(status, "discharging") != 0)
        return -1;
    long long power_uw = tl_parse_ll(power);
    if (power_uw <= 0)
        return -1;
    double seconds = static_cast<double>(tl_parse_ll(energy)) * 3600.0 / static_cast<double>(power_uw);
    if (seconds >= 9.2e18)
        return 9200000000000000000LL;
    return seconds <= -9.2e18 ? -1 : static_cast<long long>(seconds);
}

// Mains supplies (type "Mains") say whether external power is there: one
// that is online, 1; mains that are all offline, 0. Without any, the
// battery's status says it; a charge limit's "Not charging" says neither.
long long tl_power_plugged(int mains, int mains_online, const char* status) {
    if (mains > 0)
        return mains_online > 0 ? 1 : 0;
    return tl_battery_plugged(status);
}

void tl_impl_battery(tl_battery_list* out) {
    tl_preset_battery(out);
    DIR* dir = opendir(POWER_SUPPLY_DIR);
    if (!dir)
        return;
    int mains = 0, mains_online = 0;
    while (const struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char battery_dir[320];
        snprintf(battery_dir, sizeof battery_dir, "%s/%s", POWER_SUPPLY_DIR, entry->d_name);
        if (strncmp(entry->d_name, "BAT", 3) != 0) {
            char type[32], online[16];
            read_attribute(battery_dir, "type", type, sizeof type);
            tl_trim(type);
            if (strcmp(type, "Mains") == 0) {
                mains++;
                read_attribute(battery_dir, "online", online, sizeof online);
                mains_online += tl_parse_ll(online) == 1;
            }
            continue;
        }
        if (out->count == MAX_BATTERIES)
            continue;
        char capacity[32], status[32], model[64], energy[32], power[32];
        read_attribute(battery_dir, "capacity", capacity, sizeof capacity);
        if (!capacity[0])
            continue;
        read_attribute(battery_dir, "status", status, sizeof status);
        tl_trim(status);
        read_attribute(battery_dir, "model_name", model, sizeof model);
        tl_trim(model);
        if (!model[0]) {
            read_attribute(battery_dir, "manufacturer", model, sizeof model);
            tl_trim(model);
        }
        read_attribute(battery_dir, "energy_now", energy, sizeof energy);
        read_attribute(battery_dir, "power_now", power, sizeof power);

        tl_battery_entry* e = &out->entries[out->count++];
        tl_copy(e->supply, sizeof e->supply, entry->d_name);
        long long percent = tl_parse_ll(capacity);
        e->percent = percent < 0 ? -1 : percent;
        tl_copy(e->model, sizeof e->model, model);
        tl_copy(e->state, sizeof e->state, status);
        e->power_plugged = tl_battery_plugged(status);
        e->time_remaining_seconds = tl_battery_seconds_left(energy, power, status);
    }
    closedir(dir);
    for (int i = 0; i < out->count; i++)
        out->entries[i].power_plugged = tl_power_plugged(mains, mains_online, out->entries[i].state);
}
