// The counters for monitors: the parsers on fixture text, the documents on
// fixture machines, and this machine's figures against the kernel's other
// views of the same counters read around the call.
#include <stdlib.h>
#include <unistd.h>

#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document.h"
#include "json_check.h"
#include "machine.h"
#include "readers.h"
#include "records.h"
#include "teralune.h"
#include "counters.h"
#include "cpu/cpu.h"

namespace {

// A line passes or fails as a whole: one bad part, such as the x in place of a load or 9 running
// out of 3 in total, turns all five figures to -1. The process number at the end may be missing,
// as in the third row, but the running/total pair may not.
TEST(LoadAverage, Lines) {
    const struct {
        const char* text;
        // Loads are held in hundredths, so 0.07 is 7. A single decimal counts as tenths: 99.9
        // gives 9990 and 0.5 gives 50.
        long long one, five, fifteen, running, total;
    } cases[] = {
        {"0.07 1.00 0.58 2/412 12345\n", 7, 100, 58, 2, 412},
        {"123.45 99.9 0.5 65535/4194304 1\n", 12345, 9990, 50, 65535, 4194304},
        {"0.07 1.00 0.58 2/412", 7, 100, 58, 2, 412},
        {"0.07 1.00 0.58\n", -1, -1, -1, -1, -1},
        {"0.07 1.00 x 2/412 1\n", -1, -1, -1, -1, -1},
        {"0.07 1.00 0.58 9/3 1\n", -1, -1, -1, -1, -1},
        {"-1.00 1.00 0.58 2/4 1\n", -1, -1, -1, -1, -1},
        // Hundredths of 64 bits at most: the largest whole part, and one more.
        {"92233720368547757.99 0 0 1/1 1\n", 9223372036854775799LL, 0, 0, 1, 1},
        {"92233720368547758 0 0 1/1 1\n", -1, -1, -1, -1, -1},
        {"888888888888888888.01 0 0 1/1 1\n", -1, -1, -1, -1, -1},
        {"", -1, -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        // Nothing presets out, so the -1s expected for malformed and empty text have to be written
        // by the parser itself.
        tl_load_average_info out;
        tl_parse_loadavg(c.text, &out);
        EXPECT_EQ(out.one, c.one) << c.text;
        EXPECT_EQ(out.five, c.five) << c.text;
        EXPECT_EQ(out.fifteen, c.fifteen) << c.text;
        EXPECT_EQ(out.running, c.running) << c.text;
        EXPECT_EQ(out.total, c.total) << c.text;
    }
}

// Documents of the counters on fixture machines, through their exports.
struct CounterCase {
    const char* what;
    std::map<std::string, std::string> files;
    // The export under test; its text is copied into a string as soon as it returns.
    const char* (*call)(void);
    // Pieces the document must contain, and pieces it must not. Comparing pieces keeps the row
    // with 600 processors readable.
    std::vector<std::string> present, absent;
};

// Builds a /proc/stat whose figures tell where they came from: column c of the i-th processor
// holds (c + 1) * 100 + i ticks. For i = 599 the first column is 699, which the document shows as
// 6.99 seconds at 100 ticks a second.
std::string stat_with_processors(int count, int columns) {
    std::string text = "cpu  100 2 30 4000 5 0 6 7 8 9\n";
    for (int i = 0; i < count; i++) {
        // The eleventh processor is cpu15 and the last of 600 is cpu604. The document therefore
        // has to take the number from the label and not from the line's position, and no entry for
        // cpu10 may appear.
        int n = i < 10 ? i : i + 5; // a gap in the numbers after cpu9
        text += "cpu" + std::to_string(n);
        // Seven columns end with softirq and eight with steal; the columns left out must be
        // written as "unknown", not as 0.
        for (int c = 0; c < columns; c++)
            text += " " + std::to_string((c + 1) * 100 + i);
        text += "\n";
    }
    // The intr line goes on with more figures after its total; the first one, 9876543210, is what
    // the document gives as interrupts. It is beyond 32 bits, so a narrower counter would show.
    return text + "intr 9876543210 1 2 3\nctxt 81234567\nbtime 1700000000\nprocesses 4242\nprocs_running 3\n"
                  "procs_blocked 1\nsoftirq 1 2 3\n";
}

// Builds a /proc/net/dev with its two header lines, the given number of regular interfaces and two
// odd lines at the end. The ninth figure of a line is the first of the transmit half, here the
// largest 64-bit value.
std::string net_dev(int interfaces) {
    std::string text = "Inter-|   Receive                                                |  Transmit\n"
                       " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop "
                       "fifo colls carrier compressed\n";
    // Just the received packets differ from one interface to the next: veth0 has 0 and veth299 has
    // 299.
    for (int i = 0; i < interfaces; i++)
        text += "  veth" + std::to_string(i) + ": 5000000000 " + std::to_string(i) +
                " 1 2 0 0 0 0 18446744073709551615 4 5 6 0 0 0 0\n";
    // A name of 45 characters, far beyond the 15 a Linux interface name can have, must still come
    // through whole. The line named broken has three figures where sixteen belong and must give no
    // entry.
    return text + std::string(40, 'x') + "long0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\nbroken: 1 2 3\n";
}

TEST(Counters, FixtureMachines) {
    // Both lines of a pressure file. The cpu file of the pressure case has just the "some" line,
    // so its "full" figures must be unknown, while the zeros here must stay 0.00 and 0.
    const std::string psi = "some avg10=1.23 avg60=0.40 avg300=0.05 total=123456\n"
                            "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
    // In the disk case sectors become bytes by a factor of 512: 80 sectors read give 40960. The
    // sda line has 14 columns and so neither discards nor flushes, sda1 has 18 and so discards
    // alone, nvme0n1 has 20 and so both. The loop device, all zeros, is left out, and the
    // partition file in sysfs is what makes sda1 a partition. Expected times assume 100 ticks a
    // second.
    const CounterCase cases[] = {
        {"load averages", {{"/proc/loadavg", "0.07 1.00 0.58 2/412 12345\n"}}, teralune_load_average,
         {"{\"load_average\":{\"one\":0.07,\"five\":1.00,\"fifteen\":0.58,\"running\":2,\"total\":412}}"}, {}},
        {"a malformed loadavg", {{"/proc/loadavg", "garbage\n"}}, teralune_load_average,
         {"{\"load_average\":{\"one\":\"unknown\",\"five\":\"unknown\",\"fifteen\":\"unknown\",\"running\":\"unknown\","
          "\"total\":\"unknown\"}}"},
         {}},
        {"600 processors with ten columns and a gap in their numbers", {{"/proc/stat", stat_with_processors(600, 10)}},
         teralune_cpu_times,
         {"{\"cpu_times\":{\"user\":1.00,\"nice\":0.02,\"system\":0.30,\"idle\":40.00,\"iowait\":0.05,\"irq\":0.00,"
          "\"softirq\":0.06,\"steal\":0.07,\"guest\":0.08,\"guest_nice\":0.09,\"context_switches\":81234567,"
          "\"interrupts\":9876543210,\"processes_created\":4242,\"procs_running\":3,\"procs_blocked\":1,"
          "\"processors\":[{\"cpu\":0,\"user\":1.00,",
          "{\"cpu\":9,", "{\"cpu\":15,\"user\":1.10,", "{\"cpu\":604,\"user\":6.99,\"nice\":7.99,",
          "\"guest_nice\":15.99}]}}"},
         {"{\"cpu\":10,"}},
        {"seven columns: steal, guest and guest_nice unknown", {{"/proc/stat", stat_with_processors(2, 7)}},
         teralune_cpu_times,
         {"{\"cpu\":1,\"user\":1.01,\"nice\":2.01,\"system\":3.01,\"idle\":4.01,\"iowait\":5.01,\"irq\":6.01,"
          "\"softirq\":7.01,\"steal\":\"unknown\",\"guest\":\"unknown\",\"guest_nice\":\"unknown\"}]}}"},
         {}},
        {"eight columns", {{"/proc/stat", stat_with_processors(1, 8)}}, teralune_cpu_times,
         {"\"steal\":8.00,\"guest\":\"unknown\",\"guest_nice\":\"unknown\"}]}}"}, {}},
        {"counters at the top of 64 bits and beyond; a machine line with a tab",
         {{"/proc/stat", "cpu\t1 2 3 4 5 6 7 8\ncpu0 18446744073709551615 18446744073709551616 2 3 -1\n"
                         "ctxt 18446744073709551615\nintr 18446744073709551616 1\nprocesses 0\nprocs_running -1\n"}},
         teralune_cpu_times,
         {"{\"cpu_times\":{\"user\":\"unknown\",\"nice\":\"unknown\",",
          "\"context_switches\":18446744073709551615,\"interrupts\":\"unknown\",\"processes_created\":0,"
          "\"procs_running\":\"unknown\",",
          "\"processors\":[{\"cpu\":0,\"user\":184467440737095516.15,\"nice\":\"unknown\",\"system\":0.02,"
          "\"idle\":0.03,\"iowait\":\"unknown\","},
         {}},
        {"diskstats of 14, 18 and 20 columns, an unused loop device, a partition",
         {{"/proc/diskstats", "   7       0 loop0 0 0 0 0 0 0 0 0 0 0 0\n"
                              "   8       0 sda 10 1 80 5 20 2 160 7 0 9 12\n"
                              "   8       1 sda1 10 1 80 5 20 2 160 7 0 9 12 3 0 16 4\n"
                              " 259       0 nvme0n1 1 0 2 0 3 0 4 0 0 5 6 7 0 8 9 10 11\n"},
          {"/sys/class/block/sda1/partition", "1\n"}},
         teralune_disk_io,
         {"{\"disk_io\":[{\"name\":\"sda\",\"kind\":\"disk\",\"reads\":10,\"reads_merged\":1,\"read_bytes\":40960,"
          "\"read_time_ms\":5,\"writes\":20,\"writes_merged\":2,\"write_bytes\":81920,\"write_time_ms\":7,"
          "\"in_progress\":0,\"io_time_ms\":9,\"weighted_io_time_ms\":12,\"discards\":\"unknown\","
          "\"discard_bytes\":\"unknown\",\"discard_time_ms\":\"unknown\",\"flushes\":\"unknown\","
          "\"flush_time_ms\":\"unknown\"}",
          "{\"name\":\"sda1\",\"kind\":\"partition\",", "\"discards\":3,\"discard_bytes\":8192,\"discard_time_ms\":4,"
          "\"flushes\":\"unknown\"",
          "{\"name\":\"nvme0n1\",\"kind\":\"disk\",", "\"discards\":7,\"discard_bytes\":4096,\"discard_time_ms\":9,"
          "\"flushes\":10,\"flush_time_ms\":11}]}"},
         {"loop0"}},
        {"pressure present, cpu without a full line",
         {{"/proc/pressure/cpu", "some avg10=0.50 avg60=0.25 avg300=0.10 total=99\n"},
          {"/proc/pressure/memory", psi},
          {"/proc/pressure/io", psi}},
         teralune_pressure,
         {"{\"pressure\":{\"cpu\":{\"some\":{\"avg10\":0.50,\"avg60\":0.25,\"avg300\":0.10,\"total_us\":99},"
          "\"full\":{\"avg10\":\"unknown\",\"avg60\":\"unknown\",\"avg300\":\"unknown\",\"total_us\":\"unknown\"}},"
          "\"memory\":{\"some\":{\"avg10\":1.23,\"avg60\":0.40,\"avg300\":0.05,\"total_us\":123456},"
          "\"full\":{\"avg10\":0.00,\"avg60\":0.00,\"avg300\":0.00,\"total_us\":0}},"},
         {}},
        {"no pressure information", {{"/proc/pressure/README", "none\n"}}, teralune_pressure,
         {"{\"pressure\":{\"cpu\":{\"some\":{\"avg10\":\"unknown\",\"avg60\":\"unknown\",\"avg300\":\"unknown\","
          "\"total_us\":\"unknown\"},"},
         {"0.", ":0,"}},
    };
    for (const auto& c : cases) {
        Machine m;
        for (const auto& [path, text] : c.files) {
            // A match at position 0 means the path starts with this prefix. Since covers is
            // assigned and not added to, a case with files under both prefixes would keep just the
            // directory set last.
            if (path.rfind("/sys/class/", 0) == 0)
                m.covers = {"/sys/class"};
            if (path.rfind("/proc/pressure/", 0) == 0)
                m.covers = {"/proc/pressure"};
        }
        m.files = c.files;
        // The pointer is copied to a local so that the lambda can capture it by value.
        auto call = c.call;
        RUN_ON_MACHINE_OR_SKIP(out, m, [call] { return std::string(call()); });
        // The pieces below could all be found in a document that is cut short or badly nested, so
        // its syntax is checked as well.
        EXPECT_EQ(json_error(out), "") << c.what;
        for (const auto& part : c.present)
            EXPECT_NE(out.find(part), std::string::npos) << c.what << ": " << part << "\n" << out.substr(0, 2000);
        // For the machine without pressure files these pieces are "0." and ":0,": a missing figure
        // must not be passed off as a zero.
        for (const auto& part : c.absent)
            EXPECT_EQ(out.find(part), std::string::npos) << c.what << ": " << part;
        // The size picks out the row with 600 processors, whose text is about 30000 bytes; the
        // other rows have a few lines. The export is compared first, so at() is reached just for
        // rows that do have a /proc/stat.
        if (c.call == teralune_cpu_times && c.files.at("/proc/stat").size() > 20000) {
            size_t processors = 0;
            // Stepping at past the start of a match keeps find from returning the same one again.
            // The quote and colon after cpu keep the outer "cpu_times" key out of the count.
            for (size_t at = 0; (at = out.find("{\"cpu\":", at)) != std::string::npos; at++)
                processors++;
            EXPECT_EQ(processors, 600u) << c.what;
        }
    }
}

// /proc/net/dev is the network namespace's own file, which no fixture can
// lay a file over: the parser's entries go through the module's writer.
const std::string* net_dev_text;

// The writer's sink, as the export sets it, over the fixture text.
std::string network_io_document(const std::string& text) {
    // The lambda below captures nothing, so the text reaches it through this pointer. It is set
    // before the writer runs, and it must not be read after this call, when the text may be gone.
    net_dev_text = &text;
    tl_network_io_list list;
    // This text is not JSON and holds none of the pieces the callers look for, so a failed start
    // shows up in their checks.
    if (!start_document())
        return "no document";
    // The brace opened here is closed by the text given to end_module.
    tl_json_raw(doc(), "{\"network_io\":");
    // The record arrives as a plain pointer and is cast back to the list, so the type in the cast
    // has to match the second argument.
    write_streamed_value(network_io_layout, &list, &list.sink, [](void* record) {
        // 256 bytes hold any one line of these fixtures, yet only a small part of the text for 300
        // interfaces, so the reader has to refill. The buffer has to live until the parser
        // returns.
        std::vector<char> b(256);
        tl_lines r;
        tl_lines_from_text(&r, net_dev_text->c_str(), b.data(), b.size());
        tl_parse_net_dev(&r, &static_cast<tl_network_io_list*>(record)->sink);
    }, OWN_DOCUMENT);
    return end_module("}");
}

// The 300 regular interfaces and the one with the long name make 301 entries; the broken line adds
// none, neither by name nor in the count.
TEST(Counters, NetDevOfThreeHundredInterfaces) {
    std::string out = network_io_document(net_dev(300));
    EXPECT_EQ(json_error(out), "");
    for (const std::string& part :
         {std::string("{\"network_io\":[{\"name\":\"veth0\",\"rx_bytes\":5000000000,\"rx_packets\":0,\"rx_errors\":1,"
                      "\"rx_dropped\":2,\"tx_bytes\":18446744073709551615,\"tx_packets\":4,\"tx_errors\":5,\"tx_dropped\":6}"),
          std::string("{\"name\":\"veth299\","), "{\"name\":\"" + std::string(40, 'x') + "long0\",\"rx_bytes\":1,"})
        EXPECT_NE(out.find(part), std::string::npos) << part;
    EXPECT_EQ(out.find("broken"), std::string::npos);
    size_t interfaces = 0;
    for (size_t at = 0; (at = out.find("{\"name\":", at)) != std::string::npos; at++)
        interfaces++;
    EXPECT_EQ(interfaces, 301u);
}

// Ticks as hundredths of a second, at 100, 1024 and 64 ticks a second:
// exact while the hundredths fit in 64 bits.
TEST(Counters, TicksAsHundredthsToTheTopOfTheirRange) {
    // The result is ticks * 100 / rate, rounded down. At 1024 ticks a second 2^64 - 1 ticks give
    // 1801439850948198399, although the product by 100 does not fit in 64 bits on the way. At 64 a
    // second the result itself would pass 2^64, so user is unknown while the smaller nice is still
    // exact.
    const struct {
        long long ticks;
        tl_count user, nice;
    } cases[] = {
        {100, {18446744073709551615ULL, true}, {184467440737095516ULL, true}},
        {1024, {1801439850948198399ULL, true}, {18014398509481983ULL, true}},
        {64, TL_NO_COUNT, {288230376151711743ULL, true}},
    };
    for (const auto& c : cases) {
        char buf[256];
        tl_lines lines;
        tl_lines_from_text(&lines, "cpu  18446744073709551615 184467440737095516 0 0\n", buf, sizeof buf);
        tl_cpu_times_info t;
        // The text has no cpuN line, so there is no processor to hand to a sink and an empty one
        // will do.
        t.sink = {};
        // Preset comes before the parse: the line has four figures, and steal, which is not among
        // them, has to end as unknown.
        tl_preset_cpu_times(&t);
        tl_parse_cpu_times(&lines, c.ticks, &t);
        EXPECT_EQ(t.times.user.is_known, c.user.is_known) << c.ticks;
        // The value is compared for the unknown count too, so it must equal the one in
        // TL_NO_COUNT.
        EXPECT_EQ(t.times.user.value, c.user.value) << c.ticks;
        EXPECT_EQ(t.times.nice.value, c.nice.value) << c.ticks;
        EXPECT_FALSE(t.times.steal.is_known) << c.ticks;
    }
}

// Every counter from 0 to 2^64 - 1 is written exactly; a figure beyond 64
// bits is "unknown", in every module of counters alike.
TEST(Counters, FiguresAtTheTopOfTheirRange) {
    // Two short lines stand for the header; the parser has to pass over them whatever their width.
    const std::string header = "Inter-|\n face |\n";
    // The second figure is 2^64 and the third has 23 digits. Each spoils its own member and no
    // other: the entry stays, and the figures after them keep their places, with tx_bytes read
    // from the ninth column.
    std::string out = network_io_document(header + "  eth0: 18446744073709551615 18446744073709551616 "
                                                   "99999999999999999999999 0 0 0 0 0 1 2 3 4 0 0 0 0\n");
    EXPECT_NE(out.find("{\"name\":\"eth0\",\"rx_bytes\":18446744073709551615,\"rx_packets\":\"unknown\","
                       "\"rx_errors\":\"unknown\",\"rx_dropped\":0,\"tx_bytes\":1,"),
              std::string::npos)
        << out;
    // 36028797018963967 is 2^55 - 1, and times 512 it gives 2^64 - 512, the largest byte count
    // that fits. One sector more would be 2^64 itself and is unknown.
    const struct {
        const char* line;
        // Kept as the document spells it, with quotes around unknown and none around a number.
        const char* reads; // the document's "reads" and "read_bytes"
        const char* read_bytes;
    } disks[] = {
        {"8 0 sda 18446744073709551615 0 36028797018963967 0 0 0 0 0 0 0 0", "18446744073709551615",
         "18446744073709551104"},
        {"8 0 sda 18446744073709551616 0 36028797018963968 0 0 0 0 0 0 0 1", "\"unknown\"", "\"unknown\""},
    };
    for (const auto& d : disks) {
        tl_disk_io_entry e;
        ASSERT_TRUE(tl_parse_diskstats_line(d.line, &e)) << d.line;
        ASSERT_TRUE(start_document());
        tl_json_raw(doc(), "{\"disk_io\":[{");
        // One entry's members are written straight from the layout's table, so the array and
        // object brackets around them are supplied by hand before and after.
        write_fields(*disk_io_layout.table, &e, OWN_DOCUMENT);
        std::string text = end_module("}]}");
        // The comma after the figure pins its end; without it a longer number with the same first
        // digits would match.
        EXPECT_NE(text.find(std::string("\"reads\":") + d.reads + ","), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\"read_bytes\":") + d.read_bytes + ","), std::string::npos) << text;
    }
}

