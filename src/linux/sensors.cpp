// The sensors: every temperature, fan, voltage and power reading of the
// hardware monitors (/sys/class/hwmon/hwmonN), then the temperature of each
// thermal zone (/sys/class/thermal/thermal_zoneN), each in the order of its
// number. Every file is read as a bounded first line of a regular file, so
// that a FIFO, a huge file or one that cannot be read is a sensor without
// that reading.
#include <stdio.h>
#include <string.h>

#include "readers.h"
#include "records.h"
#include "sensors.h"

namespace {

constexpr const char* HWMON_DIR = "/sys/class/hwmon";
constexpr const char* THERMAL_DIR = "/sys/class/thermal";

// Room for any path the probe makes: a directory of either class, its
// numbered entry, "device" and an attribute's name.
constexpr size_t PATH_ROOM = 256;

} // namespace

int tl_parse_numbered_name(const char* name, const char* prefix, const char* suffix) {
    size_t n = strlen(prefix);
    if (strncmp(name, prefix, n) != 0)
        return -1;
    const char* p = name + n;
    if (*p < '0' || *p > '9' || (*p == '0' && p[1] >= '0' && p[1] <= '9'))
        return -1;
    int value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        if (value >= TL_SENSOR_INDEXES)
            return -1;
    }
    return strcmp(p, suffix) == 0 ? value : -1;
}

tl_sensor_attribute tl_parse_sensor_attribute(const char* name) {
    static constexpr struct {
        const char* prefix;
        tl_sensor_kind kind;
    } KINDS[] = {{"temp", tl_sensor_kind::TEMPERATURE},
                 {"fan", tl_sensor_kind::FAN},
                 {"in", tl_sensor_kind::VOLTAGE},
                 {"power", tl_sensor_kind::POWER}};
    tl_sensor_attribute none = {tl_sensor_kind::NONE, -1, ""};
    const char* underscore = strchr(name, '_');
    if (!underscore || !underscore[1])
        return none;
    for (const auto& k : KINDS) {
        size_t n = strlen(k.prefix);
        if (strncmp(name, k.prefix, n) != 0)
            continue;
        // The number between the prefix and the underscore, as a name of its own.
        char number[8];
        size_t digits = static_cast<size_t>(underscore - name) - n;
        if (digits == 0 || digits >= sizeof number)
            return none;
        memcpy(number, name + n, digits);
        number[digits] = '\0';
        int index = tl_parse_numbered_name(number, "", "");
        if (index < 0)
            return none;
        return {k.kind, index, underscore + 1};
    }
    return none;
}

bool tl_parse_sensor_reading(const char* text, long long* value) {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    bool is_negative = *p == '-';
    p += is_negative;
    long long v = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if (digits == 15)
            return false;
        v = v * 10 + (*p - '0');
    }
    while (tl_is_blank(*p))
        p++;
    if (digits == 0 || *p)
        return false;
    *value = is_negative ? -v : v;
    return true;
}

void tl_settle_limits(double* high, double* critical) {
    if (!(*high > 0))
        *high = -1.0;
    if (!(*critical > 0))
        *critical = -1.0;
    if (*high < 0)
        *high = *critical;
    else if (*critical < 0)
        *critical = *high;
}

bool tl_parse_temperature(const char* input, const char* max, const char* crit, tl_temperature_entry* out) {
    long long reading;
    if (!tl_parse_sensor_reading(input, &reading))
        return false;
    out->celsius = static_cast<double>(reading) / 1000.0;
    out->high = tl_parse_sensor_reading(max, &reading) ? static_cast<double>(reading) / 1000.0 : -1.0;
    out->critical = tl_parse_sensor_reading(crit, &reading) ? static_cast<double>(reading) / 1000.0 : -1.0;
    tl_settle_limits(&out->high, &out->critical);
    return true;
}

bool tl_parse_hundredths(const char* text, long long per_hundredth, long long* hundredths) {
    long long reading;
    if (!tl_parse_sensor_reading(text, &reading))
        return false;
    *hundredths = reading < 0 ? -1 : (reading + per_hundredth / 2) / per_hundredth;
    return true;
}

