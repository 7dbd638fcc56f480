/*
 * Checks how memory and swap figures are read from /proc/meminfo, /proc/swaps and /proc/vmstat,
 * and how they appear in the JSON documents. Parser tests feed text straight to a line reader and
 * compare the filled record. Document tests run the library on a Machine with prepared files and
 * skip where that cannot be set up. The last group in each half compares the library with free,
 * psutil and swapon, first on a fixed server and then on the host. In the records -1 marks an
 * unknown size or percentage, while the swap traffic counts carry a flag of their own.
 */
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "readers.h"
#include "records.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"
#include "memory.h"

namespace {

// Returns the memory document the library writes when /proc/meminfo holds the given text, or
// "skipped" when run_on_machine() gives no result. A caller has to test for that word before
// comparing.
std::string memory_doc(const std::string& meminfo) {
    Machine m;
    m.files["/proc/meminfo"] = meminfo;
    auto out = run_on_machine(m, [] { return std::string(teralune_memory()); });
    return out ? *out : "skipped";
}

// Parses text without a Machine. The record is preset before the parser fills it, and the line
// buffer is 256 bytes, shorter than the longest line among the cases.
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
    // Differences are taken in kB and rounded down to MiB last: 10000 - 7000 = 3000 kB used gives
    // 2, not 9 - 6 = 3. Without MemAvailable, use is total - free - buffers - cached + shmem:
    // 10240 - 2048 - 1024 - 1024 + 1024 = 7168 kB, or 7 MiB and 70%. Available memory above the
    // total makes use unknown, and a zero total leaves no percentage. A label counts at the start
    // of a line and in its exact case.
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
        // The virtual figure is expected to equal the used one in each case, including when both
        // are unknown.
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
    const std::string page = ",\"page_size_bytes\":" + std::to_string(sysconf(_SC_PAGESIZE)) + ",";
    // The byte figures come from the kB values, not from the rounded MiB: 10000 * 1024 = 10240000,
    // while 9 MiB would give 9437184.
    EXPECT_EQ(doc, "{\"memory\":{\"used_mb\":2,\"total_mb\":9,\"percent\":30.0,\"available_mb\":6,\"virtual_used_mb\":2,"
                   "\"total_bytes\":10240000,\"available_bytes\":7168000,\"used_bytes\":3072000" + page +
                   "\"free_bytes\":\"unknown\",\"buffers_bytes\":\"unknown\",\"cached_bytes\":\"unknown\","
                   "\"shared_bytes\":\"unknown\",\"slab_bytes\":\"unknown\",\"hugepages_total\":\"unknown\","
                   "\"hugepages_free\":\"unknown\",\"hugepage_size_bytes\":\"unknown\"}}");
    // Without MemTotal and MemAvailable the main figures are unknown, but the separate ones are
    // still written. Cached is 2 + 1 kB, because SReclaimable counts as cache, so 3072 bytes. The
    // huge page counts are plain numbers, and their size is 2048 kB in bytes.
    EXPECT_EQ(memory_doc("MemFree: 5 kB\nBuffers: 1 kB\nCached: 2 kB\nShmem: 3 kB\nSlab: 4 kB\nSReclaimable: 1 kB\n"
                         "HugePages_Total: 64\nHugePages_Free: 60\nHugepagesize: 2048 kB\n"),
              "{\"memory\":{\"used_mb\":\"unknown\",\"total_mb\":\"unknown\","
              "\"percent\":\"unknown\",\"available_mb\":\"unknown\","
              "\"virtual_used_mb\":\"unknown\",\"total_bytes\":\"unknown\","
              "\"available_bytes\":\"unknown\",\"used_bytes\":\"unknown\"" + page +
                  "\"free_bytes\":5120,\"buffers_bytes\":1024,\"cached_bytes\":3072,\"shared_bytes\":3072,"
                  "\"slab_bytes\":4096,\"hugepages_total\":64,\"hugepages_free\":60,\"hugepage_size_bytes\":2097152}}");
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
    // Clearing the lowest set bit leaves zero for a power of two: 4096 & 4095 is 0, while 6144 &
    // 6143 is 4096.
    EXPECT_EQ(m.page_size_bytes & (m.page_size_bytes - 1), 0);
}

