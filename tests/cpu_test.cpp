/*
 * Tests the processor module on text, on fixture machines and on the real one. The helpers parse
 * and sample run a parser over a string through a buffer of chosen size, so that the same text can
 * be tried again with lines split across refills. Machine cases lay files, links, FIFOs or
 * unreadable paths, run the identity call or an export on them and compare the text that comes
 * back. Missing figures are -1 in the structs and mostly "unknown" in documents. The last part
 * turns the module's figures and lscpu's into one text form and compares the two.
 */
#include <sched.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document.h"
#include "readers.h"
#include "records.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"
#include "cpu/cpu.h"

namespace {

// Online is the processor count handed to the parser as a fallback for text without processor
// lines; 7 is easy to tell from a count of lines. The struct is returned after buf is gone, so its
// texts must be its own and not point into the buffer.
tl_cpu_info parse(const std::string& text, size_t capacity = 4096, long long online = 7) {
    std::vector<char> buf(capacity);
    tl_lines r;
    tl_lines_from_text(&r, text.c_str(), buf.data(), capacity);
    tl_cpu_info cpu;
    // Lines that the text lacks leave their members at the preset, so preset has to come before
    // the parse.
    tl_preset_cpu(&cpu);
    tl_parse_cpuinfo(&r, online, &cpu);
    return cpu;
}

// Makes words flag0 to flag(n-1), so the expected count is n itself; with 0 the line has a key and
// no words.
std::string flags_line(int n) {
    std::string s = "flags\t\t:";
    for (int i = 0; i < n; i++)
        s += " flag" + std::to_string(i);
    return s + "\n";
}

// An x86 machine: packages x cores x threads processor blocks.
std::string x86(int packages, int cores, int threads) {
    std::string s;
    int n = 0;
    // Threads are the middle loop, so a core's second thread comes a whole round of cores later:
    // with 2 x 8 x 2, processors 0 and 8 are both core 0 of package 0.
    for (int p = 0; p < packages; p++)
        for (int t = 0; t < threads; t++)
            for (int c = 0; c < cores; c++) {
                // Counted up first, n is one ahead of the processor number. Its parity also picks
                // the speed, so processor 0 runs at 800.900 and processor 1 at 901.500.
                n++;
                // The siblings and cpu cores lines say 16 and 8 whatever the arguments are.
                // Expected counts thus have to come from the distinct ids and the processor lines,
                // as for the 2 x 2 x 1 machine further down, which has 4 cores.
                s += "processor\t: " + std::to_string(n - 1) + "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n"
                     "model\t\t: 85\nmodel name\t: Intel(R) Xeon(R) Gold 6130 CPU @ 2.10GHz\nstepping\t: 4\n"
                     "cpu MHz\t\t: " + std::string(n % 2 ? "800.900" : "901.500") +
                     "\nphysical id\t: " + std::to_string(p) + "\nsiblings\t: 16\ncore id\t\t: " +
                     std::to_string(c) + "\ncpu cores\t: 8\n" + flags_line(3) + "\n";
            }
    return s;
}

TEST(CpuInfo, TwoSocketX86) {
    tl_cpu_info cpu = parse(x86(2, 8, 2));
    EXPECT_STREQ(cpu.model, "Intel(R) Xeon(R) Gold 6130 CPU @ 2.10GHz");
    // The last package's id is the one that stays.
    EXPECT_STREQ(cpu.physical_id, "1");
    EXPECT_EQ(cpu.family, 6);
    EXPECT_EQ(cpu.model_number, 85);
    EXPECT_EQ(cpu.stepping, 4);
    EXPECT_EQ(cpu.flags_count, 3);
    EXPECT_EQ(cpu.sockets, 2);
    // Distinct pairs of physical id and core id: 2 packages of 8 cores give 16, and the second
    // thread of a core adds no new pair. Logical cores count the processor lines, hence 32.
    EXPECT_EQ(cpu.physical_cores, 16);
    EXPECT_EQ(cpu.logical_cores, 32);
    EXPECT_EQ(cpu.speed_min_mhz, 800);
    EXPECT_EQ(cpu.speed_max_mhz, 901);
    // The average is taken over speeds already cut to whole MHz: 800 and 901 in equal number give
    // 850.5, where the uncut figures would give 851.2.
    EXPECT_DOUBLE_EQ(cpu.speed_avg_mhz, 850.5);
    // Load comes from /proc/stat; parsing cpuinfo must leave it unknown, with no per-core entries.
    EXPECT_EQ(cpu.usage_percent, -1.0);
    EXPECT_EQ(cpu.per_core_count, 0);
    // The same through a buffer far smaller than the file.
    tl_cpu_info small = parse(x86(2, 8, 2), 64);
    EXPECT_EQ(small.sockets, 2);
    EXPECT_EQ(small.physical_cores, 16);
    EXPECT_EQ(small.logical_cores, 32);
}

TEST(CpuInfo, ArmWithoutTopology) {
    // The processors are numbered 0 and 5, yet the count is 2: lines are counted and the highest
    // number is not used. BogoMIPS is no clock speed, so the speeds stay unknown.
    tl_cpu_info cpu = parse("processor\t: 0\nBogoMIPS\t: 48.00\nFeatures\t: fp asimd\nCPU part\t: 0xd08\n\n"
                            "processor\t: 5\nBogoMIPS\t: 48.00\n");
    EXPECT_STREQ(cpu.model, "");
    // Without topology lines the processors are taken as one socket with the id 0, and each as a
    // core of its own.
    EXPECT_STREQ(cpu.physical_id, "0");
    EXPECT_EQ(cpu.sockets, 1);
    EXPECT_EQ(cpu.logical_cores, 2);
    EXPECT_EQ(cpu.physical_cores, 2);
    EXPECT_EQ(cpu.family, -1);
    EXPECT_EQ(cpu.model_number, -1);
    // ARM kernels list the features under "Features"; without an
    // implementer line the part names no core.
    EXPECT_EQ(cpu.flags_count, 2);
    EXPECT_EQ(cpu.speed_min_mhz, -1);
    EXPECT_EQ(cpu.speed_avg_mhz, -1.0);
}

TEST(CpuInfo, NoProcessorLinesTakeTheOnlineCount) {
    // A key may be followed by a plain space in place of the kernel's tabs.
    tl_cpu_info cpu = parse("model name : X\n", 4096, 7);
    EXPECT_EQ(cpu.logical_cores, 7);
    EXPECT_EQ(cpu.physical_cores, 7);
    EXPECT_STREQ(cpu.model, "X");
}

TEST(CpuInfo, TableLimits) {
    std::string s;
    // Forty distinct packages, of which the socket table keeps 32. The rest are dropped without
    // harm to the parse.
    for (int p = 0; p < 40; p++)
        s += "processor : " + std::to_string(p) + "\nphysical id : " + std::to_string(p) + "\n";
    EXPECT_EQ(parse(s).sockets, 32);
    s.clear();
    for (int c = 0; c < 600; c++)
        s += "processor : " + std::to_string(c) + "\nphysical id : 0\ncore id : " + std::to_string(c) + "\n";
    tl_cpu_info cpu = parse(s);
    // Six hundred core ids in one package stop at the table's 512 cores, while the package still
    // counts as one socket.
    EXPECT_EQ(cpu.physical_cores, 512);
    EXPECT_EQ(cpu.sockets, 1);
    // A physical id counts once a processor line or the end follows it; core
    // ids before any physical id share the empty one.
    cpu = parse("core id : 0\nprocessor : 0\ncore id : 0\nphysical id : 3\ncore id : 0\n");
    // Both core 0 lines before the physical id make the same pair with the empty id and count
    // once; core 0 under id 3 is the second core. The empty id adds no socket, so there is one.
    EXPECT_EQ(cpu.physical_cores, 2);
    EXPECT_EQ(cpu.sockets, 1);
    EXPECT_STREQ(cpu.physical_id, "3");
}

TEST(CpuInfo, FlagsAreWordsOfTheWholeFirstLine) {
    // A word flags without a colon is not the line sought, and a second flags line is ignored, so
    // the fourth row has 1 and not 4. A line with no words gives 0, whereas text without such a
    // line gives -1. The rows with 2000 words or 5000 blanks are longer than the 4096-byte buffer,
    // so counting has to go on across refills.
    const struct {
        std::string text;
        long long count;
    } cases[] = {
        {"flags\t\t: fpu vme de\n", 3},
        {"flags : \n", 0},
        {"flags\n" "flags : a  b\tc\n", 3},
        {"flags : a\nflags : a b c d\n", 1},
        {flags_line(150), 150},
        {flags_line(2000), 2000},
        {"flags :" + std::string(5000, ' ') + "x\n", 1},
        {"flags" + std::string(5000, ' ') + ": a b\n", 2},
        {"processor : 0\n", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text).flags_count, c.count) << c.text.substr(0, 40);
        // With 32 bytes even short lines are split, in the key or in the middle of a word; a split
        // word must still count once.
        EXPECT_EQ(parse(c.text, 32).flags_count, c.count) << "small buffer: " << c.text.substr(0, 40);
    }
}