namespace {

// The numbers found of one kind of file, one bit each.
struct index_set {
    uint64_t bits[TL_SENSOR_INDEXES / 64] = {};
    bool is_empty = true;
    void add(int i) {
        bits[i / 64] |= uint64_t{1} << (i % 64);
        is_empty = false;
    }
    bool has(int i) const { return bits[i / 64] >> (i % 64) & 1; }
    // The first number from i on that the set holds; -1 past the last.
    int next(int i) const {
        for (int word = i / 64; i < TL_SENSOR_INDEXES; word++, i = word * 64) {
            uint64_t rest = bits[word] >> (i % 64);
            if (rest)
                return i + __builtin_ctzll(rest);
        }
        return -1;
    }
};

// Every number of a set, in order.
#define FOR_EACH_NUMBER(i, set) for (int i = (set).next(0); i >= 0; i = (set).next(i + 1))

struct numbered_scan {
    const char* prefix;
    const char* suffix;
    index_set* found;
};

bool add_numbered(void* context, const char* name) {
    const numbered_scan* scan = static_cast<const numbered_scan*>(context);
    int n = tl_parse_numbered_name(name, scan->prefix, scan->suffix);
    if (n >= 0)
        scan->found->add(n);
    return true;
}

// The numbers of the entries "<prefix>N<suffix>" of a directory.
void scan_numbered(const char* dir, const char* prefix, const char* suffix, index_set* found) {
    numbered_scan scan = {prefix, suffix, found};
    tl_scan_dir(dir, add_numbered, &scan);
}

// The files of one kind of sensor that a monitor's directory holds, by
// sensor number: only those are read.
struct sensor_files {
    index_set inputs, averages, labels, maxes, crits;
};

struct monitor_files {
    sensor_files temperatures, fans, voltages, power;
    bool is_empty() const {
        return temperatures.inputs.is_empty && fans.inputs.is_empty && voltages.inputs.is_empty &&
               power.inputs.is_empty && power.averages.is_empty;
    }
};

bool add_attribute(void* context, const char* name) {
    monitor_files* files = static_cast<monitor_files*>(context);
    tl_sensor_attribute a = tl_parse_sensor_attribute(name);
    sensor_files* kind = a.kind == tl_sensor_kind::TEMPERATURE ? &files->temperatures
                         : a.kind == tl_sensor_kind::FAN       ? &files->fans
                         : a.kind == tl_sensor_kind::VOLTAGE   ? &files->voltages
                         : a.kind == tl_sensor_kind::POWER     ? &files->power
                                                               : nullptr;
    if (!kind)
        return true;
    static constexpr const char* ITEMS[] = {"input", "average", "label", "max", "crit"};
    index_set sensor_files::*const SETS[] = {&sensor_files::inputs, &sensor_files::averages, &sensor_files::labels,
                                             &sensor_files::maxes, &sensor_files::crits};
    for (size_t i = 0; i < sizeof ITEMS / sizeof ITEMS[0]; i++)
        if (strcmp(a.item, ITEMS[i]) == 0)
            (kind->*SETS[i]).add(a.index);
    return true;
}

// The first line of the file name in dir, trimmed, into field; empty when it
// cannot be read.
void read_text(const char* dir, const char* name, char* field, size_t size) {
    field[0] = '\0';
    if (!tl_read_attribute(dir, name, field, size))
        return;
    field[strcspn(field, "\n")] = '\0';
    tl_trim(field);
}

// The first line of the file "<kind>N_<item>" in dir, as read_text; empty
// without one.
void read_item(const char* dir, const char* kind, int n, const char* item, char* field, size_t size) {
    char name[48];
    snprintf(name, sizeof name, "%s%d_%s", kind, n, item);
    read_text(dir, name, field, size);
}

// Room for a reading's first line: a reading has at most 16 characters, and
// what lies beyond the first 31 bytes is not read.
constexpr size_t READING_ROOM = 32;

struct monitor {
    const char* dir;
    const char* chip;
};

// The item of sensor i where the directory holds it; empty otherwise.
void read_present(const monitor& m, const char* kind, int i, const index_set& present, const char* item, char* field,
                  size_t size) {
    field[0] = '\0';
    if (present.has(i))
        read_item(m.dir, kind, i, item, field, size);
}

void read_temperatures(const monitor& m, const sensor_files& found, tl_sensors_info* out) {
    FOR_EACH_NUMBER(i, found.inputs) {
        if (out->temperature_count == TL_MAX_TEMPERATURES)
            return;
        char input[READING_ROOM], max[READING_ROOM], crit[READING_ROOM];
        read_item(m.dir, "temp", i, "input", input, sizeof input);
        long long reading;
        if (!tl_parse_sensor_reading(input, &reading))
            continue;
        read_present(m, "temp", i, found.maxes, "max", max, sizeof max);
        read_present(m, "temp", i, found.crits, "crit", crit, sizeof crit);
        tl_temperature_entry* e = &out->temperatures[out->temperature_count];
        if (!tl_parse_temperature(input, max, crit, e))
            continue;
        out->temperature_count++;
        tl_copy(e->source, sizeof e->source, "hwmon");
        tl_copy(e->chip, sizeof e->chip, m.chip);
        read_present(m, "temp", i, found.labels, "label", e->label, sizeof e->label);
        snprintf(e->sensor, sizeof e->sensor, "temp%d", i);
    }
}

void read_fans(const monitor& m, const sensor_files& found, tl_sensors_info* out) {
    FOR_EACH_NUMBER(i, found.inputs) {
        if (out->fan_count == TL_MAX_FANS)
            return;
        char input[READING_ROOM];
        long long rpm;
        read_item(m.dir, "fan", i, "input", input, sizeof input);
        if (!tl_parse_sensor_reading(input, &rpm) || rpm < 0)
            continue;
        tl_fan_entry* e = &out->fans[out->fan_count++];
        tl_copy(e->chip, sizeof e->chip, m.chip);
        read_present(m, "fan", i, found.labels, "label", e->label, sizeof e->label);
        e->rpm = rpm;
        snprintf(e->sensor, sizeof e->sensor, "fan%d", i);
    }
}

// Voltages (in millivolts) or power draws (in microwatts, the average where
// the monitor keeps one, else the input) into the list and its count.
struct power_list {
    const char* kind;
    tl_power_entry* entries;
    int32_t* count;
    int32_t capacity;
    long long per_hundredth;
};

void read_power(const monitor& m, const sensor_files& found, const power_list& list) {
    index_set numbers = found.inputs;
    for (size_t w = 0; w < sizeof numbers.bits / sizeof numbers.bits[0]; w++)
        numbers.bits[w] |= found.averages.bits[w];
    FOR_EACH_NUMBER(i, numbers) {
        if (*list.count == list.capacity)
            return;
        char text[READING_ROOM];
        long long value = -1;
        bool is_read = false;
        if (found.averages.has(i)) {
            read_item(m.dir, list.kind, i, "average", text, sizeof text);
            is_read = tl_parse_hundredths(text, list.per_hundredth, &value);
        }
        if (!is_read && found.inputs.has(i)) {
            read_item(m.dir, list.kind, i, "input", text, sizeof text);
            is_read = tl_parse_hundredths(text, list.per_hundredth, &value);
        }
        if (!is_read)
            continue;
        tl_power_entry* e = &list.entries[(*list.count)++];
        tl_copy(e->chip, sizeof e->chip, m.chip);
        read_present(m, list.kind, i, found.labels, "label", e->label, sizeof e->label);
        e->hundredths = value;
        snprintf(e->sensor, sizeof e->sensor, "%s%d", list.kind, i);
    }
}

// One monitor. Older kernels keep the attributes, and the name, in the
// monitor's device directory: it is read where the monitor's own has none.
void read_monitor(int n, tl_sensors_info* out) {
    char dir[PATH_ROOM], chip[sizeof out->temperatures[0].chip];
    snprintf(dir, sizeof dir, "%s/hwmon%d", HWMON_DIR, n);
    read_text(dir, "name", chip, sizeof chip);
    monitor_files files;
    tl_scan_dir(dir, add_attribute, &files);
    if (files.is_empty()) {
        strncat(dir, "/device", sizeof dir - strlen(dir) - 1);
        tl_scan_dir(dir, add_attribute, &files);
        if (!chip[0])
            read_text(dir, "name", chip, sizeof chip);
    }
    monitor m = {dir, chip};
    read_temperatures(m, files.temperatures, out);
    read_fans(m, files.fans, out);
    // Only power sensors keep an average.
    files.voltages.averages = index_set();
    read_power(m, files.voltages, {"in", out->voltages, &out->voltage_count, TL_MAX_VOLTAGES, 10});
    read_power(m, files.power, {"power", out->power, &out->power_count, TL_MAX_POWER, 10000});
}

// A zone's temperature, and its critical trip point: the first of type
// "critical", which also stands for its high limit.
void read_zone(int n, tl_sensors_info* out) {
    char dir[PATH_ROOM], temp[READING_ROOM], crit[READING_ROOM] = "";
    snprintf(dir, sizeof dir, "%s/thermal_zone%d", THERMAL_DIR, n);
    read_text(dir, "temp", temp, sizeof temp);
    long long reading;
    if (!tl_parse_sensor_reading(temp, &reading))
        return;
    index_set trips;
    scan_numbered(dir, "trip_point_", "_type", &trips);
    FOR_EACH_NUMBER(k, trips) {
        if (crit[0])
            break;
        char type[32];
        read_item(dir, "trip_point_", k, "type", type, sizeof type);
        if (strcmp(type, "critical") == 0)
            read_item(dir, "trip_point_", k, "temp", crit, sizeof crit);
    }
    tl_temperature_entry* e = &out->temperatures[out->temperature_count++];
    tl_parse_temperature(temp, "", crit, e);
    tl_copy(e->source, sizeof e->source, "thermal");
    read_text(dir, "type", e->chip, sizeof e->chip);
    e->label[0] = '\0';
    snprintf(e->sensor, sizeof e->sensor, "thermal_zone%d", n);
}

} // namespace

void tl_impl_sensors(tl_sensors_info* out) {
    tl_preset_sensors(out);
    index_set numbers;
    scan_numbered(HWMON_DIR, "hwmon", "", &numbers);
    FOR_EACH_NUMBER(n, numbers)
        read_monitor(n, out);
    index_set zones;
    scan_numbered(THERMAL_DIR, "thermal_zone", "", &zones);
    FOR_EACH_NUMBER(n, zones) {
        if (out->temperature_count == TL_MAX_TEMPERATURES)
            break;
        read_zone(n, out);
    }
}