TEST(Memory, ThisMachineAgreesWithMeminfo) {
    std::ifstream in("/proc/meminfo");
    long long total_kb = -1, available_kb = -1;
    for (std::string label, unit; in >> label;) {
        long long v;
        in >> v;
        // Takes the rest of the line, so the next read starts at a label. Lines without a unit,
        // such as the huge page counts, simply leave it empty.
        std::getline(in, unit);
        if (label == "MemTotal:")
            total_kb = v;
        if (label == "MemAvailable:")
            available_kb = v;
    }
    tl_memory_info m;
    tl_impl_memory(&m);
    EXPECT_EQ(m.total_mb, total_kb / 1024);
    // Available memory moves between the two readings, so 64 MiB of difference is allowed; the
    // total is compared exactly.
    EXPECT_NEAR(m.available_mb, available_kb / 1024, 64);
    EXPECT_EQ(json_error(teralune_memory()), "");
}

// Parses text as /proc/swaps with a line buffer of the given size. The default of 128 bytes is
// small on purpose of the long-line cases; tests that need whole long names pass 4096.
tl_swap_info swaps(const std::string& text, size_t capacity = 128) {
    std::vector<char> buf(capacity);
    tl_lines r;
    tl_lines_from_text(&r, text.c_str(), buf.data(), capacity);
    tl_swap_info s;
    tl_preset_swap(&s);
    tl_parse_swaps(&r, &s);
    return s;
}

TEST(Swap, SumsOfAreas) {
    const char header[] = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
    // A header with no areas is a known state, no swap, so the sums and the percentage are 0
    // rather than -1.
    tl_swap_info s = swaps(header);
    EXPECT_EQ(s.total_mb, 0);
    EXPECT_EQ(s.used_mb, 0);
    EXPECT_EQ(s.percent, 0.0);
    // 2048 + 1024 kB make 3 MiB. The 512 kB in use round down to 0 MiB, yet the percentage comes
    // from the kB values: 512 / 3072 is 16.67%.
    s = swaps(std::string(header) + "/dev/sda2 partition 2048 512 -2\n/swapfile file 1024 0 -3\n");
    EXPECT_EQ(s.total_mb, 3);
    EXPECT_EQ(s.used_mb, 0);
    EXPECT_NEAR(s.percent, 16.67, 0.01);
    // The exact bytes beside the whole MiB: 3072 kB, 512 kB of them used.
    EXPECT_EQ(s.total_bytes, 3145728);
    EXPECT_EQ(s.used_bytes, 524288);
    EXPECT_EQ(s.free_bytes, 2621440);
    // 1023 kB is less than one MiB, so the total reads 0 while the percentage is still 100. The
    // two malformed lines add nothing.
    s = swaps(std::string(header) + "/swapfile file 1023 1023 -2\nbroken line\n/x file y 5\n");
    EXPECT_EQ(s.total_mb, 0);
    EXPECT_DOUBLE_EQ(s.percent, 100.0);
    // The header is skipped whatever it holds, and it is one line however long.
    s = swaps("/dev/a partition 9999 9999 -1" + std::string(200, ' ') + "/dev/b partition 2048 0 -1\n"
              "/dev/c partition 2048 1024 -1\n");
    // /dev/a and /dev/b both sit on the first line, so /dev/c alone counts: 2048 kB in size, 1024
    // kB used.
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
    // The line for /a has a single figure after its type and is dropped, which leaves the 1024 kB
    // of /b.
    EXPECT_EQ(s.total_mb, 1);
    // Figures no kernel writes: more used than there is, and sums beyond
    // 2^63 - 1 bytes, give no exact figure rather than a wrong one.
    s = swaps(std::string(header) + "/a file 1024 2048 -1\n");
    EXPECT_EQ(s.used_bytes, 2097152);
    // Free would be 1024 - 2048 kB, below zero, so it is unknown although size and use are each
    // known.
    EXPECT_EQ(s.free_bytes, -1);
    s = swaps(std::string(header) + "/a file 9223372036854775807 0 -1\n");
    // Turning this size into bytes multiplies it by 1024 and passes 2^63 - 1. The total becomes
    // unknown and takes the free figure with it; the zero use stays known.
    EXPECT_EQ(s.total_bytes, -1);
    EXPECT_EQ(s.used_bytes, 0);
    EXPECT_EQ(s.free_bytes, -1);
}