// ---- this machine --------------------------------------------------------

double number_after(const std::string& doc, const std::string& key, size_t from = 0) {
    // The first match from the given position counts, so without one a key is found where the
    // document has it first.
    size_t at = doc.find("\"" + key + "\":", from);
    // The 3 covers the key's two quotes and the colon. A missing key gives -1; the text "unknown"
    // gives 0, since strtod finds no number at a quote.
    return at == std::string::npos ? -1 : strtod(doc.c_str() + at + key.size() + 3, nullptr);
}

TEST(Counters, ThisMachineLoadAgreesWithGetloadavg) {
    double before[3], after[3];
    // The export is called between two getloadavg readings, so that an update of the loads during
    // the test does not make it fail.
    ASSERT_EQ(getloadavg(before, 3), 3);
    std::string doc = teralune_load_average();
    ASSERT_EQ(getloadavg(after, 3), 3);
    const char* keys[] = {"one", "five", "fifteen"};
    // The kernel writes its loads (in 1/2048ths) to two decimals after
    // adding 10/2048 rather than a half hundredth: a written value lies up
    // to 0.0052 below the load.
    for (int i = 0; i < 3; i++) {
        double mine = number_after(doc, keys[i]);
        // A load may rise or fall between the readings, so the bounds are the smaller and the
        // larger of the two and not simply before and after.
        EXPECT_GE(mine, std::min(before[i], after[i]) - 0.006) << keys[i] << " " << doc;
        EXPECT_LE(mine, std::max(before[i], after[i]) + 0.005) << keys[i] << " " << doc;
    }
}

