// The metrics text on fixture machines: series, labels, escaping and the
// facts left out, checked line by line and by promtool where it is installed.
#include <stdio.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <cmath>
#include <string>
#include <vector>
#include <functional>

#include <gtest/gtest.h>

#include "document.h"

#include "machine.h"
#include "teralune.h"

namespace {

// The base every fixture test starts from, then extends or overwrites by path. It has no DMI,
// device tree or GPU files, so a test that wants them must add them. The two Package stanzas are
// what makes the installed count 2 in the first case of FixtureMachines.
Machine metrics_machine() {
    Machine m;
    m.covers = {"/sys/class", "/var/lib", "/sys/devices/virtual", "/etc"};
    m.files["/etc/os-release"] = "ID=debian\nVERSION_ID=\"12\"\nNAME=Debian\n";
    m.files["/var/lib/dpkg/status"] = "Package: a\n\nPackage: b\n";
    return m;
}

// Produces the metrics text inside the fixture and hands it back as a copy. An empty result from
// the run sets *skipped to true, but nothing here sets it to false, so the caller must initialise
// it. A null from teralune_metrics() becomes the word "null", which then fails the text checks
// instead of crashing.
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
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/teralune-metrics-XXXXXX";
    int fd = mkstemp(path);
    // A short write counts as a failure too. ADD_FAILURE does not return, so the descriptor is
    // still closed and the file still removed below.
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        ADD_FAILURE() << "write";
    close(fd);
    // The text goes in on standard input. Standard error is merged into standard output because
    // popen reads only the latter, and a remark on either stream must reach the caller.
    std::string command = "promtool check metrics < " + std::string(path) + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    // pclose gives a wait status, not the bare exit code, so on Linux an exit code of 1 shows as
    // 256. The "status" prefix keeps the result non-empty even when a failing run printed nothing,
    // since the caller takes "" as success.
    int status = pclose(p);
    unlink(path);
    return status == 0 ? out : "status " + std::to_string(status) + ": " + out;
}