TEST(Swap, Documents) {
    Machine m;
    m.files["/proc/swaps"] = "Filename Type Size Used Priority\n/dev/sda2 partition 2048 512 -2\n/f\\040g file 1024 0 -3\n";
    m.files["/proc/vmstat"] = "pgpgout 59290608\npswpin 12\npswpout 345\n";
    // The macro declares the variable it is given, so the second run in this test needs another
    // name.
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_swap()); });
    // The document decodes \040 in the second name to a space and rounds 16.67 to one decimal. The
    // devices keep the order of the file.
    EXPECT_EQ(out, "{\"swap\":{\"used_mb\":0,\"total_mb\":3,\"percent\":16.7,\"total_bytes\":3145728,"
                   "\"used_bytes\":524288,\"free_bytes\":2621440,\"devices\":["
                   "{\"name\":\"/dev/sda2\",\"kind\":\"partition\",\"size_bytes\":2097152,\"used_bytes\":524288,"
                   "\"priority\":-2},"
                   "{\"name\":\"/f g\",\"kind\":\"file\",\"size_bytes\":1048576,\"used_bytes\":0,\"priority\":-3}],"
                   "\"swapped_in_pages\":12,\"swapped_out_pages\":345}}");
    Machine none;
    none.unreadable = {"/proc/swaps", "/proc/vmstat"};
    RUN_ON_MACHINE_OR_SKIP(missing, none, [] { return std::string(teralune_swap()); });
    // Unreadable files are treated differently: without /proc/swaps the sums are zero and the list
    // is empty, while without /proc/vmstat the page counts are unknown.
    EXPECT_EQ(missing, "{\"swap\":{\"used_mb\":0,\"total_mb\":0,\"percent\":0.0,\"total_bytes\":0,"
                       "\"used_bytes\":0,\"free_bytes\":0,\"devices\":[],\"swapped_in_pages\":\"unknown\","
                       "\"swapped_out_pages\":\"unknown\"}}");
}

// ---- the figures beside free and psutil, and the swap areas beside swapon ----

// A 64 GiB server running kernel 6.1, with a pool of 2 MiB huge pages (some
// reserved), and its three swap areas: a partition, a swap file whose
// directory and name have spaces, and a compressed RAM disk that the
// kernel fills first.
const char SERVER_MEMINFO[] = R"(MemTotal:       65842340 kB
MemFree:         9127412 kB
MemAvailable:   41265908 kB
Buffers:         1204316 kB
Cached:         28811948 kB
SwapCached:        84212 kB
Active:         20917340 kB
Inactive:       23466580 kB
Active(anon):    6245616 kB
Inactive(anon):  9106380 kB
Active(file):   14671724 kB
Inactive(file): 14360200 kB
Unevictable:       32316 kB
Mlocked:           27660 kB
SwapTotal:      29360116 kB
SwapFree:       27787252 kB
Zswap:                 0 kB
Zswapped:              0 kB
Dirty:              2364 kB
Writeback:             0 kB
AnonPages:      14380512 kB
Mapped:          1862720 kB
Shmem:            976204 kB
KReclaimable:    2604436 kB
Slab:            3718312 kB
SReclaimable:    2604436 kB
SUnreclaim:      1113876 kB
KernelStack:       28944 kB
PageTables:        98724 kB
SecPageTables:         0 kB
NFS_Unstable:          0 kB
Bounce:                0 kB
WritebackTmp:          0 kB
CommitLimit:    50824406 kB
Committed_AS:   31927012 kB
VmallocTotal:   34359738367 kB
VmallocUsed:      212936 kB
VmallocChunk:          0 kB
Percpu:            55936 kB
HardwareCorrupted:     0 kB
AnonHugePages:   2193408 kB
ShmemHugePages:        0 kB
ShmemPmdMapped:        0 kB
FileHugePages:         0 kB
FilePmdMapped:         0 kB
HugePages_Total:    8192
HugePages_Free:     1536
HugePages_Rsvd:      512
HugePages_Surp:        0
Hugepagesize:       2048 kB
Hugetlb:        16777216 kB
DirectMap4k:     1081228 kB
DirectMap2M:    35477504 kB
DirectMap1G:    32505856 kB
)";

// These areas have to add up to the swap lines of SERVER_MEMINFO, because psutil takes its swap
// total and use from there. Sizes: 16777212 + 4194300 + 8388604 = 29360116 kB, which is SwapTotal.
// Use: 1048576 + 524288 = 1572864 kB, which is SwapTotal - SwapFree.
const char SERVER_SWAPS[] = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                            "/dev/nvme0n1p3                          partition\t16777212\t1048576\t-2\n"
                            "/var/lib/swap\\040files/swap\\040one      file\t\t4194300\t\t0\t\t-3\n"
                            "/dev/zram0                              partition\t8388604\t\t524288\t\t100\n";

