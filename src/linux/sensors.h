// The pure parsers of the sensors probe: the names of the hardware
// monitors' and thermal zones' files, and their readings.
#ifndef TERALUNE_SENSORS_H
#define TERALUNE_SENSORS_H

#include <stdint.h>

#include "records.h"

// Sensors, monitors, zones and trip points are numbered from 0 to
// TL_SENSOR_INDEXES - 1; a file of a higher number is not read.
constexpr int TL_SENSOR_INDEXES = 1024;

// The N of a name "<prefix>N<suffix>" ("hwmon3", "thermal_zone12",
// "trip_point_2_type"), N a plain decimal number (no sign, no leading zero)
// below TL_SENSOR_INDEXES; -1 for any other name.
int tl_parse_numbered_name(const char* name, const char* prefix, const char* suffix);

// What a monitor's attribute file measures: "temp3_input" is the input of
// temperature sensor 3, "power1_average" the average of power sensor 1.
enum class tl_sensor_kind : uint8_t { NONE, TEMPERATURE, FAN, VOLTAGE, POWER };
struct tl_sensor_attribute {
    tl_sensor_kind kind;
    int index;
    const char* item; // what follows the underscore: "input", "label", "max", ...
};
// NONE for a name that is no "<temp|fan|in|power>N_<item>" with N as
// tl_parse_numbered_name takes it and a non-empty item.
tl_sensor_attribute tl_parse_sensor_attribute(const char* name);

// A reading as the kernel writes it: a whole decimal number with an optional
// minus sign, blanks around it and a line feed after it. False for anything
// else (empty, other characters, beyond 15 digits).
bool tl_parse_sensor_reading(const char* text, long long* value);

// A limit as psutil gives it: one that is 0 or less counts as not stated
// (-1.0), and where only one of the two is stated it stands for both.
void tl_settle_limits(double* high, double* critical);

// A temperature from the first lines of its input, maximum and critical
// files (empty where a file could not be read), in thousandths of a degree:
// false, the entry untouched, without an input reading.
bool tl_parse_temperature(const char* input, const char* max, const char* crit, tl_temperature_entry* out);

// A reading in thousandths (millivolts) or millionths (microwatts) of its
// unit, given as per_hundredth (10 or 10000), as hundredths, rounded; -1
// below 0. False without a reading.
bool tl_parse_hundredths(const char* text, long long per_hundredth, long long* hundredths);

#endif