// The machine's "cpu" line as hundredths of a second, read as the kernel
// writes it (ticks of 1/100 s on this machine's kernel).
std::vector<long long> machine_ticks() {
    std::ifstream in("/proc/stat");
    std::string label;
    in >> label;
    std::vector<long long> ticks;
    // The count is tested before the read, so the loop ends after user, nice, system and idle and
    // leaves the rest of the line alone.
    for (long long v; ticks.size() < 4 && in >> v;)
        ticks.push_back(v);
    return ticks;
}

TEST(Counters, ThisMachineTimesLieBetweenTwoReadings) {
    // The ticks of the file are compared as hundredths of a second, which holds just at 100 ticks
    // a second.
    if (sysconf(_SC_CLK_TCK) != 100)
        GTEST_SKIP() << "the clock does not tick 100 times a second here";
    std::vector<long long> before = machine_ticks();
    std::string doc = teralune_cpu_times();
    std::vector<long long> after = machine_ticks();
    EXPECT_EQ(json_error(doc), "");
    const char* keys[] = {"user", "nice", "system", "idle"};
    for (int i = 0; i < 4; i++) {
        // Two decimals times 100 may land slightly under the whole number; adding a half before
        // the cast turns 1233.9999 into 1234 and not 1233. The keys are found in the machine-wide
        // members, which come before the processors' own.
        long long mine = static_cast<long long>(number_after(doc, keys[i]) * 100 + 0.5);
        EXPECT_GE(mine, before[i]) << keys[i];
        EXPECT_LE(mine, after[i]) << keys[i];
    }
    // The kernel gives a cpuN line to each online processor, so the array must have as many
    // entries as sysconf counts.
    long long online = sysconf(_SC_NPROCESSORS_ONLN);
    size_t processors = 0;
    for (size_t at = 0; (at = doc.find("{\"cpu\":", at)) != std::string::npos; at++)
        processors++;
    EXPECT_EQ(static_cast<long long>(processors), online);
}