// The two swap counters stand among unrelated ones, pgpgin and pgpgout included, so the parser has
// to pick them by their full label.
const char SERVER_VMSTAT[] = "nr_free_pages 2281853\nnr_zone_inactive_anon 2276595\nnr_dirty 591\n"
                             "pgpgin 1019698614\npgpgout 5929060874\npswpin 123456\npswpout 654321\n"
                             "pgalloc_dma 0\npgalloc_dma32 21187003\npgfault 9038172211\npgmajfault 318462\n";

tl_memory_info server_memory() {
    return meminfo(std::string(SERVER_MEMINFO));
}

// Lines of "name figure" as a table.
std::map<std::string, long long> figures(const std::string& text) {
    std::map<std::string, long long> out;
    std::istringstream in(text);
    std::string name;
    long long value;
    while (in >> name >> value)
        out[name] = value;
    return out;
}

// free -b -w's Mem line and psutil's virtual_memory(), on the machine the
// command runs on; and why they cannot be run here ("" when they can).
const char MEMORY_PEERS[] =
    "free -b -w | awk '$1 == \"Mem:\" {print \"free\", $4; print \"shared\", $5; print \"buffers\", $6;"
    " print \"cache\", $7}'; /usr/bin/python3 -c 'import psutil; m = psutil.virtual_memory(); "
    "[print(\"psutil_\" + k, getattr(m, k)) for k in (\"free\", \"buffers\", \"cached\", \"shared\", \"slab\")]'";

// Runs the commands in order and returns the reason for the first one that exits with an error.
// Their output is thrown away, since the exit status alone decides.
std::string missing_peer(const std::vector<std::pair<std::string, std::string>>& checks) {
    for (const auto& [command, reason] : checks)
        if (system((command + " >/dev/null 2>&1").c_str()) != 0)
            return reason;
    return "";
}

// Tries free with the same options as the comparison, so a version of free that rejects -w leads
// to a skip rather than a failure.
std::string missing_memory_peer() {
    return missing_peer({{"free -b -w", "free (Debian's procps) is not installed"},
                         {"/usr/bin/python3 -c 'import psutil'", "python3-psutil is not installed"}});
}

// Writes one "name figure" pair a line, the form figures() reads back. The names are the keys that
// expect_memory_peers() looks up, so they have to change together.
std::string memory_figures(const tl_memory_info& m) {
    std::ostringstream out;
    out << "free_bytes " << m.free_bytes << "\nbuffers_bytes " << m.buffers_bytes << "\ncached_bytes " << m.cached_bytes
        << "\nshared_bytes " << m.shared_bytes << "\nslab_bytes " << m.slab_bytes << "\n";
    return out.str();
}

// Each peer's figure lies within slack of ours, read before and after it.
void expect_memory_peers(const std::map<std::string, long long>& before, const std::map<std::string, long long>& peers,
                         const std::map<std::string, long long>& after, long long slack, const std::string& where) {
    // Maps each of the library's keys to the peer keys that must agree with it. The slab figure
    // has one peer, as free prints no such column.
    const std::pair<const char*, std::vector<const char*>> pairs[] = {
        {"free_bytes", {"free", "psutil_free"}},
        {"buffers_bytes", {"buffers", "psutil_buffers"}},
        {"cached_bytes", {"cache", "psutil_cached"}},
        {"shared_bytes", {"shared", "psutil_shared"}},
        {"slab_bytes", {"psutil_slab"}},
    };
    for (const auto& [ours, theirs] : pairs)
        for (const char* peer : theirs) {
            // Guards the at() calls below, which would throw on a missing key. A failed ASSERT
            // leaves this function but not the test that called it.
            ASSERT_TRUE(peers.count(peer)) << where << ": no " << peer << " figure";
            // A figure may rise or fall between the two readings, so the bounds are sorted first.
            // Readings of 100 and 80 with a slack of 5 accept a peer from 75 to 105.
            long long low = std::min(before.at(ours), after.at(ours)), high = std::max(before.at(ours), after.at(ours));
            EXPECT_GE(peers.at(peer), low - slack) << where << ": " << ours << " against " << peer;
            EXPECT_LE(peers.at(peer), high + slack) << where << ": " << ours << " against " << peer;
        }
}