TEST(CpuInfo, NumbersAndSpeeds) {
    // Odd lines one after the other: a number ends at the first blank, so "6 extra" is 6, and
    // blanks before a number are skipped.
    tl_cpu_info cpu = parse("cpu family : 6 extra\nstepping :   10\nmodel : 1\ncpu model : Loongson\n"
                            "model name : M\ncpu MHz : 0.9\ncpu MHz : 0\ncpu MHz : -5\ncpu MHz : nan\n");
    EXPECT_EQ(cpu.family, 6);
    EXPECT_EQ(cpu.stepping, 10);
    // The "cpu model" line sets the model number too. It comes after "model : 1" and replaces that
    // 1, and its text without digits reads as 0.
    EXPECT_EQ(cpu.model_number, 0);
    EXPECT_STREQ(cpu.model, "M");
    // None of 0.9, 0, -5 and nan gives a speed of at least 1 MHz, so all three speed figures stay
    // unknown.
    EXPECT_EQ(cpu.speed_min_mhz, -1);
    EXPECT_EQ(cpu.speed_max_mhz, -1);
    EXPECT_EQ(cpu.speed_avg_mhz, -1.0);
    EXPECT_EQ(parse("model\t\t: 85\n").model_number, 85);
    // The key has to match in full: "model name", "model x" and "models" do not set the model
    // number.
    EXPECT_EQ(parse("model name : 85\n").model_number, -1);
    EXPECT_EQ(parse("model x : 85\nmodels : 3\n").model_number, -1);
    // A line with nothing after the colon leaves the earlier value alone, so the 7 survives the
    // empty line after it.
    EXPECT_EQ(parse("cpu family :\ncpu family : 7\ncpu family :  \n").family, 7);
    cpu = parse("cpu MHz : 1e30\ncpu MHz : 9e18\ncpu MHz : 2\n");
    EXPECT_EQ(cpu.speed_min_mhz, 2);
    // 1e30 does not fit in 64 bits and is held at 9.2e18, which then exceeds the 9e18 of the next
    // line. Converting it unchecked would be undefined.
    EXPECT_EQ(cpu.speed_max_mhz, 9200000000000000000LL);
}

TEST(CpuInfo, MalformedLinesNeverHurt) {
    std::string junk = "\xff\xfe:::\n:\nprocessor\nphysical id\ncore id\ncpu MHz\nflags\n" + std::string(10000, ':') +
                       "\n\n\n" + std::string(3000, 'x');
    tl_cpu_info cpu = parse(junk);
    // One and not the fallback of 7, so the bare word processor, without a colon, does count as a
    // processor line.
    EXPECT_EQ(cpu.logical_cores, 1);
    EXPECT_EQ(cpu.sockets, 1);
}

// Reads one /proc/stat text into a sample. The struct is not preset, so the parser has to fill in
// the counts even for empty text, which a later test relies on.
tl_stat_sample sample(const std::string& text, size_t capacity = 4096) {
    std::vector<char> buf(capacity);
    tl_lines r;
    tl_lines_from_text(&r, text.c_str(), buf.data(), capacity);
    tl_stat_sample s;
    tl_parse_stat_sample(&r, &s);
    return s;
}

TEST(CpuLoad, StatLines) {
    // Five kinds of processor line: cpu0 is complete, cpu1 has just three figures and is dropped,
    // cpu2 has the least that counts, cpuX has no number and cpu3 has a negative figure.
    tl_stat_sample s = sample("cpu  10 20 30 40 50 60 70 80 90 100\ncpu0 1 2 3 4 5 6 7 8\ncpu1 1 1 1\n"
                              "cpu2 0 0 0 9\nintr 5\ncpuX 1 2 3 4\ncpu3 -1 0 0 0\n");
    EXPECT_EQ(s.counters[0], 10u);
    EXPECT_EQ(s.counters[7], 80u);
    // That leaves cpu0, cpu2 and cpu3. Samples are stored without gaps, so index 1 below is cpu2
    // and index 2 is cpu3.
    EXPECT_EQ(s.core_count, 3);
    EXPECT_EQ(s.core_counters[0][3] + s.core_counters[0][4], 9u);
    EXPECT_EQ(s.core_counters[0][7], 8u);
    EXPECT_EQ(s.core_counters[1][3], 9u);
    // A -1 wraps to the largest 64-bit value in a sample; the cpu_times document, by contrast,
    // writes a negative figure as "unknown".
    EXPECT_EQ(s.core_counters[2][0], ~0ULL);
    // The machine's own line is kept even when it is short: the figures it has are taken and the
    // others are 0.
    tl_stat_sample partial = sample("cpu 1 2\n");
    EXPECT_EQ(partial.counters[0], 1u);
    EXPECT_EQ(partial.counters[2], 0u);
    // The machine's line counts just as the first line of the text; after another line it is
    // passed over.
    EXPECT_EQ(sample("intr 1\ncpu  1 2 3 4\n").counters[0], 0u);
    // The machine's line is "cpu" and a space, as the kernel writes it.
    EXPECT_EQ(sample("cpu\t1 2 3 4\n").counters[0], 0u);
    // The line parser is held to the same rule on its own, apart from the sample reader.
    EXPECT_NE(tl_parse_stat_line("cpu\t1 2 3 4").kind, tl_stat_kind::MACHINE);
    EXPECT_EQ(tl_parse_stat_line("cpu 1 2 3 4").kind, tl_stat_kind::MACHINE);
    std::string many;
    for (int i = 0; i < 200; i++)
        many += "cpu" + std::to_string(i) + " 1 2 3 4 5 6 7 8\n";
    // Room for 128 processors; the other 72 lines are dropped.
    EXPECT_EQ(sample(many).core_count, 128);
    // A processor line far longer than the buffer is still one line.
    EXPECT_EQ(sample("cpu0 1 2 3 4 " + std::string(600, '5') + "\ncpu1 1 2 3 4\n", 512).core_count, 2);
}

TEST(CpuLoad, BusyIdleIowaitAndSteal) {
    tl_cpu_info cpu;
    tl_preset_cpu(&cpu);
    // First reading: all zero but for cpu3, which has the same figures in both readings.
    tl_stat_sample a = sample("cpu  0 0 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0\ncpu1 0 0 0 0 0 0 0 0\n"
                              "cpu2 0 0 0 0 0 0 0 0\ncpu3 5 0 0 5 0 0 0 0\n");
    // The machine gains 100 user and 100 idle ticks, so half of the time is busy. On cpu2 the gain
    // is half idle and half iowait, and both count as idle, so its load is 0.
    tl_stat_sample b = sample("cpu  100 0 0 100 0 0 0 0\ncpu0 100 0 0 0 0 0 0 0\ncpu1 0 0 0 100 0 0 0 0\n"
                              "cpu2 0 0 0 50 50 0 0 0\ncpu3 5 0 0 5 0 0 0 0\n");
    tl_compute_load(&a, &b, &cpu);
    EXPECT_DOUBLE_EQ(cpu.usage_percent, 50.0);
    ASSERT_EQ(cpu.per_core_count, 4);
    EXPECT_DOUBLE_EQ(cpu.per_core_percent[0], 100.0);
    EXPECT_DOUBLE_EQ(cpu.per_core_percent[1], 0.0);
    EXPECT_DOUBLE_EQ(cpu.per_core_percent[2], 0.0);
    // A processor that did not move has 0 and not unknown, since the per-core list has no gaps.
    EXPECT_DOUBLE_EQ(cpu.per_core_percent[3], 0.0);
    // All of the gain is steal, the eighth column, and steal counts as busy.
    tl_stat_sample c = sample("cpu  0 0 0 0 0 0 0 100\ncpu0 0 0 0 0 0 0 0 100\n");
    tl_stat_sample zero = sample("cpu  0 0 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0\ncpu1 0 0 0 0\n");
    // Preset again so that a figure left by the previous call cannot pass for a result of this
    // one.
    tl_preset_cpu(&cpu);
    tl_compute_load(&zero, &c, &cpu);
    EXPECT_DOUBLE_EQ(cpu.usage_percent, 100.0);
    // One reading has two processors and the other one; just those present in both can be
    // compared.
    EXPECT_EQ(cpu.per_core_count, 1);
    EXPECT_DOUBLE_EQ(cpu.per_core_percent[0], 100.0);
    // No growth: unknown machine-wide load.
    tl_preset_cpu(&cpu);
    // The readings are passed in reverse, so the counter that moved falls. Its step counts as 0,
    // the total is 0, and dividing by it is avoided by leaving the load unknown.
    tl_compute_load(&c, &zero, &cpu);
    EXPECT_EQ(cpu.usage_percent, -1.0);
    tl_stat_sample empty = sample("");
    tl_preset_cpu(&cpu);
    // Two empty samples take the same way: no growth for the machine and no processors to list.
    tl_compute_load(&empty, &empty, &cpu);
    EXPECT_EQ(cpu.usage_percent, -1.0);
    EXPECT_EQ(cpu.per_core_count, 0);
}

