// The sensors' parsers from any bytes: each line is taken as a file name of
// a monitor's directory (its sensor kind, number and item, and as a
// numbered entry) and as a reading, a label and a chip name; the readings
// fill a record's lists as the probe fills them, written as the sensors
// document.
#include <string.h>

#include "fuzz.h"
#include "sensors.h"

namespace {

// The lines of the input, each NUL-terminated.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    lines.push_back(text.substr(at));
    return lines;
}

void check(bool condition, const char* what, const std::string& line) {
    if (!condition) {
        fprintf(stderr, "%s: \"%s\"\n", what, line.c_str());
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines = lines_of(input_text(data, size));
    auto* record = new tl_sensors_info;
    tl_preset_sensors(record);
    for (size_t i = 0; i < lines.size(); i++) {
        const char* line = lines[i].c_str();
        const char* next = lines[(i + 1) % lines.size()].c_str();
        tl_sensor_attribute a = tl_parse_sensor_attribute(line);
        check(a.kind == tl_sensor_kind::NONE ? a.index == -1
                                             : a.index >= 0 && a.index < TL_SENSOR_INDEXES && a.item[0] &&
                                                   a.item > line && a.item <= line + strlen(line),
              "attribute", lines[i]);
        int n = tl_parse_numbered_name(line, "hwmon", "");
        check(n >= -1 && n < TL_SENSOR_INDEXES, "numbered name", lines[i]);
        long long reading = 0;
        if (tl_parse_sensor_reading(line, &reading))
            check(reading > -1000000000000000LL && reading < 1000000000000000LL, "reading", lines[i]);
        if (record->temperature_count < TL_MAX_TEMPERATURES) {
            tl_temperature_entry* e = &record->temperatures[record->temperature_count];
            if (tl_parse_temperature(line, next, line, e)) {
                record->temperature_count++;
                check((e->high < 0) == (e->critical < 0), "limits stand for each other", lines[i]);
                tl_copy(e->source, sizeof e->source, "hwmon");
                tl_copy(e->chip, sizeof e->chip, line);
                tl_copy(e->label, sizeof e->label, next);
                tl_copy(e->sensor, sizeof e->sensor, line);
            }
        }
        long long hundredths = 0;
        if (record->voltage_count < TL_MAX_VOLTAGES && tl_parse_hundredths(line, 10, &hundredths)) {
            check(hundredths >= -1, "hundredths", lines[i]);
            tl_power_entry* e = &record->voltages[record->voltage_count++];
            e->hundredths = hundredths;
            tl_copy(e->chip, sizeof e->chip, next);
            tl_copy(e->label, sizeof e->label, line);
        }
        if (record->fan_count < TL_MAX_FANS && reading >= 0 && a.kind == tl_sensor_kind::FAN) {
            tl_fan_entry* e = &record->fans[record->fan_count++];
            e->rpm = reading;
            tl_copy(e->label, sizeof e->label, a.item);
        }
    }
    expect_module_document("sensors", sensors_layout, record);
    delete record;
    return 0;
}