TEST(Memory, CachesSlabAndHugePages) {
    // The server's cached figure is Cached + SReclaimable: 28811948 + 2604436 = 31416384 kB, or
    // 32170377216 bytes. SReclaimable without Cached gives no figure. In the overflow case
    // 9007199254740991 kB still fits in bytes, but the extra 1 kB brings the sum to exactly 2^63,
    // one too many for a signed 64-bit value. Negative or non-numeric huge page counts are
    // unknown.
    const struct {
        const char* what;
        std::string text;
        long long free, buffers, cached, shared, slab, huge_total, huge_free, huge_size;
    } cases[] = {
        {"a server with huge pages", SERVER_MEMINFO, 9346469888, 1233219584, 32170377216, 999632896, 3807551488, 8192,
         1536, 2097152},
        // Kernels before 2.6.19 have no SReclaimable; labels that begin
        // like another are not it.
        {"Cached alone", "Cached: 1000 kB\nSwapCached: 5 kB\nShmemHugePages: 2048 kB\n", -1, -1, 1024000, -1, -1, -1, -1,
         -1},
        {"no Cached line", "SwapCached: 5 kB\nSReclaimable: 7 kB\nHugepagesize: 1048576 kB\n", -1, -1, -1, -1, -1, -1, -1,
         1073741824},
        {"figures past 2^63 bytes", "MemFree: 9007199254740992 kB\nCached: 9007199254740991 kB\nSReclaimable: 1 kB\n"
                                    "HugePages_Total: -1\nHugePages_Free: x\n",
         -1, -1, -1, -1, -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        tl_memory_info m = meminfo(c.text);
        EXPECT_EQ(m.free_bytes, c.free) << c.what;
        EXPECT_EQ(m.buffers_bytes, c.buffers) << c.what;
        EXPECT_EQ(m.cached_bytes, c.cached) << c.what;
        EXPECT_EQ(m.shared_bytes, c.shared) << c.what;
        EXPECT_EQ(m.slab_bytes, c.slab) << c.what;
        EXPECT_EQ(m.hugepages_total, c.huge_total) << c.what;
        EXPECT_EQ(m.hugepages_free, c.huge_free) << c.what;
        EXPECT_EQ(m.hugepage_size_bytes, c.huge_size) << c.what;
    }
}

// free and psutil read the fixture's /proc/meminfo as the library does:
// the same figures to the byte.
TEST(Memory, AgreesWithFreeAndPsutilOnAServer) {
    std::string missing = missing_memory_peer();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    Machine m;
    m.files["/proc/meminfo"] = SERVER_MEMINFO;
    // The library and its peers run inside the same machine and so read the same file.
    // memory_figures() ends in a newline, and the one added here makes the blank line that
    // separates the two halves.
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        tl_memory_info mem;
        tl_impl_memory(&mem);
        return memory_figures(mem) + "\n" + command_output(MEMORY_PEERS);
    });
    auto ours = figures(out.substr(0, out.find("\n\n")));
    // The probe reading the file on the machine must give what the parser gives for the same text
    // here.
    EXPECT_EQ(ours, figures(memory_figures(server_memory())));
    // The same table serves as both readings, and with zero slack the range shrinks to a single
    // value, so the peers must match to the byte.
    expect_memory_peers(ours, figures(out.substr(out.find("\n\n"))), ours, 0, "the server");
}

// This machine, its memory moving meanwhile: each peer's figure within
// 64 MiB of the library's, read before and after it. The huge page pool
// agrees with its sysfs directory.
TEST(Memory, ThisMachineAgreesWithFreePsutilAndSysfs) {
    std::string missing = missing_memory_peer();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    tl_memory_info before, after;
    // The order matters: the peers run between the two readings, which then bracket the values
    // they saw.
    tl_impl_memory(&before);
    std::string peers = command_output(MEMORY_PEERS);
    tl_impl_memory(&after);
    expect_memory_peers(figures(memory_figures(before)), figures(peers), figures(memory_figures(after)), 64LL << 20,
                        "this machine");
    // An unknown size is accepted where sysfs has no huge page directory either. There is then no
    // pool to compare, and the test ends.
    if (before.hugepage_size_bytes < 0) {
        EXPECT_NE(access("/sys/kernel/mm/hugepages", F_OK), 0) << "huge pages without their size";
        return;
    }
    // sysfs names the directory by page size in kB: 2097152 / 1024 gives hugepages-2048kB.
    std::string pool = "/sys/kernel/mm/hugepages/hugepages-" + std::to_string(before.hugepage_size_bytes / 1024) + "kB/";
    // A file that cannot be opened leaves its -1 in place, so it is not mistaken for an empty
    // pool.
    long long total = -1, free = -1;
    std::ifstream(pool + "nr_hugepages") >> total;
    std::ifstream(pool + "free_hugepages") >> free;
    // The size of the pool is compared exactly, so it must not be resized while the test runs; the
    // free count may move and gets a range.
    EXPECT_EQ(before.hugepages_total, total) << pool;
    EXPECT_GE(free, std::min(before.hugepages_free, after.hugepages_free)) << pool;
    EXPECT_LE(free, std::max(before.hugepages_free, after.hugepages_free)) << pool;
}