// Counters that fall between the readings: each step counts as 0, so no
// load leaves 0 to 100, and only a machine on which nothing moved is unknown.
TEST(CpuLoad, CountersThatGoBackwards) {
    // In the first row user and system gain 30 and 10, idle and iowait 50 and 10: 40 of 100 ticks
    // are busy. Where iowait falls from 50 to 20 its step is 0 and not -30, so 50 of 100 remain.
    // Where the machine's total falls, user's 10 ticks are all that is left, hence 100.
    const struct {
        const char* what;
        const char* before;
        const char* after;
        double machine;
        // A single processor that did not move is 0.0, while the whole machine is then -1.0,
        // unknown.
        double core0;
    } cases[] = {
        {"every counter grows", "cpu  10 0 10 60 20 0 0 0\ncpu0 10 0 10 60 20 0 0 0\n",
         "cpu  40 0 20 110 30 0 0 0\ncpu0 40 0 20 110 30 0 0 0\n", 40.0, 40.0},
        {"iowait falls", "cpu  100 0 0 100 50 0 0 0\ncpu0 100 0 0 100 50 0 0 0\n",
         "cpu  150 0 0 150 20 0 0 0\ncpu0 150 0 0 150 20 0 0 0\n", 50.0, 50.0},
        {"idle falls while user grows", "cpu  100 0 0 500 0 0 0 0\ncpu0 100 0 0 500 0 0 0 0\n",
         "cpu  200 0 0 400 0 0 0 0\ncpu0 200 0 0 400 0 0 0 0\n", 100.0, 100.0},
        {"a processor restarts its counters", "cpu  1000 0 0 1000 0 0 0 0\ncpu0 900 0 0 900 0 0 0 0\n",
         "cpu  1010 0 0 1030 0 0 0 0\ncpu0 5 0 0 10 0 0 0 0\n", 25.0, 0.0},
        {"the machine's total falls", "cpu  500 0 0 500 0 0 0 0\ncpu0 500 0 0 500 0 0 0 0\n",
         "cpu  510 0 0 100 0 0 0 0\ncpu0 510 0 0 100 0 0 0 0\n", 100.0, 100.0},
        {"nothing moves", "cpu  5 0 0 5 0 0 0 0\ncpu0 5 0 0 5 0 0 0 0\n",
         "cpu  5 0 0 5 0 0 0 0\ncpu0 5 0 0 5 0 0 0 0\n", -1.0, 0.0},
        {"everything falls", "cpu  5 0 0 5 0 0 0 0\ncpu0 5 0 0 5 0 0 0 0\n",
         "cpu  1 0 0 1 0 0 0 0\ncpu0 1 0 0 1 0 0 0 0\n", -1.0, 0.0},
    };
    for (const auto& c : cases) {
        tl_cpu_info cpu;
        tl_preset_cpu(&cpu);
        tl_stat_sample a = sample(c.before), b = sample(c.after);
        tl_compute_load(&a, &b, &cpu);
        EXPECT_DOUBLE_EQ(cpu.usage_percent, c.machine) << c.what;
        // The count is asserted first, because the next line reads the first entry.
        ASSERT_EQ(cpu.per_core_count, 1) << c.what;
        EXPECT_DOUBLE_EQ(cpu.per_core_percent[0], c.core0) << c.what;
    }
}

TEST(CpuDocument, UnreadableSourcesGiveACompleteDocument) {
    Machine m;
    // With both sources gone the export still has to return a document with all its members.
    m.unreadable = {"/proc/cpuinfo", "/proc/stat"};
    // Nor are the first processor's caches and cpufreq policy to be had.
    m.covers = {"/sys/devices/system/cpu/cpu0"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_cpu()); });
    // Nothing in the fixture changes the online processors, so the expected core counts are those
    // of the machine running the test.
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    std::string n = std::to_string(online);
    // The whole text is compared, so the order of the members and the spelling of missing values
    // are fixed here: figures and texts become "unknown", lists become empty, and sockets falls
    // back to 1.
    EXPECT_EQ(out, "{\"cpu\":{\"model\":\"unknown\",\"physical_id\":\"unknown\",\"family\":\"unknown\","
                   "\"model_number\":\"unknown\",\"stepping\":\"unknown\",\"flags_count\":\"unknown\",\"sockets\":1,"
                   "\"physical_cores\":" + n + ",\"logical_cores\":" + n +
                       ",\"speed_min_mhz\":\"unknown\",\"speed_max_mhz\":\"unknown\",\"speed_avg_mhz\":\"unknown\","
                       "\"usage_percent\":\"unknown\",\"per_core_percent\":[],\"vendor\":\"unknown\",\"flags\":[],"
                       "\"caches\":[],\"speed_rated_min_mhz\":\"unknown\",\"speed_rated_max_mhz\":\"unknown\","
                       "\"governor\":\"unknown\"}}");
}

TEST(CpuDocument, FixtureMachine) {
    Machine m;
    // The quotes in the model name have to be escaped in the document.
    m.files["/proc/cpuinfo"] = "processor : 0\nmodel name : \"Q\" CPU\ncpu MHz : 1000.0\nflags : a b\n";
    // A machine without a topology in /sys.
    m.covers = {"/sys/devices/system/cpu"};
    // The file does not change between the module's two readings, so the machine's load is unknown
    // and the processors have 0.0. Two entries appear beside one logical core, since the list
    // comes from /proc/stat and the count from cpuinfo.
    m.files["/proc/stat"] = "cpu  1 0 0 1 0 0 0 0\ncpu0 1 0 0 1 0 0 0 0\ncpu1 2 0 0 0\n";
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_cpu()); });
    EXPECT_EQ(out, "{\"cpu\":{\"model\":\"\\\"Q\\\" CPU\",\"physical_id\":\"0\",\"family\":\"unknown\","
                   "\"model_number\":\"unknown\",\"stepping\":\"unknown\",\"flags_count\":2,\"sockets\":1,"
                   "\"physical_cores\":1,\"logical_cores\":1,\"speed_min_mhz\":1000,\"speed_max_mhz\":1000,"
                   "\"speed_avg_mhz\":1000.0,\"usage_percent\":\"unknown\",\"per_core_percent\":[0.0,0.0],"
                   "\"vendor\":\"unknown\",\"flags\":[\"a\",\"b\"],\"caches\":[],\"speed_rated_min_mhz\":\"unknown\","
                   "\"speed_rated_max_mhz\":\"unknown\",\"governor\":\"unknown\"}}");
}

TEST(CpuDocument, ThisMachine) {
    auto start = std::chrono::steady_clock::now();
    std::string doc = teralune_cpu();
    auto took = std::chrono::steady_clock::now() - start;
    // A load takes two readings with a pause between them, so the call cannot return at once; 199
    // leaves a millisecond of slack.
    EXPECT_GE(took, std::chrono::milliseconds(199));
    EXPECT_EQ(json_error(doc), "");
    // Comparing lists checks the order of the keys as well as their presence, so a new member has
    // to be added here in its place.
    EXPECT_EQ(json_keys(doc, "cpu"),
              (std::vector<std::string>{"model", "physical_id", "family", "model_number", "stepping", "flags_count",
                                        "sockets", "physical_cores", "logical_cores", "speed_min_mhz",
                                        "speed_max_mhz", "speed_avg_mhz", "usage_percent", "per_core_percent",
                                        "vendor", "flags", "caches", "speed_rated_min_mhz", "speed_rated_max_mhz",
                                        "governor"}));
    EXPECT_NE(doc.find("\"logical_cores\":" + std::to_string(sysconf(_SC_NPROCESSORS_ONLN))), std::string::npos);
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        // The maker as the kernel names it, where it names one (x86).
        if (line.rfind("vendor_id", 0) == 0 && line.find(':') != std::string::npos) {
            std::istringstream words(line.substr(line.find(':') + 1));
            std::string vendor;
            words >> vendor;
            EXPECT_NE(doc.find("\"vendor\":\"" + vendor + "\""), std::string::npos) << doc;
        }
        // The line must start with the key, which keeps "vmx flags" out.
        if (line.rfind("flags", 0) == 0 && line.find(':') != std::string::npos) {
            std::istringstream words(line.substr(line.find(':') + 1));
            int n = 0;
            for (std::string w; words >> w;)
                n++;
            EXPECT_NE(doc.find("\"flags_count\":" + std::to_string(n)), std::string::npos) << doc;
            // The first flags line is enough, as the module reads just that one. The vendor of the
            // same block stands above it and has been checked by then.
            break;
        }
    }
}

struct TempCase {
    const char* what;
    std::map<std::string, std::string> files;
    // The figure as the document writes it, with one decimal; "-1.0" where no sensor qualifies.
    const char* celsius;
};

TEST(CpuTemp, ZonesThenMonitors) {
    const std::string z = "/sys/class/thermal/thermal_zone";
    const std::string h = "/sys/class/hwmon/";
    // Zones are tried before monitors, in order of number. In the first row zone 0 has another
    // type, zone 1 has no reading and zone 2's CPU is in capitals, so zone 3 answers. A reading of
    // 0 is passed over, and so are missing zones between 0 and 7. The search covers zones 0 to 31,
    // so zone 32 is not seen. Readings are thousandths of a degree: 48500 gives 48.5.
    const TempCase cases[] = {
        {"zone 3 is the package",
         {{z + "0/type", "acpitz\n"}, {z + "0/temp", "30000\n"}, {z + "1/type", "iwlwifi\n"},
          {z + "2/type", "CPU\n"}, {z + "2/temp", "1\n"}, {z + "3/type", "x86_pkg_temp\n"}, {z + "3/temp", "52000\n"}},
         "52.0"},
        {"zero reading skipped, gaps passed",
         {{z + "0/type", "cpu-thermal\n"}, {z + "0/temp", "0\n"}, {z + "7/type", "soc_dts0"}, {z + "7/temp", "41250"}},
         "41.2"},
        {"no zone 32", {{z + "32/type", "cpu\n"}, {z + "32/temp", "50000\n"}}, "-1.0"},
        {"package with a suffix", {{z + "0/type", "x86_pkg_temp2\n"}, {z + "0/temp", "50000\n"}}, "-1.0"},
        {"coretemp monitor",
         {{h + "hwmon0/name", "nvme\n"}, {h + "hwmon0/temp1_input", "35000\n"}, {h + "hwmon1/name", "coretemp\n"},
          {h + "hwmon1/temp1_input", "48500\n"}},
         "48.5"},
        {"other monitors only", {{h + "hwmon0/name", "amdgpu\n"}, {h + "hwmon0/temp1_input", "60000\n"},
                                 {h + "xhwmon/name", "k10temp\n"}, {h + "xhwmon/temp1_input", "60000\n"}},
         "-1.0"},
        {"nothing", {}, "-1.0"},
    };
    for (const auto& c : cases) {
        Machine m;
        // The whole of /sys/class is covered, even for the empty case, so that the real machine's
        // sensors cannot answer.
        m.covers = {"/sys/class"};
        m.files = c.files;
        RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_cpu_temp()); });
        EXPECT_EQ(out, std::string("{\"cpu_temp\":{\"celsius\":") + c.celsius + "}}") << c.what;
    }
}

