#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "readers.h"
#include "records.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"
#include "memory.h"

namespace {

std::string memory_doc(const std::string& meminfo) {
    Machine m;
    m.files["/proc/meminfo"] = meminfo;
    auto out = run_on_machine(m, [] { return std::string(teralune_memory()); });
    return out ? *out : "skipped";
}

tl_memory_info meminfo(const std::string& text) {
    char buf[256];
    tl_lines r;
    tl_lines_from_text(&r, text.c_str(), buf, sizeof buf);
    tl_memory_info mem;
    tl_preset_memory(&mem);
    tl_parse_meminfo(&r, &mem);
    return mem;
}

TEST(Memory, Figures) {
    const struct {
        const char* what;
        std::string text;
        long long used, total;
        double percent;
        long long available;
    } cases[] = {
        {"available", "MemTotal: 10000 kB\nMemFree: 1 kB\nMemAvailable: 7000 kB\n", 2, 9, 30.0, 6},
        {"no MemAvailable", "MemTotal: 10240 kB\nMemFree: 2048 kB\nBuffers: 1024 kB\nCached: 1024 kB\nShmem: 1024 kB\n"
                            "SwapCached: 999999 kB\n",
         7, 10, 70.0, -1},
        {"no MemTotal", "MemFree: 10 kB\nMemAvailable: 4096 kB\n", -1, -1, -1.0, 4},
        {"available above total", "MemTotal: 1024 kB\nMemAvailable: 2048 kB\n", -1, 1, -1.0, 2},
        {"zero total", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", 0, 0, -1.0, 0},
        {"later line wins", "MemTotal: 1 kB\nMemTotal: 2048 kB\nMemAvailable:   2047 kB\n", 0, 2, 1.0 / 2048 * 100, 1},
        {"nothing usable", "MemTotal: x kB\nmemtotal: 5 kB\n MemTotal: 5 kB\n", -1, -1, -1.0, -1},
        {"free and total only", "MemTotal: 4096 kB\nMemFree: 1024 kB\n", 3, 4, 75.0, -1},
        {"overflowing figures", "MemTotal: 9223372036854775807 kB\nMemFree: 0 kB\nShmem: 9223372036854775807 kB\n",
         -1, 9007199254740991, -1.0, -1},
        {"label deep in a long line", "X: " + std::string(300, 'x') + "MemTotal: 5 kB\nMemTotal: 2048 kB\n", -1, 2,
         -1.0, -1},
    };
    for (const auto& c : cases) {
        tl_memory_info m = meminfo(c.text);
        EXPECT_EQ(m.used_mb, c.used) << c.what;
        EXPECT_EQ(m.virtual_used_mb, c.used) << c.what;
        EXPECT_EQ(m.total_mb, c.total) << c.what;
        EXPECT_DOUBLE_EQ(m.percent, c.percent) << c.what;
        EXPECT_EQ(m.available_mb, c.available) << c.what;
    }
}

TEST(Memory, Documents) {
    std::string doc = memory_doc("MemTotal: 10000 kB\nMemAvailable: 7000 kB\n");
    if (doc == "skipped")
        GTEST_SKIP() << no_namespace_reason();
    // Whole MiB, and the exact bytes after them; the page size is the
    // machine's, whatever /proc/meminfo says.
    const std::string page = ",\"page_size_bytes\":" + std::to_string(sysconf(_SC_PAGESIZE)) + "}}";
    EXPECT_EQ(doc, "{\"memory\":{\"used_mb\":2,\"total_mb\":9,\"percent\":30.0,\"available_mb\":6,\"virtual_used_mb\":2,"
                   "\"total_bytes\":10240000,\"available_bytes\":7168000,\"used_bytes\":3072000" + page);
    EXPECT_EQ(memory_doc("MemFree: 5 kB\n"), "{\"memory\":{\"used_mb\":\"unknown\",\"total_mb\":\"unknown\","
                                             "\"percent\":\"unknown\",\"available_mb\":\"unknown\","
                                             "\"virtual_used_mb\":\"unknown\",\"total_bytes\":\"unknown\","
                                             "\"available_bytes\":\"unknown\",\"used_bytes\":\"unknown\"" + page);
}

// The page size is a power of two of 4 KiB or more, on every architecture
// Linux runs on; the record starts without one.
TEST(Memory, PageSize) {
    tl_memory_info m;
    tl_preset_memory(&m);
    EXPECT_EQ(m.page_size_bytes, -1);
    tl_impl_memory(&m);
    EXPECT_EQ(m.page_size_bytes, sysconf(_SC_PAGESIZE));
    EXPECT_GE(m.page_size_bytes, 4096);
    EXPECT_EQ(m.page_size_bytes & (m.page_size_bytes - 1), 0);
}

TEST(Memory, ThisMachineAgreesWithMeminfo) {
    std::ifstream in("/proc/meminfo");
    long long total_kb = -1, available_kb = -1;
    for (std::string label, unit; in >> label;) {
        long long v;
        in >> v;
        std::getline(in, unit);
        if (label == "MemTotal:")
            total_kb = v;
        if (label == "MemAvailable:")
            available_kb = v;
    }
    tl_memory_info m;
    tl_impl_memory(&m);
    EXPECT_EQ(m.total_mb, total_kb / 1024);
    EXPECT_NEAR(m.available_mb, available_kb / 1024, 64);
    EXPECT_EQ(json_error(teralune_memory()), "");
}

tl_swap_info swaps(const std::string& text) {
    char buf[128];
    tl_lines r;
    tl_lines_from_text(&r, text.c_str(), buf, sizeof buf);
    tl_swap_info s;
    tl_preset_swap(&s);
    tl_parse_swaps(&r, &s);
    return s;
}

TEST(Swap, SumsOfAreas) {
    const char header[] = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
    tl_swap_info s = swaps(header);
    EXPECT_EQ(s.total_mb, 0);
    EXPECT_EQ(s.used_mb, 0);
    EXPECT_EQ(s.percent, 0.0);
    s = swaps(std::string(header) + "/dev/sda2 partition 2048 512 -2\n/swapfile file 1024 0 -3\n");
    EXPECT_EQ(s.total_mb, 3);
    EXPECT_EQ(s.used_mb, 0);
    EXPECT_NEAR(s.percent, 16.67, 0.01);
    // The exact bytes beside the whole MiB: 3072 kB, 512 kB of them used.
    EXPECT_EQ(s.total_bytes, 3145728);
    EXPECT_EQ(s.used_bytes, 524288);
    EXPECT_EQ(s.free_bytes, 2621440);
    s = swaps(std::string(header) + "/swapfile file 1023 1023 -2\nbroken line\n/x file y 5\n");
    EXPECT_EQ(s.total_mb, 0);
    EXPECT_DOUBLE_EQ(s.percent, 100.0);
    // The header is skipped whatever it holds, and it is one line however long.
    s = swaps("/dev/a partition 9999 9999 -1" + std::string(200, ' ') + "/dev/b partition 2048 0 -1\n"
              "/dev/c partition 2048 1024 -1\n");
    EXPECT_EQ(s.total_mb, 2);
    EXPECT_EQ(s.used_mb, 1);
    // A swap file whose escaped name makes its line longer than the line
    // buffer keeps its size and use: they are read from the end of the line.
    std::string long_name = "/swap" + std::string(4400, 'x') + "\\040file";
    s = swaps(std::string(header) + long_name + " file 2048 1024 -2\n/dev/sda2 partition 1024 0 -3\n");
    EXPECT_EQ(s.total_mb, 3);
    EXPECT_EQ(s.used_mb, 1);
    // Priority alone, or a name that swallows the figures, gives no area.
    s = swaps(std::string(header) + "/a file 2048\n/b file 1024 512 -1\n");
    EXPECT_EQ(s.total_mb, 1);
    // Figures no kernel writes: more used than there is, and sums beyond
    // 2^63 - 1 bytes, give no exact figure rather than a wrong one.
    s = swaps(std::string(header) + "/a file 1024 2048 -1\n");
    EXPECT_EQ(s.used_bytes, 2097152);
    EXPECT_EQ(s.free_bytes, -1);
    s = swaps(std::string(header) + "/a file 9223372036854775807 0 -1\n");
    EXPECT_EQ(s.total_bytes, -1);
    EXPECT_EQ(s.used_bytes, 0);
    EXPECT_EQ(s.free_bytes, -1);
}

TEST(Swap, Documents) {
    Machine m;
    m.files["/proc/swaps"] = "Filename Type Size Used Priority\n/dev/sda2 partition 2048 512 -2\n/f file 1024 0 -3\n";
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_swap()); });
    EXPECT_EQ(out, "{\"swap\":{\"used_mb\":0,\"total_mb\":3,\"percent\":16.7,\"total_bytes\":3145728,"
                   "\"used_bytes\":524288,\"free_bytes\":2621440}}");
    Machine none;
    none.unreadable = {"/proc/swaps"};
    RUN_ON_MACHINE_OR_SKIP(missing, none, [] { return std::string(teralune_swap()); });
    EXPECT_EQ(missing, "{\"swap\":{\"used_mb\":0,\"total_mb\":0,\"percent\":0.0,\"total_bytes\":0,"
                       "\"used_bytes\":0,\"free_bytes\":0}}");
}

} // namespace