// A swap area in plain C++ values, shared by the library's list, the expected tables and swapon's
// output. The defaulted comparison lets whole vectors be checked with one EXPECT_EQ.
struct swap_area {
    std::string name, kind;
    long long size, used, priority;
    bool operator==(const swap_area&) const = default;
};

// Lets GoogleTest print an area when a comparison fails. It must stay in the namespace of
// swap_area to be found.
std::ostream& operator<<(std::ostream& out, const swap_area& a) {
    return out << "{" << a.name << ", " << a.kind << ", " << a.size << ", " << a.used << ", " << a.priority << "}";
}

// Copies the first device_count entries into strings and numbers of their own, so the result does
// not depend on the record afterwards.
std::vector<swap_area> areas(const tl_swap_info& s) {
    std::vector<swap_area> out;
    for (int32_t i = 0; i < s.device_count; i++) {
        const tl_swap_device& d = s.devices[i];
        out.push_back({d.name, d.kind, d.size_bytes, d.used_bytes, d.priority});
    }
    return out;
}

TEST(Swap, Areas) {
    const std::string header = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
    std::string many = header;
    // Priorities fall from 100 by one for each area, which ties an area to its place in the list:
    // number 31 has priority 69.
    for (int i = 0; i < 40; i++)
        many += "/dev/zram" + std::to_string(i) + " partition 1024 1024 " + std::to_string(100 - i) + "\n";
    // A path of two-byte characters past the name's 255 bytes.
    std::string long_path = "/s";
    // Each character takes two bytes, so the path is 2 + 400 bytes long. The expected name ends at
    // 254 bytes, 2 + 126 * 2, because a 255th byte would split a character.
    for (int i = 0; i < 200; i++)
        long_path += "\u00e9";
    // In the second case two areas of 8 kB count, 16384 bytes together. The unfamiliar type
    // empties the kind but keeps the area, whereas a bad priority drops the line; 2147483648 is
    // one more than the largest int.
    const struct {
        const char* what;
        std::string text;
        std::vector<swap_area> expected;
        long long total_bytes;
    } cases[] = {
        {"a server", SERVER_SWAPS,
         {{"/dev/nvme0n1p3", "partition", 17179865088, 1073741824, -2},
          {"/var/lib/swap files/swap one", "file", 4294963200, 0, -3},
          {"/dev/zram0", "partition", 8589930496, 536870912, 100}},
         30064758784},
        // The kernel escapes a tab, a line feed and a backslash too; a
        // word it never writes as the type leaves the kind unknown; a line
        // whose priority is no figure, or none of an int, is no area.
        {"escapes and odd words", header + "/swap\\011a\\012b\\134c file 8 4 -2\n/dev/sdb1 zram 8 0 -3\n/x file 8 0 high\n"
                                           "/y file 8 0 2147483648\n",
         {{"/swap\ta\nb\\c", "file", 8192, 4096, -2}, {"/dev/sdb1", "", 8192, 0, -3}},
         16384},
        {"a long path", header + long_path + " file 1024 0 -2\n", {{long_path.substr(0, 254), "file", 1048576, 0, -2}},
         1048576},
    };
    for (const auto& c : cases) {
        tl_swap_info s = swaps(c.text, 4096);
        EXPECT_EQ(areas(s), c.expected) << c.what;
        EXPECT_EQ(s.total_bytes, c.total_bytes) << c.what;
    }
    // The list stops at 32 areas; the sums count them all.
    tl_swap_info s = swaps(many, 4096);
    // Stops the test before back() can be called on an empty list.
    ASSERT_EQ(s.device_count, TL_MAX_SWAP_DEVICES);
    EXPECT_EQ(areas(s).back(), (swap_area{"/dev/zram31", "partition", 1048576, 1048576, 69}));
    // All 40 areas of 1 MiB are in the sum, 8 more than the list holds.
    EXPECT_EQ(s.total_bytes, 40 * 1048576);
}