TEST(CpuTemp, QualifyingNames) {
    // For a zone it is enough that the name contains cpu in small letters, as acpi-cpu0 does. The
    // package and board names have to match exactly, so a trailing blank or digit rules them out.
    for (const char* yes : {"cpu", "acpi-cpu0", "soc_thermal", "x86_pkg_temp", "bcm2835_thermal"})
        EXPECT_TRUE(tl_is_cpu_zone(yes)) << yes;
    for (const char* no : {"CPU", "x86_pkg_temp ", "acpitz", "bcm2835_thermal2", ""})
        EXPECT_FALSE(tl_is_cpu_zone(no)) << no;
    // Monitors have a list of their own: x86_pkg_temp qualifies as a zone but not here.
    for (const char* yes : {"k10temp", "coretemp", "fam15h_power", "cpu_thermal"})
        EXPECT_TRUE(tl_is_cpu_hwmon(yes)) << yes;
    for (const char* no : {"soc", "x86_pkg_temp", "nvme", "k10temp2"})
        EXPECT_FALSE(tl_is_cpu_hwmon(no)) << no;
}

} // namespace

namespace {

// ---- other architectures ------------------------------------------------------

// One processor block of an ARM kernel.
std::string arm_block(int n, const char* implementer, const char* part, const char* features = "fp asimd evtstrm") {
    // The default features are three words, which is where the 3 flags of most ARM rows below come
    // from.
    return "processor\t: " + std::to_string(n) + "\nBogoMIPS\t: 50.00\nFeatures\t: " + features +
           "\nCPU implementer\t: " + implementer + "\nCPU architecture: 8\nCPU variant\t: 0x1\nCPU part\t: " + part +
           "\nCPU revision\t: 1\n\n";
}

// Joins the blocks for processors 0 to n-1; the number passed to block lets a machine mix
// different cores.
std::string repeat(int n, const std::function<std::string(int)>& block) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += block(i);
    return s;
}

// Processors 0..n-1 online; for each, its package list, core list and
// cluster_id (null: no such file).
struct Topology {
    // Package and core must be set, as they are called for each processor; cluster alone may be
    // null.
    std::function<std::string(int)> package, core, cluster;
};

// Builds a machine from a cpuinfo text and, where given, a topology. The count in cpus matters
// just with a topology and may differ from the number of blocks in cpuinfo, which some rows make
// use of.
Machine cpu_machine(const std::string& cpuinfo, int cpus, const Topology* topology) {
    Machine m;
    m.files["/proc/cpuinfo"] = cpuinfo;
    // Covered even without a topology, or the real machine's /sys would answer in place of the
    // fixture.
    m.covers = {"/sys/devices/system/cpu"};
    if (!topology)
        return m;
    m.files["/sys/devices/system/cpu/online"] = "0-" + std::to_string(cpus - 1) + "\n";
    for (int i = 0; i < cpus; i++) {
        std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(i) + "/topology/";
        m.files[dir + "package_cpus_list"] = topology->package(i) + "\n";
        m.files[dir + "core_cpus_list"] = topology->core(i) + "\n";
        // POWER and SPARC write -1 here for every processor.
        m.files[dir + "physical_package_id"] = "-1\n";
        if (topology->cluster)
            m.files[dir + "cluster_id"] = topology->cluster(i) + "\n";
    }
    return m;
}

// Without /sys (a chroot, a container), the processors are counted as the C
// library counts them: the "cpuN" lines of /proc/stat, else the affinity
// mask.
TEST(CpuArchitectures, OnlineCountWithoutSys) {
    // There is no processor line in this text, so the count has to come from elsewhere.
    const std::string cpuinfo = "model name\t: Test CPU\n";
    Machine from_stat = cpu_machine(cpuinfo, 0, nullptr);
    // Three lines count: cpu0, cpu2 and cpu7. The machine's own line and the one with a tab have
    // no number, and the gaps between the numbers add nothing.
    from_stat.files["/proc/stat"] = "cpu  1 2 3 4\ncpu0 1 2 3 4\ncpu\t1 2 3 4\ncpu2 1 2 3 4\ncpu7 1 2 3 4\nctxt 5\n";
    Machine from_mask = cpu_machine(cpuinfo, 0, nullptr);
    // A FIFO in place of the file yields no lines and must not block the call, so the affinity
    // mask is what remains.
    from_mask.fifos = {"/proc/stat"};
    const struct {
        const char* what;
        const Machine& machine;
    } cases[] = {{"the processor lines of /proc/stat", from_stat}, {"the affinity mask", from_mask}};
    for (const auto& c : cases) {
        RUN_ON_MACHINE_OR_SKIP(out, c.machine, [] {
            tl_cpu_info cpu;
            tl_impl_cpu_identity(&cpu);
            cpu_set_t mask;
            // The mask is read in the same lambda as the identity, so both see the same process.
            // Just text comes back from the fixture machine, hence the two numbers in one string.
            long long allowed = sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask) : -1;
            return std::to_string(cpu.logical_cores) + " " + std::to_string(allowed);
        });
        // -2 is a value neither side can print: a failed mask call gives -1.
        long long logical = -2, allowed = -2;
        ASSERT_EQ(sscanf(out.c_str(), "%lld %lld", &logical, &allowed), 2) << out;
        // Both rows hold references, so comparing addresses tells which machine this is: 3 for the
        // stat file, the size of the mask for the other.
        EXPECT_EQ(logical, &c.machine == &from_stat ? 3 : allowed) << c.what;
        EXPECT_GT(logical, 0) << c.what;
    }
}

