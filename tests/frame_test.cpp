/*
 * Checks the library's exported calls from the outside: the texts they return, the error text, and
 * teralune_get, which writes a document into the caller's buffer. A returned document belongs to
 * the calling thread and lasts until that thread calls again, so a text that must outlive the next
 * call or its thread is copied into a std::string. resolution_here() and FONT supply reference
 * texts, and get() wraps teralune_get in a growing buffer. Worker threads only record faults; the
 * main thread asserts on them after the join.
 */
#include <malloc.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build.h"
#include "exports.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"

namespace {

// mallinfo2 says nothing of blocks from a sanitizer's own allocator. One heap test then skips
// itself, the other drops only its heap comparison.
constexpr bool HEAP_IS_MEASURABLE = !IS_SANITIZED;

// The displays of this machine, as the main thread first read them: they
// stay the same while the tests run.
const std::string& resolution_here() {
    // A local static is initialised once, even when several threads arrive together. The thread
    // that does it calls teralune_resolution() and so replaces its own document, which matters to
    // a test still holding a returned pointer.
    static const std::string text = teralune_resolution();
    return text;
}
#define RESOLUTION resolution_here().c_str()
const char FONT[] = "{\"terminal_font\":{\"name\":\"unknown\",\"size\":\"unknown\"}}";

TEST(Frame, VersionAndEmptyErrorSlot) {
    EXPECT_STREQ(teralune_version(), TERALUNE_EXPECTED_VERSION);
    // Starts non-empty, so the check below passes only if the new thread really read an empty
    // error slot.
    std::string first_error = "unset";
    std::thread([&] { first_error = teralune_last_error(); }).join();
    EXPECT_EQ(first_error, "");
    // On two const char* EXPECT_EQ compares addresses, not texts: repeated calls must return the
    // same pointer.
    EXPECT_EQ(teralune_version(), teralune_version());
}

TEST(Frame, EnvelopeOfAnObjectModule) {
    EXPECT_EQ(json_error(RESOLUTION), "");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(RESOLUTION).rfind("{\"resolution\":{\"width\":", 0), 0u) << RESOLUTION;
    EXPECT_STREQ(teralune_resolution(), RESOLUTION);
    EXPECT_STREQ(teralune_terminal_font(), FONT);
    EXPECT_STREQ(teralune_last_error(), "");
}

TEST(Frame, TextStaysUntilTheSameThreadCallsAgain) {
    const char* mine = teralune_terminal_font();
    std::string other;
    // The copy is made inside the thread, because its document goes away when it ends. The pointer
    // held in mine must not notice the call.
    std::thread([&] { other = teralune_resolution(); }).join();
    EXPECT_STREQ(mine, FONT);
    EXPECT_EQ(other, RESOLUTION);
    const char* next = teralune_resolution();
    EXPECT_STREQ(next, RESOLUTION);
}

TEST(Frame, ManyThreadsGetTheirOwnDocuments) {
    std::string os = teralune_os();
    ASSERT_EQ(json_error(os), "");
    constexpr int THREADS = 64;
    std::vector<std::thread> threads;
    // One counter per thread, written by that thread alone, so no lock is needed.
    std::vector<int> bad(THREADS, 0);
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; i++) {
                const char* a = teralune_resolution();
                // Compare before the next call: fetching b reuses this thread's document and a
                // would no longer hold the resolution.
                if (strcmp(a, RESOLUTION) != 0)
                    bad[t]++;
                const char* b = (i % 2) ? teralune_terminal_font() : teralune_os();
                if (strcmp(b, (i % 2) ? FONT : os.c_str()) != 0)
                    bad[t]++;
                if (teralune_last_error()[0] != '\0')
                    bad[t]++;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < THREADS; t++)
        EXPECT_EQ(bad[t], 0) << "thread " << t;
}