TEST(Swap, PagesSwapped) {
    // Unlike /proc/meminfo, where a later line wins, the first well-formed line decides here:
    // pswpin is 7, not 8. The pswpout of 2^64 settles that count as unknown, and the later 3 does
    // not replace it. A known 0 is distinct from an unknown count.
    const struct {
        const char* what;
        std::string text;
        tl_count in, out;
    } cases[] = {
        {"a server", SERVER_VMSTAT, {123456, true}, {654321, true}},
        {"a kernel without the event counters", "nr_free_pages 2281853\nnr_dirty 591\n", TL_NO_COUNT, TL_NO_COUNT},
        // Only a line of the label and a figure alone counts; the first
        // such line holds; a figure past 64 bits is unknown.
        {"odd lines", "pswpin_ra 1\npswpin 5 pages\npswpin\t7\npswpin 8\npswpout 18446744073709551616\npswpout 3\n",
         {7, true}, TL_NO_COUNT},
        {"the largest counts", "pswpout 18446744073709551615\npswpin 0\n", {0, true}, {18446744073709551615ULL, true}},
    };
    for (const auto& c : cases) {
        char buf[256];
        tl_lines r;
        tl_lines_from_text(&r, c.text.c_str(), buf, sizeof buf);
        tl_swap_info s;
        tl_parse_vmstat_swap(&r, &s);
        EXPECT_EQ(s.swapped_in_pages.is_known, c.in.is_known) << c.what;
        EXPECT_EQ(s.swapped_out_pages.is_known, c.out.is_known) << c.what;
        // The value is compared where a known count is expected; for an unknown one the flag is
        // the whole answer.
        if (c.in.is_known)
            EXPECT_EQ(s.swapped_in_pages.value, c.in.value) << c.what;
        if (c.out.is_known)
            EXPECT_EQ(s.swapped_out_pages.value, c.out.value) << c.what;
    }
}

// swapon's list of /proc/swaps (its raw form writes a space as \x20) and
// psutil's swap_memory(), whose sin and sout are the pages of /proc/vmstat
// times 4096, whatever the page size.
const char SWAP_PEERS[] = "swapon --show=NAME,TYPE,SIZE,USED,PRIO --bytes --raw --noheadings 2>/dev/null; echo psutil; "
                          "/usr/bin/python3 -c 'import psutil; s = psutil.swap_memory(); "
                          "print(\"total\", s.total, \"used\", s.used, \"sin\", s.sin, \"sout\", s.sout)'";

// Checks the tools that SWAP_PEERS calls. That command discards swapon's error output, so a
// missing swapon would otherwise look like a machine without swap.
std::string missing_swap_peer() {
    return missing_peer({{"swapon --show", "swapon (Debian's mount) is not installed"},
                         {"/usr/bin/python3 -c 'import psutil'", "python3-psutil is not installed"}});
}