// A list as the kernel writes it: one processor is "7" and not "7-7".
std::string range(int first, int last) {
    return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

struct ArchCase {
    const char* what;
    std::string cpuinfo;
    int cpus;
    // Points at one of the topologies declared ahead of the table; null means a machine without
    // one in /sys.
    const Topology* topology;
    std::string model;
    // Flags is -1 where cpuinfo has no features line of any spelling. Logical counts processors,
    // cores those that share no core list.
    long long flags, sockets, cores, logical;
    std::string vendor;
};

TEST(CpuArchitectures, FixtureMachines) {
    // Integer division finds the first processor of a group: for i = 6, 6 / 4 * 4 is 4 and the
    // package is 4-7. With real cluster numbers the two package lists count as two sockets; with
    // the -1 of the next topology the three lists come out as one.
    const Topology two_packages_with_clusters = {
        [](int i) { return range(i / 4 * 4, i / 4 * 4 + 3); }, [](int i) { return std::to_string(i); },
        [](int i) { return std::to_string(i / 2); }};
    // Kernels without cluster support give each cluster as a package.
    const Topology three_clusters = {
        [](int i) { return i < 4 ? range(0, 3) : i < 7 ? range(4, 6) : "7"; }, [](int i) { return std::to_string(i); },
        [](int) { return std::string("-1"); }};
    // For 32 processors this makes packages of 8 and cores of 4, so 4 sockets and 8 cores.
    const Topology power_smt4 = {[](int i) { return range(i / 8 * 8, i / 8 * 8 + 7); },
                                 [](int i) { return range(i / 4 * 4, i / 4 * 4 + 3); }, nullptr};
    // One package of eight processors in two cores: 1 socket, 2 cores, 8 logical.
    const Topology arm_smt4 = {[](int) { return range(0, 7); }, [](int i) { return range(i / 4 * 4, i / 4 * 4 + 3); },
                               [](int) { return std::string("0"); }};
    // One package of four, each processor a core by itself; the RISC-V and LoongArch rows share
    // it.
    const Topology rv_plain = {[](int) { return range(0, 3); }, [](int i) { return std::to_string(i); }, nullptr};
    // An x86 kernel's lines decide; /sys says otherwise here and is not read.
    const Topology x86_disagreeing = {[](int i) { return std::to_string(i); }, [](int i) { return std::to_string(i); },
                                      nullptr};
    // Sixteen processors in /sys, each its own package and core, where
    // cpuinfo lists two: only those two count.
    const Topology sixteen_alone = {[](int i) { return std::to_string(i); }, [](int i) { return std::to_string(i); },
                                    nullptr};
    // Two packages whose processors share one core: never more sockets
    // than cores.
    const Topology one_core_two_packages = {[](int i) { return std::to_string(i); },
                                            [](int) { return range(0, 15); }, nullptr};
    // The uarch line supplies the model. There is no vendor line here, so the vendor stays empty,
    // and isa is not counted as flags.
    auto riscv = [](int i) {
        return "processor\t: " + std::to_string(i) + "\nhart\t\t: " + std::to_string(i) +
               "\nisa\t\t: rv64imafdc\nuarch\t\t: sifive,u74-mc\n\n";
    };
    // In the s390 row each "processor N:" line counts as a processor and the "# processors" line
    // does not. SPARC's cpucaps are separated by commas, and the comma at the end adds no
    // thirteenth word. On ia64 a comma ends a feature and the blanks inside "16-byte atomic ops"
    // do not, so there are 2.
    const ArchCase cases[] = {
        {"cpuinfo with 2 processors beside 16 in /sys", repeat(2, riscv), 16, &sixteen_alone, "sifive,u74-mc", -1, 1, 2,
         2, ""},
        {"ARM with 2 processors beside 16 in /sys", repeat(2, [](int i) { return arm_block(i, "0x41", "0xd08"); }), 16,
         &sixteen_alone, "Cortex-A72", 3, 1, 2, 2, "ARM"},
        {"more packages than cores", repeat(2, [](int i) {
             // On POWER the whole cpu line is the model and IBM the vendor. Both processors share
             // one core, so two packages in /sys are brought down to one socket.
             return "processor\t: " + std::to_string(i) + "\ncpu\t\t: POWER9 (raw), altivec supported\n\n";
         }),
         16, &one_core_two_packages, "POWER9 (raw), altivec supported", -1, 1, 1, 2, "IBM"},
        {"2-package ARM server with clusters", repeat(8, [](int i) { return arm_block(i, "0x41", "0xd0c"); }), 8,
         &two_packages_with_clusters, "Neoverse-N1", 3, 2, 8, 8, "ARM"},
        {"big.LITTLE phone, clusters given as packages",
         repeat(8, [](int i) {
             // Four, two, one and one processors of four core types. The model names each type
             // once, in order of first appearance, joined by plus signs.
             return arm_block(i, "0x41", i < 4 ? "0xd46" : i < 6 ? "0xd4d" : i < 7 ? "0xd47" : "0xd4e");
         }),
         8, &three_clusters, "Cortex-A510 + Cortex-A715 + Cortex-A710 + Cortex-X3", 3, 1, 8, 8, "ARM"},
        {"a part the table lacks", repeat(2, [](int i) { return arm_block(i, "0x51", i ? "0x805" : "0x804"); }), 2,
         nullptr, "Qualcomm 0x804 + Qualcomm 0x805", 3, 1, 2, 2, "Qualcomm"},
        {"an implementer the table lacks", repeat(2, [](int i) { return arm_block(i, "0x99", "0x001"); }), 2, nullptr,
         "", 3, 1, 2, 2, "0x99"},
        {"a known type beside an unknown one",
         repeat(2, [](int i) { return arm_block(i, i ? "0x51" : "0x41", i ? "0x805" : "0xd05"); }), 2, nullptr,
         "Cortex-A55 + Qualcomm 0x805", 3, 1, 2, 2, "ARM"},
        {"32-bit ARM board with a Processor line",
         "Processor\t: ARMv6-compatible processor rev 7 (v6l)\nprocessor\t: 0\nBogoMIPS\t: 697.95\n\n"
         "Features\t: half thumb fastmult vfp edsp java tls \nCPU implementer\t: 0x41\nCPU architecture: 7\n"
         "CPU part\t: 0xb76\nHardware\t: BCM2835\n",
         1, nullptr, "ARMv6-compatible processor rev 7 (v6l)", 7, 1, 1, 1, "ARM"},
        {"32-bit ARM kernel with a model name line",
         "processor\t: 0\nmodel name\t: ARMv7 Processor rev 4 (v7l)\nFeatures\t: half thumb\n"
         "CPU implementer\t: 0x41\nCPU part\t: 0xd03\n",
         1, nullptr, "ARMv7 Processor rev 4 (v7l)", 2, 1, 1, 1, "ARM"},
        {"POWER with 4 packages", repeat(32, [](int i) {
             // The word altivec stands in the model line and not in a features line, so the flags
             // stay unknown.
             return "processor\t: " + std::to_string(i) + "\ncpu\t\t: POWER7 (architected), altivec supported\n"
                    "clock\t\t: 3550.000000MHz\nrevision\t: 2.1 (pvr 003f 0201)\n\n";
         }),
         32, &power_smt4, "POWER7 (architected), altivec supported", -1, 4, 8, 32, "IBM"},
        {"ARM with 4 threads per core", repeat(8, [](int i) { return arm_block(i, "0x41", "0xd4f"); }), 8,
         &arm_smt4, "Neoverse-V2", 3, 1, 2, 8, "ARM"},
        {"RISC-V with uarch", repeat(4, [](int i) {
             // Here the mvendorid line gives the vendor, passed on as the number's text, and uarch
             // the model.
             return "processor\t: " + std::to_string(i) + "\nhart\t\t: " + std::to_string(i) +
                    "\nisa\t\t: rv64imafdc_zicsr_zifencei\nmmu\t\t: sv39\nmvendorid\t: 0x489\nuarch\t\t: sifive,u74-mc\n\n";
         }),
         4, &rv_plain, "sifive,u74-mc", -1, 1, 4, 4, "0x489"},
        {"LoongArch with Model Name", repeat(4, [](int i) {
             // The keys of this kernel are spelled with capitals, Model Name and Features among
             // them, and still have to be found. The 12 words of the Features line are counted,
             // and no vendor is given.
             return "system type\t\t: generic-loongson-machine\n\nprocessor\t\t: " + std::to_string(i) +
                    "\npackage\t\t\t: 0\ncore\t\t\t: " + std::to_string(i) +
                    "\nCPU Family\t\t: Loongson-64bit\nModel Name\t\t: Loongson-3A5000\nCPU MHz\t\t\t: 2500.00\n"
                    "Features\t\t: cpucfg lam ual fpu lsx lasx complex crypto lvz lbt_x86 lbt_arm lbt_mips\n\n";
         }),
         4, &rv_plain, "Loongson-3A5000", 12, 1, 4, 4, ""},
        {"s390 with features",
         "vendor_id       : IBM/S390\n# processors    : 2\nbogomips per cpu: 3033.00\n"
         "features\t: esan3 zarch stfle msa ldisp eimm dfp edat etf3eh highgprs te vx sie \n"
         "processor 0: version = FF,  identification = 123456,  machine = 2964\n"
         "processor 1: version = FF,  identification = 123456,  machine = 2964\n",
         2, nullptr, "", 13, 1, 2, 2, "IBM/S390"},
        {"SPARC cpucaps and cpu", "cpu\t\t: UltraSparc T2 (Niagara2)\nfpu\t\t: UltraSparc T2 integrated FPU\n"
                                  "cpucaps\t\t: flush,stbar,swap,muldiv,v9,blkinit,n2,mul32,div32,v8plus,vis,vis2,\n"
                                  "processor\t: 0\nprocessor\t: 1\n",
         2, nullptr, "UltraSparc T2 (Niagara2)", 12, 1, 2, 2, ""},
        {"ia64 features with commas",
         "processor  : 0\nvendor     : GenuineIntel\nfeatures   : branchlong, 16-byte atomic ops\n", 1, nullptr, "",
         2, 1, 1, 1, ""},
        {"no topology in /sys (unchanged)", repeat(4, [](int i) { return arm_block(i, "0x41", "0xd08"); }), 4,
         nullptr, "Cortex-A72", 3, 1, 4, 4, "ARM"},
        {"x86 whose /sys disagrees (unchanged)", x86(2, 2, 1), 4, &x86_disagreeing,
         "Intel(R) Xeon(R) Gold 6130 CPU @ 2.10GHz", 3, 2, 4, 4, "GenuineIntel"},
    };
    for (const auto& c : cases) {
        RUN_ON_MACHINE_OR_SKIP(out, cpu_machine(c.cpuinfo, c.cpus, c.topology), [] {
            // The identity call alone is used: it takes no load readings, so the rows do not each
            // wait for a pause.
            tl_cpu_info cpu;
            tl_impl_cpu_identity(&cpu);
            return std::string(cpu.model) + "\n" + std::to_string(cpu.flags_count) + " " + std::to_string(cpu.sockets) +
                   " " + std::to_string(cpu.physical_cores) + " " + std::to_string(cpu.logical_cores) + " " +
                   cpu.vendor;
        });
        // Put together in the same layout as the lambda's text, so one comparison covers the six
        // figures and a failure shows them side by side.
        std::string expected = c.model + "\n" + std::to_string(c.flags) + " " + std::to_string(c.sockets) + " " +
                               std::to_string(c.cores) + " " + std::to_string(c.logical) + " " + c.vendor;
        EXPECT_EQ(out, expected) << c.what;
    }
}

TEST(CpuArchitectures, OnlineLists) {
    // A range that runs backwards gives nothing, and a part that is no number ends the list while
    // what came before it stays.
    const struct {
        const char* text;
        std::vector<int> cpus;
    } cases[] = {
        {"0-3\n", {0, 1, 2, 3}}, {"0,2,4-5", {0, 2, 4, 5}}, {"7", {7}}, {"", {}}, {"3-1", {}}, {"x", {}},
        {"0-2,junk", {0, 1, 2}},
    };
    for (const auto& c : cases) {
        int cpus[16];
        // The result is the number of entries written, which is what bounds the copy on the next
        // line.
        int n = tl_parse_cpu_list(c.text, cpus, 16);
        EXPECT_EQ(std::vector<int>(cpus, cpus + n), c.cpus) << c.text;
    }
    int few[2];
    // A list longer than the array fills it and stops; the entries beyond are neither written nor
    // counted.
    EXPECT_EQ(tl_parse_cpu_list("0-1000", few, 2), 2);
    // The counting function reports an empty or unreadable list as -1, where the parser above
    // returns 0 entries.
    for (const auto& c : cases)
        EXPECT_EQ(tl_count_cpu_list(c.text), c.cpus.empty() ? -1 : static_cast<long long>(c.cpus.size())) << c.text;
    EXPECT_EQ(tl_count_cpu_list("0-8191"), 8192);
}

// The count is of distinct processors, and a list stops at the first number
// beyond the largest a kernel gives (8191): no overflow, no list counted
// twice.
TEST(CpuArchitectures, ProcessorCountsOfLists) {
    // Overlaps count once: 0-3 and 2-5 cover 0 to 5, which is 6. A range whose end is too large is
    // dropped whole and not cut to 8191, so 0-9223372036854775807 gives -1, but the parts before
    // such a number stay, as in the row that gives 4.
    const struct {
        const char* text;
        long long count;
    } cases[] = {
        {"0-3,2-5", 6},
        {"0-3,0-3,1", 4},
        {"5,5,5", 1},
        {"0-63,64-127,60-70", 128},
        {"0-9223372036854775807", -1},
        {"9223372036854775807", -1},
        {"0-3,99999999999999999999", 4},
        {"0-8191,8192", 8192},
        {"8191", 1},
        {"8192", -1},
        {"0-8191,0-8191,0-8191", 8192},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tl_count_cpu_list(c.text), c.count) << c.text;
    int cpus[4];
    // There is room for 8190 and 8191, but the range ends beyond the largest number, so none of it
    // is written.
    EXPECT_EQ(tl_parse_cpu_list("8190-9223372036854775807", cpus, 4), 0);
    EXPECT_EQ(tl_parse_cpu_list("8190-8191,8192", cpus, 4), 2);
}

} // namespace

