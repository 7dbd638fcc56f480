// The metrics text on fixture machines: series, labels, escaping and the
// facts left out, checked line by line and by promtool where it is installed.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>
#include <functional>

#include <gtest/gtest.h>

#include "document.h"

#include "machine.h"
#include "teralune.h"

namespace {

Machine metrics_machine() {
    Machine m;
    m.covers = {"/sys/class", "/var/lib", "/sys/devices/system/cpu"};
    m.files["/proc/meminfo"] = "MemTotal: 2048 kB\nMemFree: 100 kB\nMemAvailable: 1024 kB\n";
    m.files["/proc/swaps"] = "Filename Type Size Used Priority\n";
    m.files["/proc/mounts"] = "tmpfs /tmp tmpfs rw 0 0\n"
                              "tmpfs /tmp tmpfs rw 0 0\n"
                              "tmpfs /var/lib/a\\040b\\134c\"d tmpfs rw 0 0\n";
    // A mount point with a space, a backslash and a quote in its name.
    m.dirs = {"/var/lib/a b\\c\"d"};
    m.files["/var/lib/dpkg/status"] = "Package: a\n\nPackage: b\n";
    return m;
}

std::string metrics_on(const Machine& m, bool* skipped) {
    auto out = run_on_machine(m, [] {
        const char* text = teralune_metrics();
        return std::string(text ? text : "null");
    });
    if (!out)
        *skipped = true;
    return out.value_or("");
}

// promtool's remarks on the text; "" when clean.
std::string promtool(const std::string& text) {
    char path[] = "/tmp/teralune-metrics-XXXXXX";
    int fd = mkstemp(path);
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        ADD_FAILURE() << "write";
    close(fd);
    std::string command = "promtool check metrics < " + std::string(path) + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    int status = pclose(p);
    unlink(path);
    return status == 0 ? out : "status " + std::to_string(status) + ": " + out;
}

// Counts are exact in every digit, also past 2^53, where a double has none
// to spare; other values are exact too, in the fewest digits that read back.
TEST(Metrics, NumbersAreExact) {
    const struct {
        long long count;
        const char* text;
    } counts[] = {{0, "0"}, {9007199254740993LL, "9007199254740993"}, {9223372036854775807LL, "9223372036854775807"},
                  {-5, "-5"}};
    for (const auto& c : counts) {
        char buf[32];
        tl_format_metric_count(c.count, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text);
    }
    const struct {
        double value;
        const char* text;
    } values[] = {{1.0, "1"}, {0.25, "0.25"}, {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"},
                  {9e15, "9000000000000000"}, {1e16, "10000000000000000"}, {1e63, nullptr}, {-2.5e-7, "-2.5e-07"},
                  {INFINITY, "+Inf"}, {-INFINITY, "-Inf"}, {NAN, "NaN"}};
    for (const auto& v : values) {
        char buf[330];
        tl_format_metric_value(v.value, buf, sizeof buf);
        if (v.text)
            EXPECT_STREQ(buf, v.text) << v.value;
        if (std::isfinite(v.value))
            EXPECT_EQ(strtod(buf, nullptr), v.value) << buf;
    }
    char big[330];
    tl_format_metric_value(1e63, big, sizeof big);
    EXPECT_EQ(strlen(big), 64u) << big;
}

TEST(Metrics, FixtureMachines) {
    struct Case {
        const char* what;
        std::function<void(Machine&)> lay;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {"no battery, no sensor",
         [](Machine&) {},
         {"teralune_memory_total_bytes 2097152\n", "teralune_memory_available_bytes 1048576\n",
          "teralune_memory_used_bytes 1048576\n", "teralune_swap_total_bytes 0\n",
          "teralune_packages{manager=\"dpkg\"} 2\n", "# TYPE teralune_processes gauge\n",
          "teralune_disk_size_bytes{mount=\"/tmp\",device=\"tmpfs\",fstype=\"tmpfs\"} ",
          "teralune_disk_used_bytes{mount=\"/var/lib/a b\\\\c\\\"d\",device=\"tmpfs\",fstype=\"tmpfs\"} "},
         {"teralune_battery", "teralune_cpu_temperature_celsius", "manager=\"rpm\"", "host_model="}},
        {"two batteries and a sensor",
         [](Machine& m) {
             m.files["/sys/class/power_supply/BAT0/capacity"] = "80\n";
             m.files["/sys/class/power_supply/BAT0/status"] = "Discharging\n";
             m.files["/sys/class/power_supply/BAT0/energy_now"] = "36000000\n";
             m.files["/sys/class/power_supply/BAT0/power_now"] = "10000000\n";
             m.files["/sys/class/power_supply/BAT1/capacity"] = "25\n";
             m.files["/sys/class/power_supply/BAT1/status"] = "Charging\n";
             m.files["/sys/class/thermal/thermal_zone0/type"] = "x86_pkg_temp\n";
             m.files["/sys/class/thermal/thermal_zone0/temp"] = "45500\n";
         },
         {"teralune_battery_charge_ratio{battery=\"BAT0\"} 0.8\n", "teralune_battery_charge_ratio{battery=\"BAT1\"} 0.25\n",
          "teralune_battery_time_remaining_seconds{battery=\"BAT0\"} 12960\n",
          "teralune_cpu_temperature_celsius 45.5\n"},
         {"teralune_battery_time_remaining_seconds{battery=\"BAT1\"}"}},
    };
    for (const auto& c : cases) {
        Machine m = metrics_machine();
        c.lay(m);
        bool skipped = false;
        std::string text = metrics_on(m, &skipped);
        if (skipped)
            GTEST_SKIP() << no_namespace_reason();
        for (const auto& line : c.present)
            EXPECT_NE(text.find(line), std::string::npos) << c.what << ": " << line << "\n" << text;
        for (const auto& part : c.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << c.what << ": " << part;
        // One series per mount point, however often the table lists it.
        size_t first = text.find("teralune_disk_size_bytes{mount=\"/tmp\"");
        EXPECT_EQ(text.find("teralune_disk_size_bytes{mount=\"/tmp\"", first + 1), std::string::npos) << c.what;
        EXPECT_EQ(text.back(), '\n') << c.what;
        if (system("command -v promtool >/dev/null 2>&1") == 0)
            EXPECT_EQ(promtool(text), "") << c.what << "\n" << text;
        else
            GTEST_SKIP() << "promtool is not installed: the text was checked line by line only";
    }
}

} // namespace
