/*
 * Checks the sensor parsers on tables of inputs, then the whole sensors document on made-up
 * machines. Path-to-text maps describe a tree under /sys/class, sensor_machine wraps them in a
 * Machine, and SENSORS_OR_SKIP runs teralune_sensors() on it and checks that the result is valid
 * JSON. Expected text is spelled out by hand, so key order, rounding and sensor order are all part
 * of what is tested. Other tests run a Python peer script that compares the command-line program
 * with psutil or the node exporter, and they skip where something it needs is not installed.
 */
#include <math.h>
#include <string.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "records.h"
#include "sensors.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"

namespace {

// ---- the parsers -----------------------------------------------------------------

TEST(Sensors, NumberedNames) {
    struct Case {
        const char* name;
        const char* prefix;
        const char* suffix;
        // The number found between prefix and suffix, or -1 when the name is refused.
        int expected;
    };
    // Both ends must match the whole name and the number must be plain decimal from 0 to 1023. So
    // "hwmon1023" gives 1023 and "hwmon1024" gives -1, as does a number too long for an int. A
    // leading zero is refused, which keeps two spellings such as "hwmon1" and "hwmon01" from
    // naming the same monitor.
    const Case cases[] = {
        {"hwmon0", "hwmon", "", 0},
        {"hwmon12", "hwmon", "", 12},
        {"hwmon1023", "hwmon", "", 1023},
        {"hwmon1024", "hwmon", "", -1},
        {"hwmon99999999999", "hwmon", "", -1},
        {"hwmon01", "hwmon", "", -1},
        {"hwmon", "hwmon", "", -1},
        {"hwmon-1", "hwmon", "", -1},
        {"hwmon3x", "hwmon", "", -1},
        {"xhwmon3", "hwmon", "", -1},
        {"thermal_zone7", "thermal_zone", "", 7},
        {"cooling_device0", "thermal_zone", "", -1},
        {"trip_point_2_type", "trip_point_", "_type", 2},
        {"trip_point_2_temp", "trip_point_", "_type", -1},
        {"trip_point_2_type_", "trip_point_", "_type", -1},
    };
    // The name is printed on failure because the loop gives every row the same source location.
    for (const auto& c : cases)
        EXPECT_EQ(tl_parse_numbered_name(c.name, c.prefix, c.suffix), c.expected) << c.name;
}

// A name splits into kind, number and item, where the item is all that follows the underscore
// after the number: "temp129_crit_alarm" gives 129 and "crit_alarm". A refused name must come back
// as NONE, -1 and an empty item together, so no half-filled result reaches a caller.
TEST(Sensors, AttributeNames) {
    struct Case {
        const char* name;
        tl_sensor_kind kind;
        int index;
        const char* item;
    };
    // "intrusion0_alarm" begins with "in", the voltage prefix, yet must not count as a voltage
    // since no digit follows those two letters. "temp1_" is refused for its empty item,
    // "temp1input" for its lacking underscore, and the number follows the same rules as above: no
    // leading zero, at most 1023.
    const Case cases[] = {
        {"temp1_input", tl_sensor_kind::TEMPERATURE, 1, "input"},
        {"temp129_crit_alarm", tl_sensor_kind::TEMPERATURE, 129, "crit_alarm"},
        {"fan2_input", tl_sensor_kind::FAN, 2, "input"},
        {"in0_input", tl_sensor_kind::VOLTAGE, 0, "input"},
        {"power1_average", tl_sensor_kind::POWER, 1, "average"},
        {"intrusion0_alarm", tl_sensor_kind::NONE, -1, ""},
        {"temp_input", tl_sensor_kind::NONE, -1, ""},
        {"temp1_", tl_sensor_kind::NONE, -1, ""},
        {"temp1input", tl_sensor_kind::NONE, -1, ""},
        {"temp01_input", tl_sensor_kind::NONE, -1, ""},
        {"temp1024_input", tl_sensor_kind::NONE, -1, ""},
        {"pwm1_enable", tl_sensor_kind::NONE, -1, ""},
        {"name", tl_sensor_kind::NONE, -1, ""},
        {"", tl_sensor_kind::NONE, -1, ""},
    };
    for (const auto& c : cases) {
        tl_sensor_attribute a = tl_parse_sensor_attribute(c.name);
        EXPECT_EQ(a.kind, c.kind) << c.name;
        EXPECT_EQ(a.index, c.index) << c.name;
        // Compares the characters; EXPECT_EQ on C strings would compare addresses.
        EXPECT_STREQ(a.item, c.item) << c.name;
    }
}

// A reading is one whole integer with an optional minus sign and optional white space around it.
// Fifteen digits are accepted and sixteen refused, which stays well inside long long. Fractions, a
// plus sign and a second number make the whole text no reading, not a shortened one.
TEST(Sensors, Readings) {
    struct Case {
        const char* text;
        bool is_reading;
        long long value;
    };
    const Case cases[] = {
        {"45000\n", true, 45000},     {"-273150\n", true, -273150}, {"0", true, 0},
        {" 38850 \n", true, 38850},   {"999999999999999", true, 999999999999999},
        {"1000000000000000", false, 0}, {"", false, 0},             {"\n", false, 0},
        {"-", false, 0},              {"45.5", false, 0},           {"45000 1", false, 0},
        {"N/A\n", false, 0},          {"+45000", false, 0},
    };
    for (const auto& c : cases) {
        // -7 is not the value of any row, so finding it afterwards shows that a refused text
        // leaves the caller's variable untouched.
        long long v = -7;
        EXPECT_EQ(tl_parse_sensor_reading(c.text, &v), c.is_reading) << c.text;
        EXPECT_EQ(v, c.is_reading ? c.value : -7) << c.text;
    }
}

// psutil's rule: a missing limit takes the other's value; 0 is none.
TEST(Sensors, LimitsStandForEachOther) {
    struct Case {
        double high, critical, settled_high, settled_critical;
    };
    // Zero, negative and NaN limits all count as missing. One usable limit fills both places, so
    // -1 and 98 settle to 98 and 98; with none usable both become -1, even when they came in as 0.
    const Case cases[] = {
        {80.0, 100.0, 80.0, 100.0}, {-1.0, 98.0, 98.0, 98.0}, {70.0, -1.0, 70.0, 70.0},
        {0.0, 105.0, 105.0, 105.0}, {-1.0, -1.0, -1.0, -1.0}, {0.0, 0.0, -1.0, -1.0},
        {NAN, 90.0, 90.0, 90.0},
    };
    for (const auto& c : cases) {
        // The limits are settled in place, so the copies keep the row's own values for the failure
        // message.
        double high = c.high, critical = c.critical;
        tl_settle_limits(&high, &critical);
        // Exact comparison of doubles is fine here, as a settled limit is either copied from the
        // other or set to -1, with no arithmetic in between.
        EXPECT_EQ(high, c.settled_high) << c.high << " " << c.critical;
        EXPECT_EQ(critical, c.settled_critical) << c.high << " " << c.critical;
    }
}

// ---- fixture machines from real dumps ----------------------------------------------

using Files = std::map<std::string, std::string>;

// Both paths stop just before the number, so a test appends whatever it needs: "0", "3/device", or
// an ill-formed ending such as "x" or "01".
const std::string HWMON = "/sys/class/hwmon/hwmon";
const std::string ZONE = "/sys/class/thermal/thermal_zone";

// Appends the newline that sysfs attributes usually end with, so fixtures give bare values. A path
// already in the map is overwritten. Tests that need a file without the newline or with nothing in
// it assign to the map directly.
void add(Files& files, const std::string& dir, const Files& attributes) {
    for (const auto& [name, text] : attributes)
        files[dir + "/" + name] = text + "\n";
}

// A laptop: the ACPI zone, also registered as a monitor, the embedded
// controller's fan and temperature, the processor's package and cores.
Files laptop() {
    Files f;
    // Has a critical limit but no maximum, so the document must show 98.0 for both high and
    // critical.
    add(f, HWMON + "0", {{"name", "acpitz"}, {"temp1_input", "47000"}, {"temp1_crit", "98000"}});
    add(f, HWMON + "1", {{"name", "BAT0"}, {"in0_input", "12431"}});
    // The second temperature reads 0, which is a reading and must be listed as 0.0; only limits
    // treat 0 as missing. The pwm attributes belong to none of the lists.
    add(f, HWMON + "2", {{"name", "thinkpad"}, {"fan1_input", "2398"}, {"pwm1", "128"}, {"pwm1_enable", "2"},
                         {"temp1_input", "47000"}, {"temp2_input", "0"}});
    // Number 3 is left out on purpose of the numbering: a reader that stopped at the first gap
    // would lose the coretemp monitor.
    add(f, HWMON + "4", {{"name", "coretemp"},
                         {"temp1_label", "Package id 0"}, {"temp1_input", "52000"}, {"temp1_max", "100000"},
                         {"temp1_crit", "100000"}, {"temp1_crit_alarm", "0"},
                         {"temp2_label", "Core 0"}, {"temp2_input", "50000"}, {"temp2_max", "100000"},
                         {"temp2_crit", "100000"}, {"temp2_crit_alarm", "0"},
                         {"temp3_label", "Core 1"}, {"temp3_input", "51000"}, {"temp3_max", "100000"},
                         {"temp3_crit", "100000"}, {"temp3_crit_alarm", "0"}});
    add(f, ZONE + "0", {{"type", "acpitz"}, {"temp", "47000"}, {"policy", "step_wise"},
                        {"trip_point_0_type", "critical"}, {"trip_point_0_temp", "98000"},
                        {"trip_point_0_hyst", "0"}});
    // Both trip points are passive and at 0, so the zone has no usable limit and the document
    // gives "unknown" for high and critical.
    add(f, ZONE + "1", {{"type", "x86_pkg_temp"}, {"temp", "52000"}, {"policy", "step_wise"},
                        {"trip_point_0_type", "passive"},
                        {"trip_point_0_temp", "0"}, {"trip_point_1_type", "passive"}, {"trip_point_1_temp", "0"}});
    return f;
}

// An AMD desktop: an NVMe drive, the graphics card with its power draw,
// the processor's k10temp and the board's Super I/O chip.
Files desktop() {
    Files f;
    add(f, HWMON + "0", {{"name", "nvme"}, {"temp1_label", "Composite"}, {"temp1_input", "38850"},
                         {"temp1_max", "81850"}, {"temp1_min", "-273150"}, {"temp1_crit", "84850"},
                         {"temp1_alarm", "0"}, {"temp2_label", "Sensor 1"}, {"temp2_input", "38850"},
                         {"temp2_max", "65261850"}, {"temp2_min", "-273150"}});
    // The power draw is offered as power1_average with no power1_input, so the average must be
    // read. The frequency attributes have no list in the document.
    add(f, HWMON + "1", {{"name", "amdgpu"}, {"in0_label", "vddgfx"}, {"in0_input", "806"},
                         {"fan1_input", "0"}, {"fan1_min", "0"}, {"fan1_max", "3300"}, {"fan1_enable", "0"},
                         {"temp1_label", "edge"}, {"temp1_input", "43000"}, {"temp1_crit", "100000"},
                         {"temp1_crit_hyst", "-273150"}, {"temp1_emergency", "105000"},
                         {"temp2_label", "junction"}, {"temp2_input", "45000"}, {"temp2_crit", "110000"},
                         {"temp3_label", "mem"}, {"temp3_input", "52000"}, {"temp3_crit", "105000"},
                         {"power1_label", "PPT"}, {"power1_average", "35123000"}, {"power1_cap", "203000000"},
                         {"power1_cap_max", "203000000"}, {"freq1_label", "sclk"}, {"freq1_input", "500000000"}});
    // There is no temp2 here: sensor numbers may skip, and temp3 must still be found.
    add(f, HWMON + "2", {{"name", "k10temp"}, {"temp1_label", "Tctl"}, {"temp1_input", "48625"},
                         {"temp3_label", "Tccd1"}, {"temp3_input", "45750"}});
    // The numbers jump from temp2 to temp7, and intrusion0_alarm sits beside real in0 to in3
    // voltages, so a loose match on "in" would show up as an extra voltage.
    add(f, HWMON + "3", {{"name", "nct6798"}, {"in0_input", "1032"}, {"in0_min", "0"}, {"in0_max", "1744"},
                         {"in1_input", "1016"}, {"in2_input", "3392"}, {"in3_input", "3376"},
                         {"fan1_input", "0"}, {"fan2_input", "1138"}, {"fan2_min", "0"}, {"fan2_pulses", "2"},
                         {"temp1_label", "SYSTIN"}, {"temp1_input", "36000"}, {"temp1_max", "80000"},
                         {"temp1_max_hyst", "75000"}, {"temp1_type", "4"}, {"temp2_label", "CPUTIN"},
                         {"temp2_input", "48500"}, {"temp7_label", "PECI Agent 0 Calibration"},
                         {"temp7_input", "48625"}, {"intrusion0_alarm", "1"}, {"pwm2", "102"}});
    return f;
}

// A board without monitors: its processor's and graphics' zones.
Files board() {
    Files f;
    add(f, ZONE + "0", {{"type", "cpu-thermal"}, {"temp", "44303"}, {"trip_point_0_type", "passive"},
                        {"trip_point_0_temp", "90000"}, {"trip_point_1_type", "critical"},
                        {"trip_point_1_temp", "110000"}});
    add(f, ZONE + "1", {{"type", "gpu-thermal"}, {"temp", "42842"}, {"trip_point_0_type", "critical"},
                        {"trip_point_0_temp", "110000"}});
    return f;
}

// The covered directory is the common parent of HWMON and ZONE, so one entry serves both. Callers
// may still add files, FIFOs or binds to the returned Machine before running it.
Machine sensor_machine(const Files& files) {
    Machine m;
    m.covers = {"/sys/class"};
    m.files = files;
    return m;
}

// The sensors document of a fixture machine, checked as strict JSON; the
// test skips where no fixture machine can be made.
#define SENSORS_OR_SKIP(doc, machine)                                                      \
    RUN_ON_MACHINE_OR_SKIP(doc, machine, [] { return std::string(teralune_sensors()); }); \
    EXPECT_EQ(json_error(doc), "")

TEST(Sensors, LaptopDocument) {
    // The macro declares doc itself and expands to more than one statement, so it has to stand at
    // block level, not as the body of an unbraced if.
    SENSORS_OR_SKIP(doc, sensor_machine(laptop()));
    // Compares the complete text. Monitors come first in number order, then the zones, so acpitz
    // appears twice under different sources. Missing text and missing limits are the string
    // "unknown", lists without sensors stay as empty arrays, and 12431 millivolts becomes 12.43.
    EXPECT_EQ(doc,
              "{\"sensors\":{\"temperatures\":["
              "{\"source\":\"hwmon\",\"chip\":\"acpitz\",\"label\":\"unknown\",\"celsius\":47.0,\"high\":98.0,"
              "\"critical\":98.0,\"sensor\":\"temp1\"},"
              "{\"source\":\"hwmon\",\"chip\":\"thinkpad\",\"label\":\"unknown\",\"celsius\":47.0,\"high\":\"unknown\","
              "\"critical\":\"unknown\",\"sensor\":\"temp1\"},"
              "{\"source\":\"hwmon\",\"chip\":\"thinkpad\",\"label\":\"unknown\",\"celsius\":0.0,\"high\":\"unknown\","
              "\"critical\":\"unknown\",\"sensor\":\"temp2\"},"
              "{\"source\":\"hwmon\",\"chip\":\"coretemp\",\"label\":\"Package id 0\",\"celsius\":52.0,\"high\":100.0,"
              "\"critical\":100.0,\"sensor\":\"temp1\"},"
              "{\"source\":\"hwmon\",\"chip\":\"coretemp\",\"label\":\"Core 0\",\"celsius\":50.0,\"high\":100.0,"
              "\"critical\":100.0,\"sensor\":\"temp2\"},"
              "{\"source\":\"hwmon\",\"chip\":\"coretemp\",\"label\":\"Core 1\",\"celsius\":51.0,\"high\":100.0,"
              "\"critical\":100.0,\"sensor\":\"temp3\"},"
              "{\"source\":\"thermal\",\"chip\":\"acpitz\",\"label\":\"unknown\",\"celsius\":47.0,\"high\":98.0,"
              "\"critical\":98.0,\"sensor\":\"thermal_zone0\"},"
              "{\"source\":\"thermal\",\"chip\":\"x86_pkg_temp\",\"label\":\"unknown\",\"celsius\":52.0,"
              "\"high\":\"unknown\",\"critical\":\"unknown\",\"sensor\":\"thermal_zone1\"}],"
              "\"fans\":[{\"chip\":\"thinkpad\",\"label\":\"unknown\",\"rpm\":2398,\"sensor\":\"fan1\"}],"
              "\"voltages\":[{\"chip\":\"BAT0\",\"label\":\"unknown\",\"volts\":12.43,\"sensor\":\"in0\"}],"
              "\"power\":[]}}");
}

TEST(Sensors, DesktopVoltagesAndPower) {
    // The closing braces in the first search pin the power list to the end of the document. Worked
    // values: 806 millivolts gives 0.81, 1016 gives 1.02, and 35123000 microwatts gives 35.12.
    SENSORS_OR_SKIP(doc, sensor_machine(desktop()));
    // Millivolts and microwatts rounded to hundredths; the monitors' order.
    EXPECT_NE(doc.find("\"voltages\":[{\"chip\":\"amdgpu\",\"label\":\"vddgfx\",\"volts\":0.81,\"sensor\":\"in0\"},"
                       "{\"chip\":\"nct6798\",\"label\":\"unknown\",\"volts\":1.03,\"sensor\":\"in0\"},"
                       "{\"chip\":\"nct6798\",\"label\":\"unknown\",\"volts\":1.02,\"sensor\":\"in1\"},"
                       "{\"chip\":\"nct6798\",\"label\":\"unknown\",\"volts\":3.39,\"sensor\":\"in2\"},"
                       "{\"chip\":\"nct6798\",\"label\":\"unknown\",\"volts\":3.38,\"sensor\":\"in3\"}],"
                       "\"power\":[{\"chip\":\"amdgpu\",\"label\":\"PPT\",\"watts\":35.12,\"sensor\":\"power1\"}]}}"),
              std::string::npos)
        << doc;
    // Temperatures keep one decimal, unlike volts and watts: 48625 becomes 48.6.
    EXPECT_NE(doc.find("{\"source\":\"hwmon\",\"chip\":\"nct6798\",\"label\":\"PECI Agent 0 Calibration\","
                       "\"celsius\":48.6,\"high\":\"unknown\",\"critical\":\"unknown\",\"sensor\":\"temp7\"}"),
              std::string::npos)
        << doc;
    // A fan at rest is listed with 0 rpm, even where its fan1_enable is 0.
    EXPECT_NE(doc.find("\"fans\":[{\"chip\":\"amdgpu\",\"label\":\"unknown\",\"rpm\":0,\"sensor\":\"fan1\"},"
                       "{\"chip\":\"nct6798\",\"label\":\"unknown\",\"rpm\":0,\"sensor\":\"fan1\"},"
                       "{\"chip\":\"nct6798\",\"label\":\"unknown\",\"rpm\":1138,\"sensor\":\"fan2\"}]"),
              std::string::npos)
        << doc;
}

// psutil reads the same fixture in the same child.
TEST(Sensors, AgreeWithPsutil) {
    struct Case {
        const char* what;
        Files files;
        const char* expected;
    };
    // The numbers are temperatures, then fans. The laptop has 1 + 2 + 3 monitor temperatures and
    // its two zones are not counted; the desktop has 2 + 3 + 2 + 3 = 10. The board has no
    // monitors, so there its two zones count.
    const Case cases[] = {
        {"laptop", laptop(), "agree 6 1\n"},
        {"desktop", desktop(), "agree 10 3\n"},
        {"board without monitors", board(), "agree 2 0\n"},
    };
    for (const auto& c : cases) {
        RUN_ON_MACHINE_OR_SKIP(out, sensor_machine(c.files), [] {
            return command_output("/usr/bin/python3 " TERALUNE_SOURCE_DIR "/tests/sensors_peer.py " TERALUNE_CLI_PATH
                                  "; echo $?");
        });
        // The skip returns from the whole test, so the remaining machines are not tried either.
        if (out.find("not installed") != std::string::npos)
            GTEST_SKIP() << out;
        // The last line is the script's exit status, printed by echo, so a right count followed by
        // a failing exit is still a failure.
        EXPECT_EQ(out, std::string(c.expected) + "0\n") << c.what;
    }
}

// This machine's own sensors, whatever it has (none in many virtual
// machines: then both lists are empty).
TEST(Sensors, AgreeWithPsutilOnThisMachine) {
    // Runs directly on the host with no fixture, so the counts cannot be known beforehand; the
    // checks below look at the first word and the exit status.
    std::string out = command_output("/usr/bin/python3 " TERALUNE_SOURCE_DIR "/tests/sensors_peer.py " TERALUNE_CLI_PATH
                                     " --live; echo $?");
    if (out.find("not installed") != std::string::npos)
        GTEST_SKIP() << out;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(out.rfind("agree ", 0), 0u) << out;
    // The leading newline is part of the match so that a status such as 10, which also ends in 0,
    // does not pass.
    EXPECT_EQ(out.substr(out.size() - 3), "\n0\n") << out;
}

// ---- odd and hostile trees --------------------------------------------------------

TEST(Sensors, OddTrees) {
    // Monitors by number, not by the directory's order; the device
    // directory of an older kernel; a FIFO, an endless file, an unreadable
    // file and a text where readings belong.
    Machine m = sensor_machine({});
    // In text order "hwmon10" comes before "hwmon2", so this monitor appearing last proves that
    // numbers are compared. The temp9 and temp10 attributes of the next monitor do the same for
    // sensors.
    add(m.files, HWMON + "10", {{"name", "late"}, {"temp1_input", "30000"}});
    // A label past 47 bytes is cut before the character that byte 47 splits.
    add(m.files, HWMON + "2", {{"name", "early"}, {"temp10_input", "20000"}, {"temp9_input", "19000"},
                               {"temp9_label", "Capteur de la carte mère, près des barrettes é DDR5"},
                               {"temp2_input", "-5000"}, {"temp2_max", "N/A"}, {"temp3_input", "garbage"}});
    add(m.files, HWMON + "3/device", {{"name", "w83627hf"}, {"fan1_input", "1500"}, {"fan1_label", "CPU fan"}});
    // Power: the input where the average cannot be read; no voltage average.
    add(m.files, HWMON + "4", {{"name", "hostile"}, {"temp1_label", "x"}, {"temp2_input", "1000"},
                               {"power1_input", "5004999"}, {"power2_input", "-1"}, {"in1_average", "1000"}});
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that did not
    // guard against it would hang here. The temperatures and the fan are then left out, while
    // power1 falls back to its input, 5004999 microwatts, shown as 5.00.
    m.fifos = {HWMON + "4/temp1_input", HWMON + "4/temp3_input", HWMON + "4/fan1_input", HWMON + "4/power1_average"};
    // The empty file gives the bind a target to be mounted over. /dev/zero has no end, so reading
    // it must be bounded, and its zero bytes must not pass for a reading of 0.
    m.files[HWMON + "4/temp4_input"] = "";
    m.binds[HWMON + "4/temp4_input"] = "/dev/zero";
    // The text would appear as the label if the file could be read; the expected document has
    // "unknown" there and still keeps the temperature.
    m.files[HWMON + "4/temp2_label"] = "secret\n";
    m.unreadable = {HWMON + "4/temp2_label", HWMON + "4/temp5_input"};
    // A valid reading behind a file that cannot be read: a temp5 entry in the document would mean
    // the fixture's permissions had no effect.
    m.files[HWMON + "4/temp5_input"] = "1000\n";
    // Neither ending is a well-formed number, so both directories must be passed over. The second
    // holds a valid temperature, which would add an entry if "01" were accepted.
    m.dirs = {HWMON + "x", "/sys/class/thermal/thermal_zone01"};
    // A zone without a type is still listed, with "unknown" as its chip, and a reading below zero
    // is kept as -1.0.
    m.files[ZONE + "3/temp"] = "-1000\n";
    m.files[ZONE + "01/temp"] = "1000\n";
    SENSORS_OR_SKIP(doc, m);
    // Sensors without a usable reading differ by list: temp3 with "garbage" vanishes, while power2
    // with -1 stays and has "unknown" watts. A limit of "N/A" becomes "unknown" without costing
    // the sensor its entry.
    EXPECT_EQ(doc,
              "{\"sensors\":{\"temperatures\":["
              "{\"source\":\"hwmon\",\"chip\":\"early\",\"label\":\"unknown\",\"celsius\":-5.0,\"high\":\"unknown\","
              "\"critical\":\"unknown\",\"sensor\":\"temp2\"},"
              "{\"source\":\"hwmon\",\"chip\":\"early\",\"label\":\"Capteur de la carte mère, près des barrettes\","
              "\"celsius\":19.0,\"high\":\"unknown\","
              "\"critical\":\"unknown\",\"sensor\":\"temp9\"},"
              "{\"source\":\"hwmon\",\"chip\":\"early\",\"label\":\"unknown\",\"celsius\":20.0,\"high\":\"unknown\","
              "\"critical\":\"unknown\",\"sensor\":\"temp10\"},"
              "{\"source\":\"hwmon\",\"chip\":\"hostile\",\"label\":\"unknown\",\"celsius\":1.0,\"high\":\"unknown\","
              "\"critical\":\"unknown\",\"sensor\":\"temp2\"},"
              "{\"source\":\"hwmon\",\"chip\":\"late\",\"label\":\"unknown\",\"celsius\":30.0,\"high\":\"unknown\","
              "\"critical\":\"unknown\",\"sensor\":\"temp1\"},"
              "{\"source\":\"thermal\",\"chip\":\"unknown\",\"label\":\"unknown\",\"celsius\":-1.0,"
              "\"high\":\"unknown\",\"critical\":\"unknown\",\"sensor\":\"thermal_zone3\"}],"
              "\"fans\":[{\"chip\":\"w83627hf\",\"label\":\"CPU fan\",\"rpm\":1500,\"sensor\":\"fan1\"}],"
              "\"voltages\":[],\"power\":[{\"chip\":\"hostile\",\"label\":\"unknown\",\"watts\":5.00,"
              "\"sensor\":\"power1\"},{\"chip\":\"hostile\",\"label\":\"unknown\",\"watts\":\"unknown\","
              "\"sensor\":\"power2\"}]}}");
}

// Past a list's cap the sensors are left out; the document stays whole.
TEST(Sensors, ListsStopAtTheirCaps) {
    Machine m = sensor_machine({});
    // Three chips of 100 sensors offer 300 entries to each list, so a cap raised to 300 or more
    // would no longer be reached and this test would need more chips.
    for (int chip = 0; chip < 3; chip++) {
        Files attributes = {{"name", "chip" + std::to_string(chip)}};
        for (int i = 1; i <= 100; i++) {
            // Each reading carries its sensor's number, so the last one kept can be recognised
            // below: temp56 reads 20056, shown as 20.1.
            attributes["temp" + std::to_string(i) + "_input"] = std::to_string(20000 + i);
            attributes["fan" + std::to_string(i) + "_input"] = "1000";
            attributes["in" + std::to_string(i) + "_input"] = "1200";
            attributes["power" + std::to_string(i) + "_input"] = "5000000";
        }
        add(m.files, HWMON + std::to_string(chip), attributes);
    }
    // Zones are read after the monitors, so this one competes for a temperature list that is
    // already full.
    add(m.files, ZONE + "0", {{"type", "acpitz"}, {"temp", "40000"}});
    SENSORS_OR_SKIP(doc, m);
    // Counts a key that occurs once per entry, between the list's opening and the first closing
    // bracket, which works because no text in this fixture contains one. When the key or the list
    // is missing, find returns npos, which is not below the end, so the loop stops.
    auto count = [&](const std::string& list, const std::string& key) {
        size_t from = doc.find("\"" + list + "\":["), to = doc.find(']', from), n = 0;
        for (size_t at = from; (at = doc.find("\"" + key + "\":", at)) < to; at++)
            n++;
        return n;
    };
    EXPECT_EQ(count("temperatures", "celsius"), size_t(TL_MAX_TEMPERATURES));
    EXPECT_EQ(count("fans", "rpm"), size_t(TL_MAX_FANS));
    EXPECT_EQ(count("voltages", "volts"), size_t(TL_MAX_VOLTAGES));
    EXPECT_EQ(count("power", "watts"), size_t(TL_MAX_POWER));
    // The last temperature kept is chip 2's 56th; no zone fits after it.
    EXPECT_NE(doc.find("\"chip\":\"chip2\",\"label\":\"unknown\",\"celsius\":20.1,\"high\":\"unknown\","
                       "\"critical\":\"unknown\",\"sensor\":\"temp56\"}],"),
              std::string::npos);
    // Checked apart from the count, since a zone that displaced a monitor's sensor would leave the
    // total unchanged.
    EXPECT_EQ(doc.find("thermal_zone0"), std::string::npos);
}

} // namespace

namespace {

// The node exporter's default collectors export every reading: each one
// as its series, on the same fixture machine.
TEST(Sensors, EveryReadingIsANodeExporterSeries) {
    Files files = desktop();
    // Copies just the laptop's zones onto the desktop, which has none. Taking its monitors as well
    // would overwrite desktop files, because both machines use numbers 0 to 2.
    for (const auto& [path, text] : laptop())
        if (path.rfind(ZONE, 0) == 0)
            files[path] = text;
    // Files is captured by value inside the Machine, while the lambda captures nothing and builds
    // its command from compile-time strings.
    RUN_ON_MACHINE_OR_SKIP(out, sensor_machine(files), [] {
        return command_output("/usr/bin/python3 " TERALUNE_SOURCE_DIR "/tests/sensors_peer.py " TERALUNE_CLI_PATH
                              " --node-exporter; echo $?");
    });
    if (out.find("not installed") != std::string::npos)
        GTEST_SKIP() << out;
    // 10 temperatures of the monitors, 2 zones, 3 fans, 5 voltages, 1 power.
    EXPECT_EQ(out, "agree 21\n0\n");
}

} // namespace