// Counts are exact in every digit, also past 2^53, where a double has none
// to spare; other values are exact too, in the fewest digits that read back.
TEST(Metrics, NumbersAreExact) {
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so a detour
    // through double shows up as a wrong last digit. The next row is the largest long long.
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
    // A null text means the spelling is not compared in the loop, only that it reads back. 9e15
    // and 1e16 lie on either side of 2^53 and both must come out as plain digits, while the small
    // -2.5e-7 takes an exponent.
    const struct {
        double value;
        const char* text;
    } values[] = {{1.0, "1"}, {0.25, "0.25"}, {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"},
                  {9e15, "9000000000000000"}, {1e16, "10000000000000000"}, {1e63, nullptr}, {-2.5e-7, "-2.5e-07"},
                  {INFINITY, "+Inf"}, {-INFINITY, "-Inf"}, {NAN, "NaN"}};
    for (const auto& v : values) {
        // The largest finite double has 309 digits before the point, so 330 bytes hold it written
        // out in full with its sign and terminator.
        char buf[330];
        tl_format_metric_value(v.value, buf, sizeof buf);
        if (v.text)
            EXPECT_STREQ(buf, v.text) << v.value;
        // NaN compares unequal even to itself, so reading it back could not pass. The infinities
        // are covered by their text above.
        if (std::isfinite(v.value))
            EXPECT_EQ(strtod(buf, nullptr), v.value) << buf;
    }
    char big[330];
    tl_format_metric_value(1e63, big, sizeof big);
    // A one followed by 63 zeros is 64 characters. An exponent form would be far shorter, so the
    // length alone shows that the value was written out in full.
    EXPECT_EQ(strlen(big), 64u) << big;
}

bool has_node_exporter() {
    // The shell returns 0 only when both commands are found. curl counts as well because the
    // scrape below is fetched with it.
    return system("command -v prometheus-node-exporter >/dev/null 2>&1 && command -v curl >/dev/null 2>&1") == 0;
}

// The node exporter with these collector flags, on the loopback, scraped
// once and stopped by its PID: its scrape, or "" when it would not answer.
std::string node_exporter_scrape_with(const std::string& flags) {
    // Binding to port 0 makes the kernel pick a free port, which Python prints and releases on
    // exit for the exporter to use. The exporter starts in the background, so curl is tried up to
    // 50 times with 0.1 s between tries until it listens; -f makes an HTTP error count as a failed
    // try. The exporter's own output is discarded, so only the scrape reaches the pipe.
    std::string command =
        "port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\", 0)); "
        "print(s.getsockname()[1])'); prometheus-node-exporter --web.listen-address=127.0.0.1:$port " +
        flags + " >/dev/null 2>&1 & pid=$!; for i in $(seq 50); do curl -sf http://127.0.0.1:$port/metrics "
                "&& break; sleep 0.1; done; kill $pid; wait $pid 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    // The shell waits for the killed exporter before it ends, and pclose waits for the shell, so
    // the exporter has stopped when this returns. The status is ignored: callers judge by whether
    // the scrape is empty.
    pclose(p);
    return out;
}

// The node exporter's textfile collector over a directory holding the text:
// its scrape, or "" when it cannot be run here.
std::string node_exporter_scrape(const std::string& text) {
    if (!has_node_exporter())
        return "";
    // A fresh directory, so that the collector finds this one file and no other.
    char dir[] = "/tmp/teralune-textfile-XXXXXX";
    if (!mkdtemp(dir))
        return "";
    // The textfile collector reads only files whose names end in .prom.
    std::string file = std::string(dir) + "/teralune.prom";
    FILE* f = fopen(file.c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    // Closing flushes the buffered text, so it must come before the exporter starts or the
    // collector could read a partial file.
    fclose(f);
    std::string out = node_exporter_scrape_with("--collector.disable-defaults --collector.textfile "
                                                "--collector.textfile.directory=" + std::string(dir));
    // rmdir removes only an empty directory, so the file has to go first. The exporter has been
    // stopped by now and no longer needs either.
    unlink(file.c_str());
    rmdir(dir);
    return out;
}

// The label values of each sample line of a text whose name starts with
// prefix and ends in suffix: name -> values.
std::vector<std::pair<std::string, std::vector<std::string>>> label_values(const std::string& text,
                                                                          const std::string& prefix,
                                                                          const std::string& suffix) {
    // A vector of pairs, not a map: a name that occurs on several sample lines gets one entry per
    // line, in the order of the text.
    std::vector<std::pair<std::string, std::vector<std::string>>> found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline is still read: the rest of the text is taken and the
        // position moves to the end, which stops the loop.
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        size_t brace = line.find('{');
        // Samples without labels are dropped here, and so are HELP and TYPE lines, which start
        // with # and not with the metric prefix.
        if (line.compare(0, prefix.size(), prefix) != 0 || brace == std::string::npos)
            continue;
        std::string name = line.substr(0, brace);
        // The length is tested first because the subtraction is unsigned and would wrap for a name
        // shorter than the suffix. An empty suffix lets each name through.
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::vector<std::string> values;
        // Each label value starts after an equals sign and a quote. The inner loop leaves q on the
        // closing quote, so the next search begins past the value and an =" inside it is not taken
        // for a new label. For x{a="1",b="2"} the values are 1 and 2.
        for (size_t q = line.find("=\"", brace); q != std::string::npos && q < line.rfind('}');
             q = line.find("=\"", q)) {
            std::string value;
            // A backslash is dropped and the character after it kept, so an escaped quote does not
            // end the value and the result can be compared with the raw fixture text.
            for (q += 2; q < line.size() && line[q] != '"'; q++)
                value += line[q] == '\\' && q + 1 < line.size() ? line[++q] : line[q];
            values.push_back(value);
        }
        found.push_back({name, values});
    }
    return found;
}

// What the node exporter's default collectors export, the metrics text
// leaves to them: on a machine with DMI and an os-release file, the node
// exporter (all defaults, run on the same fixture machine) names the maker,
// the model, the firmware, the system and the kernel, and no series of the
// text carries any of those values.
TEST(Metrics, NothingTheNodeExportersDefaultsExport) {
    if (!has_node_exporter())
        GTEST_SKIP() << "the node exporter or curl is not installed";
    Machine m = metrics_machine();
    // Replaces the Debian file of the base machine with made-up values, so that finding them in
    // the scrape shows the exporter read the fixture and not the host.
    m.files["/etc/os-release"] = "ID=fixtureos\nVERSION_ID=\"99.1\"\nNAME=\"Fixture OS\"\nPRETTY_NAME=\"Fixture OS 99.1\"\n";
    const std::string dmi = "/sys/class/dmi/id/";
    // The texts differ from one another, so a match found later points to a single DMI file.
    const std::pair<const char*, const char*> texts[] = {
        {"sys_vendor", "Maker-X1"},       {"product_name", "Model-X2"}, {"product_version", "Rev-X3"},
        {"product_family", "Family-X4"},  {"product_sku", "Sku-X5"},    {"bios_vendor", "Firmware-X6"},
        {"bios_version", "7.8.9-x"},      {"bios_date", "01/02/2003"},  {"board_vendor", "Board-X7"},
        {"board_name", "Board-X8"},       {"chassis_type", "10"},       {"chassis_vendor", "Case-X9"}};
    for (const auto& [name, value] : texts)
        m.files[dmi + name] = std::string(value) + "\n";
    // A laptop's cpufreq policy, whole, as the node exporter's cpufreq
    // collector reads it: it gives the speeds, not the governor.
    m.covers.push_back("/sys/devices/system/cpu");
    m.files["/sys/devices/system/cpu/online"] = "0\n";
    // The link is relative to the cpu0 directory, so it leads to cpu/cpufreq/policy0, where the
    // loop below lays the policy files.
    m.links["/sys/devices/system/cpu/cpu0/cpufreq"] = "../cpufreq/policy0";
    const std::pair<const char*, const char*> policy[] = {
        {"cpuinfo_min_freq", "400000"},        {"cpuinfo_max_freq", "4700000"},
        {"cpuinfo_cur_freq", "1190942"},       {"cpuinfo_transition_latency", "0"},
        {"scaling_min_freq", "400000"},        {"scaling_max_freq", "4700000"},
        {"scaling_cur_freq", "1190942"},       {"scaling_governor", "schedutil"},
        {"scaling_available_governors", "performance schedutil powersave"},
        {"scaling_driver", "intel_cpufreq"},   {"scaling_setspeed", "<unsupported>"},
        {"related_cpus", "0"},                 {"affected_cpus", "0"},
        {"energy_performance_preference", "balance_performance"}};
    for (const auto& [name, value] : policy)
        m.files["/sys/devices/system/cpu/cpufreq/policy0/" + std::string(name)] = std::string(value) + "\n";
    m.files["/sys/devices/system/cpu/cpu0/topology/core_id"] = "0\n";
    m.files["/sys/devices/system/cpu/cpu0/topology/physical_package_id"] = "0\n";
    // Both programs run inside one fixture, so they describe the same machine. The byte \x01
    // separates the metrics text from the scrape, and the text comes first because the split is
    // made at the first such byte.
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        const char* text = teralune_metrics();
        return std::string(text ? text : "null") + "\x01" + node_exporter_scrape_with("");
    });
    std::string text = out.substr(0, out.find('\x01'));
    std::string scrape = out.substr(out.find('\x01') + 1);
    if (scrape.empty())
        GTEST_SKIP() << "the node exporter would not answer";
    std::vector<std::string> theirs;
    // Only the _info families are collected, as they carry facts in their labels. The exporter's
    // own build info describes the exporter and not the machine, and an empty label states no
    // fact.
    for (const auto& [name, values] : label_values(scrape, "node_", "_info"))
        if (name != "node_exporter_build_info")
            for (const auto& v : values)
                if (!v.empty())
                    theirs.push_back(v);
    // The exporter read the fixture: the facts are in its series.
    for (const char* fact : {"Maker-X1", "Model-X2", "Firmware-X6", "7.8.9-x", "Board-X8", "fixtureos", "99.1"})
        EXPECT_NE(std::find(theirs.begin(), theirs.end(), fact), theirs.end()) << fact << "\n" << scrape;
    // The release comes from the running kernel and not from a fixture file, so the expected value
    // has to be asked for here.
    struct utsname uts;
    ASSERT_EQ(uname(&uts), 0);
    EXPECT_NE(std::find(theirs.begin(), theirs.end(), uts.release), theirs.end()) << scrape;
    // The text must be a real one with series in it, or the absence checks that follow would prove
    // nothing.
    EXPECT_NE(text.find("teralune_packages_installed{"), std::string::npos) << text;
    // Texts, not numbers: a number such as the chassis type 10 is also some
    // device's minor number in node_disk_info, a different fact.
    for (const auto& [name, values] : label_values(text, "teralune_", ""))
        for (const auto& v : values)
            if (v.find_first_not_of("0123456789") != std::string::npos)
                EXPECT_EQ(std::find(theirs.begin(), theirs.end(), v), theirs.end())
                << name << " repeats \"" << v << "\", which the node exporter's defaults export\n" << text;
    // This searches the whole text, so it also catches a value inside a longer label or a help
    // line, which the label comparison above misses. The chassis type is left out because the text
    // is meant to carry it.
    for (const auto& [name, value] : texts)
        if (strcmp(name, "chassis_type") != 0)
            EXPECT_EQ(text.find(value), std::string::npos) << name << "\n" << text;
    // The chassis type, which node_dmi_info lacks, stays.
    EXPECT_NE(text.find("teralune_host_info{chassis_type=\"10\"} 1\n"), std::string::npos) << text;
    // So does the governor; the rated speeds are the cpufreq collector's.
    EXPECT_NE(scrape.find("node_cpu_frequency_max_hertz{cpu=\"0\"} 4.7e+09\n"), std::string::npos) << scrape;
    EXPECT_EQ(scrape.find("schedutil\""), std::string::npos) << scrape;
    EXPECT_NE(text.find("teralune_cpu_governor_info{governor=\"schedutil\"} 1\n"), std::string::npos) << text;
}