long long read_count(const std::string& path) {
    std::ifstream in(path);
    // This value remains when the file cannot be opened or is empty, and so marks a missing
    // figure.
    long long v = -1;
    in >> v;
    return v;
}

TEST(Counters, ThisMachineTrafficAgreesWithSysfs) {
    DIR* dir = opendir("/sys/class/net");
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(dir);
    // Filled in the order of names, so that one index serves both lists below.
    std::vector<long long> before;
    for (const auto& n : names)
        before.push_back(read_count("/sys/class/net/" + n + "/statistics/rx_bytes"));
    std::string doc = teralune_network_io();
    EXPECT_EQ(json_error(doc), "");
    for (size_t i = 0; i < names.size(); i++) {
        long long after = read_count("/sys/class/net/" + names[i] + "/statistics/rx_bytes");
        // The closing quote and comma keep eth1 from matching eth10. The position found is where
        // the search for rx_bytes starts, so the figure belongs to this interface.
        size_t at = doc.find("{\"name\":\"" + names[i] + "\",");
        ASSERT_NE(at, std::string::npos) << names[i];
        double mine = number_after(doc, "rx_bytes", at);
        // Beyond 2^53 a double rounds, but both sides round the same way, so the order of two
        // counts is kept and the bounds still hold.
        EXPECT_GE(mine, static_cast<double>(before[i])) << names[i];
        EXPECT_LE(mine, static_cast<double>(after)) << names[i];
    }
}