// Reads swapon's raw list, five words to an area. This works because spaces in a name arrive as
// \x20, which keeps the name a single word until it is decoded below.
std::vector<swap_area> swapon_areas(const std::string& text) {
    std::vector<swap_area> out;
    std::istringstream in(text);
    for (swap_area a; in >> a.name >> a.kind >> a.size >> a.used >> a.priority;) {
        std::string name;
        for (size_t i = 0; i < a.name.size(); i++)
            if (a.name.compare(i, 2, "\\x") == 0 && i + 3 < a.name.size()) {
                // The two characters after \x are a hexadecimal byte: 20 becomes a space. Adding 3
                // here and 1 in the loop header steps over all four characters.
                name += static_cast<char>(std::stoi(a.name.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                name += a.name[i];
            }
        a.name = name;
        out.push_back(a);
    }
    return out;
}

// One line of text for each area, so that a list read on a Machine can come back as a string and
// be compared here.
std::string swap_figures(const tl_swap_info& s) {
    std::ostringstream out;
    for (const swap_area& a : areas(s))
        out << a.name << "\t" << a.kind << "\t" << a.size << "\t" << a.used << "\t" << a.priority << "\n";
    return out.str();
}

// Each area as swapon lists it, and psutil's total, used and traffic
// (read between the library's two readings).
void expect_swap_peers(const tl_swap_info& before, const std::string& peers, const tl_swap_info& after,
                       long long slack, const std::string& where) {
    // The marker line separates swapon's areas from psutil's figures. It is needed even when
    // swapon prints nothing.
    size_t split = peers.find("psutil\n");
    ASSERT_NE(split, std::string::npos) << where << ": " << peers;
    std::vector<swap_area> listed = swapon_areas(peers.substr(0, split)), ours = areas(before);
    // Stops before the loop below indexes both lists in step; areas are matched by position, so
    // both must keep the same order.
    ASSERT_EQ(listed.size(), ours.size()) << where << "\n" << peers;
    for (size_t i = 0; i < ours.size(); i++) {
        EXPECT_EQ(listed[i].name, ours[i].name) << where;
        EXPECT_EQ(listed[i].kind, ours[i].kind) << where;
        EXPECT_EQ(listed[i].size, ours[i].size) << where;
        EXPECT_EQ(listed[i].priority, ours[i].priority) << where;
        // Use can change between the readings and gets the slack; name, kind, size and priority
        // must be equal.
        EXPECT_NEAR(listed[i].used, ours[i].used, slack) << where;
    }
    // Skips the seven characters of the marker, newline included, and reads the name and figure
    // pairs that psutil printed on one line.
    auto psutil = figures(peers.substr(split + 7));
    EXPECT_EQ(psutil["total"], before.total_bytes) << where;
    EXPECT_NEAR(psutil["used"], before.used_bytes, slack) << where;
    ASSERT_TRUE(before.swapped_in_pages.is_known && after.swapped_out_pages.is_known) << where;
    // The counters grow from boot on, so the earlier reading is the lower bound and the later one
    // the upper, without slack. 123456 pages are 505675776 bytes.
    EXPECT_GE(psutil["sin"], static_cast<long long>(before.swapped_in_pages.value * 4096)) << where;
    EXPECT_LE(psutil["sin"], static_cast<long long>(after.swapped_in_pages.value * 4096)) << where;
    EXPECT_GE(psutil["sout"], static_cast<long long>(before.swapped_out_pages.value * 4096)) << where;
    EXPECT_LE(psutil["sout"], static_cast<long long>(after.swapped_out_pages.value * 4096)) << where;
}

TEST(Swap, AgreesWithSwaponAndPsutilOnAServer) {
    std::string missing = missing_swap_peer();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    Machine m;
    // psutil reads the swap total and use from this file, so the swap comparison needs it beside
    // /proc/swaps and /proc/vmstat.
    m.files["/proc/meminfo"] = SERVER_MEMINFO;
    m.files["/proc/swaps"] = SERVER_SWAPS;
    m.files["/proc/vmstat"] = SERVER_VMSTAT;
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return command_output(SWAP_PEERS); });
    char buf[4096];
    tl_swap_info s;
    tl_lines r;
    // One record is filled from two texts, with the reader set up again for the second. The checks
    // below need the areas from the first parse still in place after the other.
    tl_lines_from_text(&r, SERVER_SWAPS, buf, sizeof buf);
    tl_parse_swaps(&r, &s);
    tl_lines_from_text(&r, SERVER_VMSTAT, buf, sizeof buf);
    tl_parse_vmstat_swap(&r, &s);
    ASSERT_EQ(s.device_count, 3);
    // With the same record as both readings and no slack, the peers must match exactly, traffic
    // included.
    expect_swap_peers(s, out, s, 0, "the server");
    // The probe reads the same on the machine.
    RUN_ON_MACHINE_OR_SKIP(probed, m, [] {
        tl_swap_info t;
        tl_impl_swap(&t);
        return swap_figures(t) + std::to_string(t.swapped_in_pages.value) + " " +
               std::to_string(t.swapped_out_pages.value);
    });
    // Compares the areas and both counts as one string; swap_figures() ends its last line with a
    // newline, so the counts start a fresh one.
    EXPECT_EQ(probed, swap_figures(s) + "123456 654321");
}

TEST(Swap, ThisMachineAgreesWithSwaponAndPsutil) {
    std::string missing = missing_swap_peer();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    tl_swap_info before, after;
    tl_impl_swap(&before);
    std::string peers = command_output(SWAP_PEERS);
    tl_impl_swap(&after);
    // The 64 MiB of slack applies to used space; the list of areas and the total must hold still
    // while the test runs.
    expect_swap_peers(before, peers, after, 64LL << 20, "this machine");
}

} // namespace