// The memory and swap figures the text leaves out are the node exporter's:
// its default collectors, on the same fixture machine, give each of them,
// and the text has no memory or swap family.
TEST(Metrics, MemoryAndSwapFiguresAreTheNodeExportersDefaults) {
    if (!has_node_exporter())
        GTEST_SKIP() << "the node exporter or curl is not installed";
    Machine m = metrics_machine();
    m.files["/proc/meminfo"] = "MemTotal:       16318164 kB\nMemFree:         1204316 kB\nMemAvailable:    8125420 kB\n"
                               "Buffers:          310292 kB\nCached:          6520148 kB\nShmem:            412088 kB\n"
                               "Slab:             912444 kB\nSReclaimable:     604212 kB\nHugePages_Total:     512\n"
                               "HugePages_Free:      128\nHugepagesize:       2048 kB\n";
    m.files["/proc/vmstat"] = "pgpgin 1019698614\npgpgout 5929060874\npswpin 123456\npswpout 654321\n";
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        // Each export's text lasts until the thread's next call.
        std::string docs = std::string(teralune_memory()) + "\x01";
        docs += teralune_swap();
        const char* text = teralune_metrics();
        return docs + "\x01" + (text ? text : "null") + "\x01" + node_exporter_scrape_with("");
    });
    // The output holds four parts in a fixed order: memory document, swap document, metrics text,
    // scrape.
    size_t a = out.find('\x01'), b = out.find('\x01', a + 1), c = out.find('\x01', b + 1);
    ASSERT_NE(c, std::string::npos) << out;
    const std::string memory = out.substr(0, a), swap = out.substr(a + 1, b - a - 1), text = out.substr(b + 1, c - b - 1);
    const std::string scrape = out.substr(c + 1);
    if (scrape.empty())
        GTEST_SKIP() << "the node exporter would not answer";
    // A document's figure, and the sum of samples of the node exporter's.
    auto ours = [](const std::string& doc, const std::string& key) {
        // The quotes and colon in the pattern make the key match whole, so "free_bytes" cannot
        // match inside a longer key. The number starts key.size() + 3 characters on, past two
        // quotes and a colon. A missing key gives -1.
        size_t at = doc.find("\"" + key + "\":");
        return at == std::string::npos ? -1.0 : strtod(doc.c_str() + at + key.size() + 3, nullptr);
    };
    auto theirs = [&scrape](std::initializer_list<const char*> series) {
        double sum = 0;
        for (const char* name : series) {
            // The newline before and the space after the name select a sample line of exactly that
            // name without labels, and pass over help lines. One missing series makes the whole
            // sum -1.
            size_t at = scrape.find("\n" + std::string(name) + " ");
            if (at == std::string::npos)
                return -1.0;
            sum += strtod(scrape.c_str() + at + strlen(name) + 2, nullptr);
        }
        return sum;
    };
    // Each row pairs a document key with the series whose sum must equal it. Cached takes two:
    // 6520148 kB + 604212 kB = 7124360 kB, or 7295344640 bytes.
    const struct {
        const std::string& doc;
        const char* key;
        std::initializer_list<const char*> series;
    } pairs[] = {
        {memory, "free_bytes", {"node_memory_MemFree_bytes"}},
        {memory, "buffers_bytes", {"node_memory_Buffers_bytes"}},
        {memory, "cached_bytes", {"node_memory_Cached_bytes", "node_memory_SReclaimable_bytes"}},
        {memory, "shared_bytes", {"node_memory_Shmem_bytes"}},
        {memory, "slab_bytes", {"node_memory_Slab_bytes"}},
        {memory, "hugepages_total", {"node_memory_HugePages_Total"}},
        {memory, "hugepages_free", {"node_memory_HugePages_Free"}},
        {memory, "hugepage_size_bytes", {"node_memory_Hugepagesize_bytes"}},
        {swap, "swapped_in_pages", {"node_vmstat_pswpin"}},
        {swap, "swapped_out_pages", {"node_vmstat_pswpout"}},
    };
    for (const auto& p : pairs) {
        // Both lambdas return -1 for something missing, so equality alone would pass when neither
        // side has the figure. Requiring a positive value rules that out, which is why the fixture
        // gives each compared field a nonzero number.
        EXPECT_GT(ours(p.doc, p.key), 0) << p.key << ": " << p.doc;
        EXPECT_EQ(ours(p.doc, p.key), theirs(p.series)) << p.key << " against " << *p.series.begin();
    }
    for (const char* family : {"teralune_memory", "teralune_swap", "teralune_huge"})
        EXPECT_EQ(text.find(family), std::string::npos) << family << "\n" << text;
}