TEST(Counters, ThisMachineDiskIoAgreesWithSysfs) {
    std::string doc = teralune_disk_io();
    EXPECT_EQ(json_error(doc), "");
    size_t checked = 0;
    for (size_t at = 0; (at = doc.find("{\"name\":\"", at)) != std::string::npos; at++) {
        // The opening brace, the key, the colon and the value's first quote are 9 characters; the
        // name runs from there to the next quote.
        std::string name = doc.substr(at + 9, doc.find('"', at + 9) - at - 9);
        std::ifstream in("/sys/class/block/" + name + "/stat");
        long long reads = -1, merged, sectors;
        // A device without a readable stat file is passed over before merged and sectors, which
        // have no initial value, are used.
        if (!(in >> reads >> merged >> sectors))
            continue;
        // The device's own view a moment later: no fewer reads, no fewer bytes.
        EXPECT_LE(number_after(doc, "reads", at), static_cast<double>(reads)) << name;
        // The kernel counts these sectors in units of 512 bytes, whatever block size the device
        // has.
        EXPECT_LE(number_after(doc, "read_bytes", at), static_cast<double>(sectors) * 512) << name;
        bool is_partition = access(("/sys/class/block/" + name + "/partition").c_str(), F_OK) == 0;
        EXPECT_NE(doc.find(std::string("\"kind\":\"") + (is_partition ? "partition" : "disk"), at), std::string::npos);
        checked++;
    }
    // With no entry compared the test would pass without having shown anything, so it is reported
    // as skipped.
    if (checked == 0)
        GTEST_SKIP() << "no block device that did any I/O here";
}

} // namespace
