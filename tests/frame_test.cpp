/*
 * Checks what the exports have in common: a constant version, an error text that starts empty in a
 * new thread, and a returned text that other threads do not disturb. Threads compare what they get
 * with texts recorded beforehand. The last test measures the heap to see that threads give their
 * memory back when they end.
 */
#include <malloc.h>
#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build.h"
#include "json_check.h"
#include "teralune.h"

namespace {

constexpr bool HEAP_IS_MEASURABLE = !IS_SANITIZED;

// The displays of this machine, as the main thread first read them: they
// stay the same while the tests run.
const std::string& resolution_here() {
    // The text is copied, because a later call in the same thread may overwrite what the pointer
    // shows. C++ initialises a local static once even if several threads arrive together.
    static const std::string text = teralune_resolution();
    return text;
}
#define RESOLUTION resolution_here().c_str()
const char FONT[] = "{\"terminal_font\":{\"name\":\"unknown\",\"size\":\"unknown\"}}";

TEST(Frame, VersionAndEmptyErrorSlot) {
    EXPECT_STREQ(teralune_version(), TERALUNE_EXPECTED_VERSION);
    std::string first_error = "unset";
    // A new thread has made no call yet. The start value "unset" shows that the lambda really ran.
    std::thread([&] { first_error = teralune_last_error(); }).join();
    EXPECT_EQ(first_error, "");
    // This compares the pointers, not the texts: both calls must return the same address.
    EXPECT_EQ(teralune_version(), teralune_version());
}

TEST(Frame, EnvelopeOfAnObjectModule) {
    EXPECT_EQ(json_error(RESOLUTION), "");
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(std::string(RESOLUTION).rfind("{\"resolution\":{\"width\":", 0), 0u) << RESOLUTION;
    EXPECT_STREQ(teralune_resolution(), RESOLUTION);
    EXPECT_STREQ(teralune_terminal_font(), FONT);
    EXPECT_STREQ(teralune_last_error(), "");
}

TEST(Frame, TextStaysUntilTheSameThreadCallsAgain) {
    // The pointer is kept without a copy, so the check after the other thread's call sees any
    // overwriting.
    const char* mine = teralune_terminal_font();
    std::string other;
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
    std::vector<int> bad(THREADS, 0);
    // Each thread counts in its own element of a vector that no longer grows, so no lock is
    // needed. The main thread reads the counts after joining.
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; i++) {
                // The first text is compared before the next call, which may overwrite it.
                const char* a = teralune_resolution();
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

size_t heap_in_use() {
    // Large blocks may be mapped outside the arenas, so both numbers are needed.
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

TEST(Frame, EndedThreadsGiveTheirDocumentBack) {
    if (!HEAP_IS_MEASURABLE)
        GTEST_SKIP() << "not in this build: the sanitizer's allocator is not measured by mallinfo2";
    // Warm up the allocator and the thread machinery first.
    std::thread([] { teralune_resolution(); }).join();
    size_t before = heap_in_use();
    for (int i = 0; i < 10000; i++) {
        pthread_t t;
        ASSERT_EQ(pthread_create(&t, nullptr, [](void*) -> void* { return (void*)teralune_resolution(); }, nullptr), 0);
        ASSERT_EQ(pthread_join(t, nullptr), 0);
    }
    // The bound of 1 MiB equals 16 such blocks, which leaves room for the allocator's own
    // variation.
    size_t after = heap_in_use();
    // Without the release this would be 10,000 blocks of 64 KiB.
    EXPECT_LT(after, before + (1u << 20)) << before << " -> " << after;
}

} // namespace