// Bytes in use, whether malloc took them from its heap (uordblks) or mapped them separately
// (hblkhd); a large block may appear only in the second.
size_t heap_in_use() {
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

TEST(Frame, EndedThreadsGiveTheirDocumentBack) {
    if (!HEAP_IS_MEASURABLE)
        GTEST_SKIP() << "not in this build: the sanitizer's allocator is not measured by mallinfo2";
    // Warm up the allocator and the thread machinery first.
    std::thread([] { teralune_resolution(); }).join();
    size_t before = heap_in_use();
    // Joining inside the loop keeps one thread alive at a time, so the blocks could pile up only
    // by not being released. The margin of 1 MiB equals 16 blocks of 64 KiB, so one leak in 625
    // threads is enough to fail.
    for (int i = 0; i < 10000; i++) {
        pthread_t t;
        ASSERT_EQ(pthread_create(&t, nullptr, [](void*) -> void* { return (void*)teralune_resolution(); }, nullptr), 0);
        ASSERT_EQ(pthread_join(t, nullptr), 0);
    }
    size_t after = heap_in_use();
    // Without the release this would be 10,000 blocks of 64 KiB.
    EXPECT_LT(after, before + (1u << 20)) << before << " -> " << after;
}

// ---- teralune_get: a document by name into the caller's buffer ----------

// The document teralune_get gives for a name, in a buffer grown as its
// return says (a changing document may grow again between two calls); "!"
// and the error text when it refuses.
std::string get(const char* module) {
    std::string text(16, '\0');
    size_t n;
    // The return is the text's length without the NUL, so n >= size means it did not fit. For
    // FONT, 16 bytes give 53, and the second call with 54 succeeds. SIZE_MAX has to be excluded,
    // or n + 1 would wrap to 0.
    while ((n = teralune_get(module, text.data(), text.size())) >= text.size() && n != SIZE_MAX) {
        if (text[0] != '\0')
            return "!a buffer too small holds more than a NUL";
        text.assign(n + 1, '\0');
    }
    if (n == SIZE_MAX)
        return std::string("!") + teralune_last_error();
    // Cuts at the first NUL, so that a returned length that disagrees with the text written shows
    // up.
    text.resize(strlen(text.c_str()));
    return text.size() == n ? text : "!the length returned is not the text's";
}

// The modules whose text may change from one call to the next: counters,
// samples and what the machine's activity moves.
const std::set<std::string> CHANGING = {"uptime", "boot_time", "cpu", "cpu_temp", "memory", "swap",
                                        "battery", "disk", "process_count", "load_average", "cpu_times",
                                        "network_io", "disk_io", "pressure", "cgroup"};

TEST(Frame, GetGivesEachModulesOwnDocument) {
    // A child with the public address lookup off, which then answers at once.
    std::string faults = run_in_child([] {
        setenv("TERALUNE_GEOIP_HOST", "", 1);
        std::string out;
        for (const Export& e : EVERY_MODULE) {
            // The export is read on both sides of get(), so a value that changes once in between
            // still matches one of the two. Modules in CHANGING are checked only for valid JSON
            // under their own key.
            std::string before = e.call();
            std::string got = get(e.key);
            std::string after = e.call();
            if (CHANGING.count(e.key)) {
                if (json_error(got) != "" || json_keys(got) != std::vector<std::string>{e.key})
                    out += std::string(e.key) + ": not a whole document: " + got + "\n";
            } else if (got != before && got != after) {
                out += std::string(e.key) + ": " + got + " is not " + before + "\n";
            }
        }
        std::string all = get("all");
        // The whole report has one top-level key more than there are modules.
        if (json_error(all) != "" || json_keys(all).size() != std::size(EVERY_MODULE) + 1)
            out += "all: " + all.substr(0, 80) + "\n";
        return out;
    });
    EXPECT_EQ(faults, "");
    EXPECT_EQ(get("terminal_font"), FONT);
    EXPECT_EQ(get("kernel"), teralune_kernel());
    // The metrics text has the same series as the export's.
    auto series = [](const std::string& text) {
        // Keeps what stands before the first '{' or blank of a sample line and skips '#' lines.
        // Values are dropped, since they may move between the two reads.
        std::set<std::string> names;
        for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
            if (text[at] != '#')
                names.insert(text.substr(at, text.find_first_of("{ ", at) - at));
        return names;
    };
    std::string metrics = get("metrics");
    EXPECT_FALSE(series(metrics).empty()) << metrics;
    EXPECT_EQ(series(metrics), series(teralune_metrics()));
    EXPECT_STREQ(teralune_last_error(), "");
}

TEST(Frame, GetWritesOnlyANulIntoABufferTooSmall) {
    const size_t n = strlen(FONT);
    EXPECT_EQ(teralune_get("terminal_font", nullptr, 0), n);
    EXPECT_EQ(teralune_get("terminal_font", nullptr, 100), n) << "a NULL buffer has no room";
    // size: what it holds afterwards ('#' is a byte left as it was).
    const struct {
        size_t size;
        std::string holds;
    } cases[] = {
        {0, "#"},
        {1, std::string(1, '\0')},
        {n, std::string(1, '\0') + "#"},
        {n + 1, std::string(FONT) + '\0'},
    };
    for (const auto& c : cases) {
        // Two bytes longer than the text: the largest case fills n + 1 with text and NUL, and at
        // least one '#' remains to show a write past the end.
        std::vector<char> buffer(n + 2, '#');
        EXPECT_EQ(teralune_get("terminal_font", buffer.data(), c.size), n) << c.size;
        EXPECT_EQ(std::string(buffer.data(), c.holds.size()), c.holds) << c.size;
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<long>(c.holds.size()), buffer.end(),
                                [](char b) { return b == '#'; }))
            << "written past what it holds, size " << c.size;
    }
}