namespace {

// ---- flags, caches and rated speeds --------------------------------------------

std::string flag_words(const std::string& text, size_t capacity) {
    // The capacity is passed on so that each text can be read with lines whole and with lines
    // split. The words are turned into a string while cpu still exists.
    tl_cpu_info cpu = parse(text, capacity);
    return cpu.flags;
}

// Words stem0 to stem(n-1) with one blank between them and none at the ends, the form in which the
// parser stores them.
std::string numbered_words(int n, const std::string& stem) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += (i ? " " : "") + stem + std::to_string(i);
    return s;
}

TEST(CpuInfo, FlagWordsWithinTheirCaps) {
    // 300 words of 20 characters: 6299 bytes, of which 195 whole words fit
    // in 4095 (195 * 21 - 1 = 4094).
    std::string long_words;
    // Seventeen letters and a number from 100 to 399 keep all words at 20 characters.
    for (int i = 0; i < 300; i++)
        long_words += (i ? " " : "") + std::string(17, 'w') + std::to_string(100 + i);
    // The last of the 195 words has no blank after it, hence the minus one. A word that would be
    // cut in the middle must be left out.
    std::string fitting = long_words.substr(0, 195 * 21 - 1);
    // Tabs and runs of blanks shrink to one blank. The word unknown is dropped, but unknownx is a
    // word like others. Six hundred short words stop at 512, well before the byte limit. Where the
    // first word alone is too long, the list ends there, and the a and b after it are not taken
    // either.
    const struct {
        std::string text;
        std::string words;
    } cases[] = {
        {"flags\t\t: fpu vme de\n", "fpu vme de"},
        {"flags : \tfpu  vme\tde  \n", "fpu vme de"},
        {"flags : \n", ""},
        {"flags\nflags : a b\nflags : c\n", "a b"},
        // ARM and s390 name them features; x86's line wins where both are.
        {"Features\t: fp asimd evtstrm aes\n", "fp asimd evtstrm aes"},
        {"features : esan3 zarch\nflags : x y\n", "x y"},
        {"cpucaps\t\t: flush,stbar,swap,muldiv,\n", "flush stbar swap muldiv"},
        {"features   : branchlong, 16-byte atomic ops\n", "branchlong 16-byte atomic ops"},
        {"flags : unknown a unknown b unknownx\n", "a b unknownx"},
        {"flags : " + numbered_words(600, "f") + "\n", numbered_words(512, "f")},
        {"flags : " + long_words + "\n", fitting},
        {"flags : " + std::string(5000, 'z') + " a b\n", ""},
        {"flags : \xc3\xa9t\xc3\xa9 \xff\n", "\xc3\xa9t\xc3\xa9 \xff"},
        {"processor : 0\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flag_words(c.text, 4096), c.words) << c.text.substr(0, 40);
        EXPECT_EQ(flag_words(c.text, 32), c.words) << "small buffer: " << c.text.substr(0, 40);
    }
}

// The words as the document writes them: each a JSON string, escaped, with
// bytes that start no character (a character cut short too) as U+FFFD.
TEST(CpuDocument, FlagWordsAreStrings) {
    // The literal is split after \x01 because the e would otherwise be read as part of the hex
    // escape. The two bytes \xe2\x82 begin a character of three bytes whose end is missing.
    tl_cpu_info cpu = parse("flags : a\"b c\\d \x01" "e \xc3\xa9t\xc3\xa9 \xe2\x82 \xff\n");
    ASSERT_TRUE(start_document());
    // The 7 is the length of the opening text and has to change with it.
    std::string text = write_module_document("{\"cpu\":", 7, cpu_layout, &cpu);
    EXPECT_EQ(json_error(text), "");
    // The cut character gives two replacement marks, one for each of its bytes, and the lone \xff
    // gives one.
    EXPECT_NE(text.find("\"flags\":[\"a\\\"b\",\"c\\\\d\",\"\\u0001e\",\"\xc3\xa9t\xc3\xa9\",\"\\ufffd\\ufffd\","
                        "\"\\ufffd\"],"),
              std::string::npos)
        << text;
}

TEST(CpuCaches, SizesAndFrequencies) {
    // K, M and G are powers of 1024: 48K is 48 * 1024 = 49152. Blanks around the text are allowed,
    // a blank before the unit is not. The last two rows are the edge of 63 bits: 9007199254740992K
    // would be 2^63 and is refused, one K less still fits.
    const struct {
        const char* text;
        long long bytes;
    } sizes[] = {
        {"48K", 49152},        {"32768K\n", 33554432}, {"1M", 1048576}, {"2G", 2147483648LL},
        {"512", 512},          {" 64K ", 65536},       {"K", -1},       {"", -1},
        {"12Q", -1},           {"4 K", -1},            {"-4K", -1},     {"99999999999999999999", -1},
        {"9007199254740992K", -1}, {"9007199254740991K", 9223372036854774784LL},
    };
    for (const auto& c : sizes)
        EXPECT_EQ(tl_parse_cache_size(c.text), c.bytes) << c.text;
    // Rounded to the nearest MHz with halves going up: 3900500 kHz is 3901 and 3900499 is 3900.
    // Zero, signs, fractions and overflow give -1.
    const struct {
        const char* text;
        long long mhz;
    } speeds[] = {
        {"4700000\n", 4700}, {"400000", 400}, {"3900500", 3901}, {"3900499", 3900}, {"1499", 1},
        {"0", -1},           {"-400000", -1}, {"2.1", -1},       {"", -1},          {"99999999999999999999", -1},
    };
    for (const auto& c : speeds)
        EXPECT_EQ(tl_parse_khz_as_mhz(c.text), c.mhz) << c.text;
}

// What lscpu prints, through the shell.
std::string lscpu(const std::string& arguments) {
    // Error output is merged in, so that a failing lscpu leaves its message in the compared text.
    return command_output("lscpu " + arguments + " 2>&1");
}

// The texts of a key in lscpu's JSON, in order ("type" of every cache).
std::vector<std::string> lscpu_values(const std::string& json, const std::string& key) {
    std::vector<std::string> values;
    // The blank after the colon is part of lscpu's JSON style; the tag does not match JSON written
    // without it.
    const std::string tag = "\"" + key + "\": ";
    for (size_t at = json.find(tag); at != std::string::npos; at = json.find(tag, at + 1)) {
        size_t start = at + tag.size();
        // A value ends at the next comma, line end or brace. This is no full JSON parser: a text
        // with a comma inside would be cut there, which the keys asked for here do not need.
        size_t end = json.find_first_of(",\n}", start);
        std::string v = json.substr(start, end - start);
        // Numbers may come with quotes or without; taking the quotes off makes both forms equal.
        if (v.size() >= 2 && v.front() == '"')
            v = v.substr(1, v.size() - 2);
        values.push_back(v);
    }
    return values;
}

// lscpu's Flags text, empty without one.
std::string lscpu_flags(const std::string& json) {
    size_t at = json.find("\"field\": \"Flags:\"");
    // The search starts at the Flags field, so the first data value after it belongs to that
    // field. Without the field an empty text is searched and nothing is found.
    std::vector<std::string> data = lscpu_values(at == std::string::npos ? "" : json.substr(at), "data");
    return data.empty() ? "" : data[0];
}

// lscpu -p=CPU,CACHE,MAXMHZ,MINMHZ: for processor 0, how many processors
// share each of its caches (the processors with its cache's number), and its
// rated speeds in whole MHz ("" where it has none).
struct lscpu_processors {
    std::vector<long long> shared_by;
    // Rounded to whole MHz to match the module's figures.
    std::string max_mhz, min_mhz;
};

lscpu_processors parse_lscpu_processors(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Lines starting with # are lscpu's own heading.
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, ',');)
            cells.push_back(cell);
        // getline gives no cell after a final comma. Without this one, a machine with no MINMHZ
        // would have a row one cell short, and the columns counted from the end would be wrong.
        if (line.back() == ',')
            cells.push_back("");
        rows.push_back(cells);
    }
    lscpu_processors p;
    // The first row is processor 0. Fewer than the four fixed cells means there is nothing to
    // read, and the empty result shows as a difference in the comparison.
    if (rows.empty() || rows[0].size() < 4)
        return p;
    // CPU, an empty cell, the caches' numbers, MAXMHZ, MINMHZ.
    size_t caches = rows[0].size() - 4;
    // A row such as 0,,0,0,0,0,4700.0000,400.0000 has 8 cells and so 4 caches, in columns 2 to 5.
    for (size_t i = 0; i < caches; i++) {
        long long n = 0;
        // Counts the rows with the same cache number as processor 0, itself included. The length
        // is tested first, so a shorter row is never indexed beyond its end.
        for (const auto& row : rows)
            n += row.size() == rows[0].size() && row[2 + i] == rows[0][2 + i];
        p.shared_by.push_back(n);
    }
    // An empty cell stays empty, because stod throws on text without a number; 4700.0000 becomes
    // 4700.
    auto whole = [](const std::string& mhz) { return mhz.empty() ? "" : std::to_string(std::llround(std::stod(mhz))); };
    p.max_mhz = whole(rows[0][rows[0].size() - 2]);
    p.min_mhz = whole(rows[0][rows[0].size() - 1]);
    return p;
}