// Series of what only this library knows, on fixture machines; labels are
// escaped and valid UTF-8 whatever the machine's bytes, so that promtool
// and the node exporter take the file.
TEST(Metrics, FixtureMachines) {
    // One machine and what its text must and must not contain. The strings are searched for as
    // substrings; those that end in a newline also pin the sample's value to its last digit.
    struct Case {
        const char* what;
        std::function<void(Machine&)> lay;
        std::vector<std::string> present, absent;
    };
    const std::string dmi = "/sys/devices/virtual/dmi/id/";
    const Case cases[] = {
        {"no DMI, no device tree, no GPU",
         [](Machine&) {},
         {"# HELP teralune_info ", "teralune_packages_installed{manager=\"dpkg\"} 2\n"},
         {"teralune_gpu_info", "manager=\"rpm\"", "teralune_memory", "teralune_disk", "teralune_cpu_usage",
          "teralune_battery", "teralune_processes", "teralune_host_info", "os_id", "os_version", "kernel_release",
          "architecture"}},
        {"DMI: the node exporter's node_dmi_info has it all",
         [dmi](Machine& m) {
             m.files[dmi + "sys_vendor"] = "Maker\n";
             m.files[dmi + "product_name"] = "Model\n";
             m.files[dmi + "bios_version"] = "1.2\n";
         },
         {"# HELP teralune_info "},
         {"teralune_host_info", "Maker", "Model", "bios"}},
        {"DMI with a chassis type, which node_dmi_info lacks",
         [dmi](Machine& m) {
             m.files[dmi + "sys_vendor"] = "Maker\n";
             m.files[dmi + "chassis_type"] = "10\n";
         },
         {"teralune_host_info{chassis_type=\"10\"} 1\n"},
         {"Maker"}},
        {"a device tree with a quote, a backslash and bytes that are not UTF-8, and no DMI",
         [](Machine& m) {
             m.covers.push_back("/sys/firmware");
             // The explicit lengths are needed because a plain literal would end at its first NUL.
             // Here 11 bytes keep the closing NUL; below, 30 bytes hold "board", its NUL and the
             // second entry. The expected maker is the first entry up to its comma, and each of
             // the two invalid bytes becomes one U+FFFD, the bytes ef bf bd.
             m.files["/sys/firmware/devicetree/base/model"] = std::string("Model \xff\xfe X\0", 11);
             m.files["/sys/firmware/devicetree/base/compatible"] =
                 std::string("Maker \"Q\" \\ Co,board\0maker,soc\0", 30);
         },
         {"teralune_host_info{manufacturer=\"Maker \\\"Q\\\" \\\\ Co\",model=\"Model \xef\xbf\xbd\xef\xbf\xbd X\"} 1\n"},
         {"\xff"}},
        {"a GPU",
         [](Machine& m) {
             // No driver is laid for this card, so the expected model is built from the two PCI
             // ids and says that the driver is unknown.
             m.files["/sys/class/drm/card0/device/vendor"] = "0x1002\n";
             m.files["/sys/class/drm/card0/device/device"] = "0x73bf\n";
             m.files["/sys/class/drm/card0/device/class"] = "0x030000\n";
         },
         {"teralune_gpu_info{gpu=\"0\",vendor=\"0x1002\",model=\"PCI 0x1002:0x73bf (driver: unknown)\"} 1\n"},
         {}},
        {"a container's group with a memory limit and a quota, and no task limit",
         [](Machine& m) {
             m.covers.push_back("/sys/fs/cgroup");
             // The group path /ctr joined to the cgroup2 mount point from mountinfo gives
             // /sys/fs/cgroup/ctr, where the limit files lie.
             m.files["/proc/self/cgroup"] = "0::/ctr\n";
             m.files["/proc/self/mountinfo"] = "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
             // Usable memory is the limit less the current use: 536870912 - 136870912 = 400000000.
             // That is below the machine's available 8000000 kB, so the group's figure is the one
             // expected.
             m.files["/sys/fs/cgroup/ctr/memory.max"] = "536870912\n";
             m.files["/sys/fs/cgroup/ctr/memory.current"] = "136870912\n";
             // Quota and period in microseconds: 150000 / 100000 gives the expected 1.5 CPUs.
             m.files["/sys/fs/cgroup/ctr/cpu.max"] = "150000 100000\n";
             // The word max means no limit, so the series must be absent and not carry some large
             // number.
             m.files["/sys/fs/cgroup/ctr/pids.max"] = "max\n";
             m.files["/proc/meminfo"] = "MemTotal: 16000000 kB\nMemAvailable: 8000000 kB\n";
         },
         {"teralune_virtualization_info{vm=\"", "teralune_cgroup_memory_max_bytes 536870912\n",
          "teralune_cgroup_cpu_quota 1.5\n", "# TYPE teralune_cgroup_cpus_usable gauge\n",
          "teralune_cgroup_memory_usable_bytes 400000000\n"},
         {"teralune_cgroup_pids_max"}},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so files and covers laid by one case do not leak into the
        // next.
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
        // The Prometheus text format requires the last line to end with a newline too.
        EXPECT_EQ(text.back(), '\n') << c.what;
        if (system("command -v promtool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "promtool is not installed: the text was checked line by line only";
        EXPECT_EQ(promtool(text), "") << c.what << "\n" << text;
        std::string scrape = node_exporter_scrape(text);
        if (scrape.empty())
            GTEST_SKIP() << "the node exporter or curl is not installed, or would not answer";
        // The collector reports 0 here when it could read and parse its files. The next check
        // shows that the series themselves came through as well.
        EXPECT_NE(scrape.find("node_textfile_scrape_error 0\n"), std::string::npos) << c.what << "\n" << scrape;
        EXPECT_NE(scrape.find("teralune_info{"), std::string::npos) << c.what << "\n" << scrape;
    }
}

} // namespace