TEST(Frame, GetRefusesANameThatIsNoModule) {
    // Longer than the error text quotes: 160 of the 400 bytes are expected back.
    const std::string long_name(400, 'x');
    // name, then the error text's name
    const std::pair<const char*, std::string> cases[] = {
        {"nope", "nope"}, {"", ""}, {"OS", "OS"}, {"os ", "os "}, {"version", "version"},
        {"logo", "logo"}, {"memory,os", "memory,os"}, {nullptr, ""}, {long_name.c_str(), long_name.substr(0, 160)},
        // The error text is cut before a character, never inside it.
        {"\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9"},
    };
    for (const auto& [name, shown] : cases) {
        char buffer[8] = "#######";
        EXPECT_EQ(teralune_get(name, buffer, sizeof buffer), SIZE_MAX) << shown;
        EXPECT_EQ(buffer[0], '\0');
        EXPECT_EQ(teralune_last_error(), "unknown module: " + shown);
    }
    // 159 bytes and a two-byte character make 161. A cut at 160 would split the character, so the
    // quoted name ends at 159.
    std::string cut(159, 'x');
    cut += "\xc3\xa9";
    teralune_get(cut.c_str(), nullptr, 0);
    EXPECT_EQ(teralune_last_error(), "unknown module: " + std::string(159, 'x'));
    // The next good call empties the error.
    EXPECT_EQ(get("terminal_font"), FONT);
    EXPECT_STREQ(teralune_last_error(), "");
}

TEST(Frame, ModulesListsEveryModuleInReportOrder) {
    std::string expected;
    for (const Export& e : EVERY_MODULE)
        expected += (expected.empty() ? "" : ",") + std::string(e.key);
    EXPECT_EQ(teralune_modules(), expected);
    EXPECT_EQ(teralune_modules(), teralune_modules());
}

TEST(Frame, GetLeavesTheThreadsDocumentAndHeapAsTheyWere) {
    std::thread([] { get("resolution"); }).join();
    const char* mine = teralune_terminal_font();
    size_t before = heap_in_use();
    // mine is not copied: get() must leave this thread's document alone while it fetches others.
    for (int i = 0; i < 1000; i++)
        get(i % 2 ? "resolution" : "os");
    size_t after = heap_in_use();
    EXPECT_STREQ(mine, FONT);
    EXPECT_STREQ(teralune_terminal_font(), mine) << "the thread's document block moved";
    // 64 KiB over 1000 calls leaves about 65 bytes a call, so even a small leak per call fails.
    if (HEAP_IS_MEASURABLE)
        EXPECT_LT(after, before + (64u << 10)) << before << " -> " << after;
}

TEST(Frame, GetFromManyThreadsBesideTheirOwnDocuments) {
    // Read here, before the threads call, so that none of them does.
    const std::string os = teralune_os(), resolution = RESOLUTION;
    constexpr int THREADS = 32;
    std::vector<std::thread> threads;
    std::vector<std::string> faults(THREADS);
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100 && faults[t].empty(); i++) {
                // With i + t, neighbouring threads hold different documents in the same round. own
                // stays a pointer and copy is its earlier text, so a difference after get() means
                // the document was overwritten.
                const char* own = (i + t) % 2 ? teralune_terminal_font() : teralune_resolution();
                std::string copy = own;
                std::string got = get((i % 3) == 0 ? "os" : (i % 3) == 1 ? "resolution" : "terminal_font");
                if (got != ((i % 3) == 0 ? os : (i % 3) == 1 ? resolution : std::string(FONT)))
                    faults[t] = "teralune_get gave " + got;
                else if (copy != own)
                    faults[t] = "teralune_get changed the thread's document: " + copy + " -> " + own;
                std::this_thread::yield();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < THREADS; t++)
        EXPECT_EQ(faults[t], "") << "thread " << t;
}

} // namespace