// The first processor's new members as text, one a line: the flags; each
// cache "level type size shared_by"; "rated MIN MAX"; the governor.
std::string identity_facts() {
    tl_cpu_info cpu;
    tl_impl_cpu_identity(&cpu);
    std::string s = std::string(cpu.flags) + "\n";
    for (int i = 0; i < cpu.cache_count; i++) {
        const tl_cache_entry& c = cpu.caches[i];
        s += std::to_string(c.level) + " " + c.type + " " + std::to_string(c.size_bytes) + " " +
             std::to_string(c.shared_by) + "\n";
    }
    // The governor comes last and without a line end, so callers can cut it off at the last line
    // break. Missing speeds print as -1.
    return s + "rated " + std::to_string(cpu.speed_rated_min_mhz) + " " + std::to_string(cpu.speed_rated_max_mhz) +
           "\n" + cpu.governor;
}

// The same facts as lscpu gives them, for a tree under sysroot ("" for this
// machine); the governor, which lscpu does not show, as given.
std::string lscpu_facts(const std::string& sysroot, const std::string& governor) {
    // An empty sysroot adds no option, and lscpu then reads the real machine.
    std::string root = sysroot.empty() ? "" : " -s " + sysroot;
    // -B asks for sizes in bytes, the unit of the module's size_bytes.
    std::string caches = lscpu("-J -C -B" + root);
    lscpu_processors p = parse_lscpu_processors(lscpu("-p=CPU,CACHE,MAXMHZ,MINMHZ" + root));
    std::string s = lscpu_flags(lscpu("-J" + root)) + "\n";
    std::vector<std::string> levels = lscpu_values(caches, "level"), types = lscpu_values(caches, "type"),
                             sizes = lscpu_values(caches, "one-size");
    // The three lists are matched by position and the shortest one sets the end. A cache without a
    // count in the table gets a question mark, which no figure of the module can equal.
    for (size_t i = 0; i < levels.size() && i < types.size() && i < sizes.size(); i++)
        s += levels[i] + " " + types[i] + " " + sizes[i] + " " +
             (i < p.shared_by.size() ? std::to_string(p.shared_by[i]) : "?") + "\n";
    // An absent speed is an empty cell in lscpu and -1 in the module; writing -1 here makes the
    // two alike.
    return s + "rated " + (p.min_mhz.empty() ? "-1" : p.min_mhz) + " " + (p.max_mhz.empty() ? "-1" : p.max_mhz) +
           "\n" + governor;
}

bool has_lscpu() {
    // command -v is a shell builtin that prints something just when the command is found, so no
    // output means lscpu is not installed.
    return !command_output("command -v lscpu").empty();
}

// A laptop's processor (4 cores, 2 threads each; processors i and i + 4 share
// a core), as its /proc and /sys gave it: cpuinfo, each processor's
// topology, caches and cpufreq policy (cpuN/cpufreq a link to the policy).
const char* const LAPTOP_FLAGS =
    "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi mmx fxsr sse sse2 ss "
    "ht tm pbe syscall nx pdpe1gb rdtscp lm constant_tsc art arch_perfmon pebs bts rep_good nopl xtopology "
    "nonstop_tsc cpuid aperfmperf tsc_known_freq pni pclmulqdq dtes64 monitor ds_cpl vmx est tm2 ssse3 sdbg fma "
    "cx16 xtpr pdcm pcid sse4_1 sse4_2 x2apic movbe popcnt tsc_deadline_timer aes xsave avx f16c rdrand lahf_lm "
    "abm 3dnowprefetch cpuid_fault epb cat_l2 invpcid_single cdp_l2 ssbd ibrs ibpb stibp ibrs_enhanced tpr_shadow "
    "vnmi flexpriority ept vpid ept_ad fsgsbase tsc_adjust bmi1 avx2 smep bmi2 erms invpcid rdt_a avx512f "
    "avx512dq rdseed adx smap avx512ifma clflushopt clwb intel_pt avx512cd sha_ni avx512bw avx512vl xsaveopt "
    "xsavec xgetbv1 xsaves split_lock_detect dtherm ida arat pln pts hwp hwp_notify hwp_act_window hwp_epp "
    "hwp_pkg_req avx512vbmi umip pku ospke avx512_vbmi2 gfni vaes vpclmulqdq avx512_vnni avx512_bitalg "
    "avx512_vpopcntdq rdpid movdiri movdir64b fsrm avx512_vp2intersect md_clear ibt flush_l1d arch_capabilities";

struct Tree {
    // Both maps are keyed by full path: files to their text, links to their target.
    std::map<std::string, std::string> files, links;
};

Tree laptop() {
    Tree t;
    const std::string cpu = "/sys/devices/system/cpu/";
    for (const char* name : {"online", "possible", "present"})
        t.files[cpu + name] = "0-7\n";
    t.files[cpu + "kernel_max"] = "8191\n";
    std::string info;
    for (int i = 0; i < 8; i++) {
        // Processors 0 to 3 are the first threads of the four cores and 4 to 7 the second, so
        // processor 5 is on core 1 and its siblings are "1,5".
        int core = i % 4;
        std::string n = std::to_string(i), siblings = std::to_string(core) + "," + std::to_string(core + 4);
        // The text has a "vmx flags" line after the flags; its words must not end up among them.
        // The blocks are gathered here and stored once after the loop.
        info += "processor\t: " + n + "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 140\n"
                "model name\t: 11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\nstepping\t: 1\nmicrocode\t: 0xa4\n"
                "cpu MHz\t\t: 1190.942\ncache size\t: 12288 KB\nphysical id\t: 0\nsiblings\t: 8\ncore id\t\t: " +
                std::to_string(core) + "\ncpu cores\t: 4\napicid\t\t: " + std::to_string(core * 2 + i / 4) +
                "\nfpu\t\t: yes\nfpu_exception\t: yes\ncpuid level\t: 27\nwp\t\t: yes\nflags\t\t: " + LAPTOP_FLAGS +
                "\nvmx flags\t: vnmi preemption_timer posted_intr invvpid ept_x_only ept_ad ept_1gb\n"
                "bugs\t\t: spectre_v1 spectre_v2 spec_store_bypass swapgs eibrs_pbrsb\nbogomips\t: 5606.40\n"
                "clflush size\t: 64\ncache_alignment\t: 64\naddress sizes\t: 39 bits physical, 48 bits virtual\n"
                "power management:\n\n";
        std::string dir = cpu + "cpu" + n + "/";
        // The siblings as a bit mask in hexadecimal: 22 has bits 1 and 5 set, the same pair as the
        // list "1,5".
        const char* const mask[] = {"11", "22", "44", "88"};
        std::map<std::string, std::string> topology = {
            {"core_id", std::to_string(core)},   {"physical_package_id", "0"},   {"die_id", "0"},
            {"thread_siblings_list", siblings}, {"core_cpus_list", siblings},    {"core_siblings_list", "0-7"},
            {"package_cpus_list", "0-7"},       {"thread_siblings", mask[core]}, {"core_siblings", "ff"}};
        for (const auto& [name, value] : topology)
            t.files[dir + "topology/" + name] = value + "\n";
        // The first three caches belong to a core and are shared by its 2 threads; the last one
        // belongs to all 8 processors. These are the shared_by figures the test expects.
        const struct {
            const char *level, *type, *size, *ways, *sets;
            bool is_per_core;
        } caches[] = {{"1", "Data", "48K", "12", "64", true},
                      {"1", "Instruction", "32K", "8", "64", true},
                      {"2", "Unified", "1280K", "20", "1024", true},
                      {"3", "Unified", "12288K", "12", "16384", false}};
        for (int k = 0; k < 4; k++) {
            // The same cache appears under each processor that shares it. Its id is the core's
            // number, or 0 for the one shared by all.
            std::string index = dir + "cache/index" + std::to_string(k) + "/";
            const auto& c = caches[k];
            std::map<std::string, std::string> attributes = {
                {"level", c.level},
                {"type", c.type},
                {"size", c.size},
                {"ways_of_associativity", c.ways},
                {"number_of_sets", c.sets},
                {"coherency_line_size", "64"},
                {"physical_line_partition", "1"},
                {"id", c.is_per_core ? std::to_string(core) : "0"},
                {"shared_cpu_list", c.is_per_core ? siblings : "0-7"},
                {"shared_cpu_map", c.is_per_core ? mask[core] : "ff"}};
            for (const auto& [name, value] : attributes)
                t.files[index + name] = value + "\n";
        }
        std::string policy = cpu + "cpufreq/policy" + n + "/";
        // The target is relative to the directory the link stands in, so it leads from cpuN to
        // cpufreq/policyN beside it, in the fixture as well as under a temporary root.
        t.links[dir + "cpufreq"] = "../cpufreq/policy" + n;
        // Frequencies are in kHz, so the rated speeds come out as 400 and 4700 MHz.
        std::map<std::string, std::string> cpufreq = {{"cpuinfo_min_freq", "400000"},
                                                      {"cpuinfo_max_freq", "4700000"},
                                                      {"scaling_min_freq", "400000"},
                                                      {"scaling_max_freq", "4700000"},
                                                      {"scaling_cur_freq", "1190942"},
                                                      {"scaling_driver", "intel_pstate"},
                                                      {"scaling_governor", "powersave"},
                                                      {"energy_performance_preference", "balance_performance"}};
        for (const auto& [name, value] : cpufreq)
            t.files[policy + name] = value + "\n";
    }
    t.files["/proc/cpuinfo"] = info;
    return t;
}

