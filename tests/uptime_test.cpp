/*
 * Checks how uptime and boot time are parsed, formatted and written as JSON, from single functions
 * up to whole documents. The first tests feed text straight to the parsers and the formatter,
 * where -1 stands for an unknown figure. The fixture tests then lay made-up /proc files under the
 * library and compare both exports with exact text, where an unknown figure shows as "unknown".
 * The last test reads the real machine, so it can check only the document's form and that its
 * figures are known.
 */
#include <string>

#include <gtest/gtest.h>

#include "readers.h"
#include "records.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"
#include "uptime.h"

namespace {

// Seconds show only below one minute. From there the text starts at the largest unit that is not
// zero and runs down to minutes, zeros included: 90061 = 86400 + 3600 + 60 + 1 gives one of each
// unit and drops the last second. Units stay plural at 1, and a negative count gives an empty
// text.
TEST(Uptime, FormattedText) {
    const struct {
        long long seconds;
        const char* text;
    } cases[] = {
        {-1, ""},               {0, "0 seconds"},
        {59, "59 seconds"},     {60, "1 minutes"},
        {3599, "59 minutes"},   {3600, "1 hours, 0 minutes"},
        {86399, "23 hours, 59 minutes"},
        {86400, "1 days, 0 hours, 0 minutes"},
        {90061, "1 days, 1 hours, 1 minutes"},
        {172799, "1 days, 23 hours, 59 minutes"},
    };
    for (const auto& c : cases) {
        char field[96];
        tl_format_uptime(c.seconds, field, sizeof field);
        EXPECT_STREQ(field, c.text) << c.seconds;
    }
}

// Capacity is the size of the line buffer, so a test can place a line's end on either side of it.
long long btime(const std::string& text, size_t capacity = 512) {
    std::vector<char> buf(capacity);
    tl_lines r;
    tl_lines_from_text(&r, text.c_str(), buf.data(), capacity);
    return tl_parse_stat_btime(&r);
}

TEST(Uptime, BootTimeLine) {
    EXPECT_EQ(btime("cpu  1 2 3\nbtime 1700000000\nprocesses 5\n"), 1700000000);
    // The key counts only with a space right after it; a tab or a digit there makes it another
    // line.
    EXPECT_EQ(btime("btime\t1\nbtime1\n"), -1);
    EXPECT_EQ(btime("intr 1\n"), -1);
    EXPECT_EQ(btime("btime 42"), 42);
    // "btime " deep inside a long line is not a line of its own.
    std::string long_line = "intr " + std::string(600, '1') + " btime 5\nbtime 7\n";
    EXPECT_EQ(btime(long_line), 7);
    // 5 + 505 characters put "btime 5" at offset 510, where the 512-byte buffer ends, so the rest
    // of a cut line must not pass for a new one.
    EXPECT_EQ(btime("intr " + std::string(505, '1') + "btime 5\n"), -1);
}

struct UptimeCase {
    const char* uptime; // null: unreadable
    const char* stat;
    const char* uptime_doc;
    const char* boot_doc;
};

// Figures that no signed 64-bit count of seconds holds are unknown.
TEST(Uptime, FiguresBeyondTheRange) {
    // Converting a double outside the range of long long is undefined in C++, so the bound has to
    // hold before the conversion. Doubles just below 2^63 lie 1024 apart, hence the largest
    // accepted figure, 2^63 - 1024. Fractions are cut off, not rounded.
    const struct {
        const char* text;
        long long seconds;
    } cases[] = {
        {"9223372036854775807 1", -1}, // 2^63 - 1 rounds to 2^63 as a double
        {"9223372036854775808.0 1", -1},
        {"1e300 1", -1},
        {"inf 1", -1},
        {"9223372036854774784 1", 9223372036854774784LL}, // the largest double below 2^63
        {"12345.67 1", 12345},
        {"", -1},
        {"garbage", -1},
        {"nan 1", -1},
        {"-5 1", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tl_parse_uptime(c.text), c.seconds) << c.text;
}

// The two sources fail independently: a bad uptime leaves the boot time known, and the reverse. A
// btime of 0 is unknown while 1 is valid, and the first btime line decides, so -5 is not made good
// by the 9 after it. An uptime of 0.50 is a known 0.
TEST(Uptime, DocumentsOnFixtureMachines) {
    const UptimeCase cases[] = {
        {"59.9 12.0\n", "cpu 1\nbtime 1\n",
         "{\"uptime\":{\"total_seconds\":59,\"formatted\":\"59 seconds\",\"boot_time_iso\":\"1970-01-01T00:00:01Z\","
         "\"last_boot\":\"59 seconds\"}}",
         "{\"boot_time\":{\"iso\":\"1970-01-01T00:00:01Z\",\"formatted\":\"59 seconds\"}}"},
        {"90061.00 1.0\n", "btime 1700000000\n",
         "{\"uptime\":{\"total_seconds\":90061,\"formatted\":\"1 days, 1 hours, 1 minutes\","
         "\"boot_time_iso\":\"2023-11-14T22:13:20Z\",\"last_boot\":\"1 days, 1 hours, 1 minutes\"}}",
         "{\"boot_time\":{\"iso\":\"2023-11-14T22:13:20Z\",\"formatted\":\"1 days, 1 hours, 1 minutes\"}}"},
        {"garbage", "btime 0\n",
         "{\"uptime\":{\"total_seconds\":\"unknown\",\"formatted\":\"unknown\",\"boot_time_iso\":\"unknown\","
         "\"last_boot\":\"unknown\"}}",
         "{\"boot_time\":{\"iso\":\"unknown\",\"formatted\":\"unknown\"}}"},
        {"", "btime 1\n",
         "{\"uptime\":{\"total_seconds\":\"unknown\",\"formatted\":\"unknown\",\"boot_time_iso\":\"1970-01-01T00:00:01Z\","
         "\"last_boot\":\"unknown\"}}",
         "{\"boot_time\":{\"iso\":\"1970-01-01T00:00:01Z\",\"formatted\":\"unknown\"}}"},
        {"0.50 0.1\n", "btime 1\n",
         "{\"uptime\":{\"total_seconds\":0,\"formatted\":\"0 seconds\",\"boot_time_iso\":\"1970-01-01T00:00:01Z\","
         "\"last_boot\":\"0 seconds\"}}",
         "{\"boot_time\":{\"iso\":\"1970-01-01T00:00:01Z\",\"formatted\":\"0 seconds\"}}"},
        {nullptr, "btime -5\nbtime 9\n",
         "{\"uptime\":{\"total_seconds\":\"unknown\",\"formatted\":\"unknown\",\"boot_time_iso\":\"unknown\","
         "\"last_boot\":\"unknown\"}}",
         "{\"boot_time\":{\"iso\":\"unknown\",\"formatted\":\"unknown\"}}"},
        {"1e300 1\n", "btime 5\n",
         "{\"uptime\":{\"total_seconds\":\"unknown\",\"formatted\":\"unknown\",\"boot_time_iso\":\"1970-01-01T00:00:05Z\","
         "\"last_boot\":\"unknown\"}}",
         "{\"boot_time\":{\"iso\":\"1970-01-01T00:00:05Z\",\"formatted\":\"unknown\"}}"},
        {"nan 1\n", "btime 99999999999999999999\n",
         "{\"uptime\":{\"total_seconds\":\"unknown\",\"formatted\":\"unknown\",\"boot_time_iso\":\"unknown\","
         "\"last_boot\":\"unknown\"}}",
         "{\"boot_time\":{\"iso\":\"unknown\",\"formatted\":\"unknown\"}}"},
    };
    for (const auto& c : cases) {
        Machine m;
        if (c.uptime)
            m.files["/proc/uptime"] = c.uptime;
        else
            m.unreadable = {"/proc/uptime"};
        m.files["/proc/stat"] = c.stat;
        RUN_ON_MACHINE_OR_SKIP(out, m, [&] {
            // Copied before the second export runs, so the result does not depend on how long the
            // returned pointer stays valid.
            std::string a = teralune_uptime();
            return a + "\n" + teralune_boot_time();
        });
        EXPECT_EQ(out, std::string(c.uptime_doc) + "\n" + c.boot_doc) << (c.uptime ? c.uptime : "unreadable");
    }
}

TEST(Uptime, ThisMachine) {
    std::string doc = teralune_uptime();
    EXPECT_EQ(json_error(doc), "");
    EXPECT_EQ(json_keys(doc, "uptime"),
              (std::vector<std::string>{"total_seconds", "formatted", "boot_time_iso", "last_boot"}));
    // Needs a readable uptime and a positive btime on the machine running the tests; without them
    // this fails, it does not skip.
    EXPECT_EQ(doc.find("\"unknown\""), std::string::npos) << doc;
}

} // namespace