Machine tree_machine(const Tree& t) {
    Machine m;
    // The whole directory is covered, so that no cache or policy of the real machine mixes with
    // the tree's.
    m.covers = {"/sys/devices/system/cpu"};
    m.files = t.files;
    m.links = t.links;
    return m;
}

// The tree under a fresh directory, for lscpu --sysroot; its path.
std::string write_tree(const Tree& t) {
    // An array and not a pointer to the literal, because mkdtemp writes the final name over the X
    // characters.
    char dir[] = "/tmp/teralune-cpu-XXXXXX";
    // An empty path reports the failure. On success the directory is the caller's to remove.
    if (!mkdtemp(dir))
        return "";
    for (const auto& [path, text] : t.files) {
        // Parent directories are made for each file, as the map holds files alone; those that
        // exist already are left as they are.
        std::filesystem::create_directories(std::filesystem::path(dir + path).parent_path());
        std::ofstream(dir + path) << text;
    }
    // Links come after the files: making a link does not create its parent, and the cpuN
    // directories exist by now because files were written into them.
    for (const auto& [path, target] : t.links)
        std::filesystem::create_directory_symlink(target, dir + path);
    return dir;
}

TEST(CpuCaches, LaptopAgreesWithLscpu) {
    Tree t = laptop();
    // Facts and document come from one run, joined by a line break. The document is a single line,
    // so the last break in the text is where the two are split again.
    RUN_ON_MACHINE_OR_SKIP(out, tree_machine(t), [] { return identity_facts() + "\n" + teralune_cpu(); });
    std::string facts = out.substr(0, out.rfind('\n'));
    std::string document = out.substr(out.rfind('\n') + 1);
    // The sizes are the tree's in bytes: 48K is 49152, 1280K is 1310720 and 12288K is 12582912.
    EXPECT_EQ(facts, std::string(LAPTOP_FLAGS) +
                         "\n1 Data 49152 2\n1 Instruction 32768 2\n2 Unified 1310720 2\n3 Unified 12582912 8\n"
                         "rated 400 4700\npowersave");
    EXPECT_EQ(json_error(document), "");
    // The same words in the form of the document's array: quoted, with commas between them.
    std::string words;
    std::istringstream flags(LAPTOP_FLAGS);
    for (std::string w; flags >> w;)
        words += (words.empty() ? "\"" : ",\"") + w + "\"";
    EXPECT_NE(document.find("\"flags\":[" + words + "],\"caches\":[{\"level\":1,\"type\":\"Data\","
                            "\"size_bytes\":49152,\"shared_by\":2},"),
              std::string::npos)
        << document;
    EXPECT_NE(document.find("\"speed_rated_min_mhz\":400,\"speed_rated_max_mhz\":4700,\"governor\":\"powersave\"}"),
              std::string::npos)
        << document;
    // The fixed expectations above have been checked by now; just the comparison with lscpu needs
    // the tool.
    if (!has_lscpu())
        GTEST_SKIP() << "lscpu is not installed (apt-get install util-linux)";
    std::string root = write_tree(t);
    // An empty root must stop the test here, since lscpu_facts would take it to mean the real
    // machine.
    ASSERT_FALSE(root.empty());
    std::string peer = lscpu_facts(root, "powersave");
    // Removed before the comparison, so a difference does not leave the tree behind.
    std::filesystem::remove_all(root);
    EXPECT_EQ(facts, peer);
}

TEST(CpuCaches, OddTrees) {
    const std::string index = "/sys/devices/system/cpu/cpu0/cache/index";
    const std::string cpufreq = "/sys/devices/system/cpu/cpu0/cpufreq/";
    // Writes the four files that the facts are made from into one index directory; the texts are
    // passed with their line ends or junk as they are.
    auto cache = [&](Machine& m, int k, const char* level, const char* type, const char* size, const char* list) {
        std::string dir = index + std::to_string(k) + "/";
        m.files[dir + "level"] = level;
        m.files[dir + "type"] = type;
        m.files[dir + "size"] = size;
        m.files[dir + "shared_cpu_list"] = list;
    };
    Machine gap;
    cache(gap, 0, "1\n", "Data\n", "32K\n", "0\n");
    cache(gap, 1, "2\n", "Unified\n", "1M\n", "0-1\n");
    // Index 2 is missing, so this third-level cache must not be listed although its files are
    // complete.
    cache(gap, 3, "3\n", "Unified\n", "8M\n", "0-3\n");
    Machine many;
    // Twenty complete caches, of which the module keeps 16.
    for (int k = 0; k < 20; k++)
        cache(many, k, "1\n", "Data\n", "4K\n", "0\n");
    // Junk values, a FIFO, an unreadable file and a directory where values
    // are: each member unknown, the entry kept, nothing hangs.
    Machine odd;
    cache(odd, 0, "x\n", "Data\n", "lots\n", "none\n");
    cache(odd, 1, "2\n", "Unknown\n", "1M\n", "0\n");
    // Size is a FIFO and level unreadable. The lambda has already put plain files at both paths,
    // so these are erased to leave one kind of entry at each path.
    odd.fifos = {index + "1/size"};
    odd.files.erase(index + "1/size");
    odd.unreadable = {index + "1/level"};
    odd.files.erase(index + "1/level");
    // Index 2 exists as a directory and so counts as a cache, but it has no usable value; its type
    // is a directory itself.
    odd.dirs = {index + "2", index + "2/type"};
    // A rated speed of 0 and a word in place of a number both come out as -1.
    odd.files[cpufreq + "cpuinfo_min_freq"] = "0\n";
    odd.files[cpufreq + "cpuinfo_max_freq"] = "fast\n";
    odd.fifos.push_back(cpufreq + "scaling_governor");
    Machine long_governor;
    // The governor is cut to the 31 characters that its member holds, and blanks around the speed
    // in the next file do no harm.
    long_governor.files[cpufreq + "scaling_governor"] = std::string(100, 'g') + "\n";
    long_governor.files[cpufreq + "cpuinfo_max_freq"] = "  3600000  \n";
    const struct {
        const char* what;
        // Not const, because the loop adds the covered directory and the cpuinfo to the machine.
        Machine& machine;
        std::string facts;
    } cases[] = {
        {"the numbering stops at a gap", gap, "1 Data 32768 1\n2 Unified 1048576 2\nrated -1 -1\n"},
        {"at most 16", many, [] {
             std::string s;
             for (int k = 0; k < 16; k++)
                 s += "1 Data 4096 1\n";
             return s + "rated -1 -1\n";
         }()},
        {"odd values", odd, "-1 Data -1 -1\n-1  -1 1\n-1  -1 -1\nrated -1 -1\n"},
        {"a governor cut to 31 bytes", long_governor, "rated -1 3600\n" + std::string(31, 'g')},
    };
    for (const auto& c : cases) {
        c.machine.covers = {"/sys/devices/system/cpu"};
        // The single flag is the first line of the facts, so it is put in front of the expected
        // text below.
        c.machine.files["/proc/cpuinfo"] = "processor : 0\nflags : a\n";
        RUN_ON_MACHINE_OR_SKIP(out, c.machine, [] { return identity_facts() + "\n" + teralune_cpu(); });
        std::string document = out.substr(out.rfind('\n') + 1);
        EXPECT_EQ(out.substr(0, out.rfind('\n')), "a\n" + c.facts) << c.what;
        // The odd values must also leave a well-formed document, not just the right struct.
        EXPECT_EQ(json_error(document), "") << c.what << ": " << document;
    }
}

TEST(CpuDocument, ThisMachineAgreesWithLscpu) {
    if (!has_lscpu())
        GTEST_SKIP() << "lscpu is not installed (apt-get install util-linux)";
    std::string ours = identity_facts();
    // The governor is the last line of the facts. Since lscpu does not show it, the module's own
    // value is put into the other side, and the first comparison rests on the flags, caches and
    // speeds.
    std::string governor = ours.substr(ours.rfind('\n') + 1);
    std::string peer = lscpu_facts("", governor);
    EXPECT_EQ(ours, peer);
    std::string expected_governor;
    std::ifstream file("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor");
    // Without cpufreq the file is missing and the expected text stays empty, as the module's
    // governor does.
    std::getline(file, expected_governor);
    EXPECT_EQ(governor, expected_governor);
}

} // namespace
