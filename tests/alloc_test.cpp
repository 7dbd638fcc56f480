// Allocation failure on demand, through malloc, realloc and the C library
// calls that allocate for the library (opendir, getifaddrs, getaddrinfo_a),
// wrapped at link time in this test binary.
#include <dirent.h>
#include <errno.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "exports.h"
#include "json_check.h"
#include "machine.h"

#include <gtest/gtest.h>

#include "json.h"
#include "readers.h"
#include "records.h"
#include "sources.h"
#include "teralune.h"

namespace {
// Allocations counted from the arming; the one numbered fail_at and, when
// sticky, all later ones fail.
thread_local long fail_at = -1;
thread_local long counted = 0;
thread_local bool is_sticky = false;

bool should_fail() {
    if (fail_at < 0)
        return false;
    long n = counted++;
    return n == fail_at || (is_sticky && n > fail_at);
}

void arm(long nth, bool sticky) {
    counted = 0;
    is_sticky = sticky;
    fail_at = nth;
}

void disarm() { fail_at = -1; }
} // namespace

extern "C" void* __real_malloc(size_t n);
extern "C" void* __real_realloc(void* p, size_t n);
extern "C" void* __wrap_malloc(size_t n) { return should_fail() ? nullptr : __real_malloc(n); }
extern "C" void* __wrap_realloc(void* p, size_t n) { return should_fail() ? nullptr : __real_realloc(p, n); }

extern "C" DIR* __real_opendir(const char* path);
extern "C" DIR* __wrap_opendir(const char* path) {
    if (!should_fail())
        return __real_opendir(path);
    errno = ENOMEM;
    return nullptr;
}
extern "C" int __real_getifaddrs(struct ifaddrs** list);
extern "C" int __wrap_getifaddrs(struct ifaddrs** list) {
    if (!should_fail())
        return __real_getifaddrs(list);
    errno = ENOMEM;
    return -1;
}
extern "C" int __real_getaddrinfo_a(int mode, struct gaicb* list[], int n, struct sigevent* notify);
extern "C" int __wrap_getaddrinfo_a(int mode, struct gaicb* list[], int n, struct sigevent* notify) {
    return should_fail() ? EAI_MEMORY : __real_getaddrinfo_a(mode, list, n, notify);
}

namespace {

TEST(AllocationFailure, FirstBlock) {
    tl_json j{};
    arm(0, false);
    tl_json_init(&j);
    disarm();
    EXPECT_EQ(j.data, nullptr);
    tl_json_raw(&j, "ignored");
    EXPECT_EQ(tl_json_get(&j), nullptr);

    // A thread's first document takes the block.
    const char* doc = "unset";
    const char* second = nullptr;
    std::thread([&] {
        arm(0, false);
        doc = teralune_resolution();
        disarm();
        second = teralune_resolution();
    }).join();
    EXPECT_EQ(doc, nullptr);
    EXPECT_NE(second, nullptr);
}

TEST(AllocationFailure, GetSaysOutOfMemoryAndKeepsTheThreadsDocument) {
    std::string faults;
    std::thread([&] {
        char buffer[4096] = "#";
        // No block for the thread: nothing to hold an error either.
        arm(0, false);
        size_t n = teralune_get("kernel", buffer, sizeof buffer);
        disarm();
        if (n != SIZE_MAX || buffer[0] != '\0' || teralune_last_error()[0] != '\0')
            faults += "a thread without a block: " + std::to_string(n) + "\n";
        // No block for the document beside the one a module export handed out.
        const char* os = teralune_os();
        std::string copy = os ? os : "";
        buffer[0] = '#';
        arm(0, true);
        n = teralune_get("kernel", buffer, sizeof buffer);
        disarm();
        if (n != SIZE_MAX || buffer[0] != '\0' || std::string(teralune_last_error()) != "out of memory")
            faults += "no second block: " + std::to_string(n) + " " + teralune_last_error() + "\n";
        if (copy.empty() || copy != os)
            faults += "the thread's document changed\n";
        if (teralune_get("kernel", buffer, sizeof buffer) >= sizeof buffer)
            faults += "no document once memory is back\n";
    }).join();
    EXPECT_EQ(faults, "");
}

TEST(AllocationFailure, GrowthDropsACharacterAndDamagesTheDocument) {
    tl_json j{};
    tl_json_init(&j);
    std::string filler(65534, 'a');
    tl_json_raw(&j, filler.c_str());
    arm(0, false);
    tl_json_raw(&j, "b");
    disarm();
    EXPECT_EQ(j.len, 65534u);
    EXPECT_EQ(j.capacity, 65536u);
    EXPECT_EQ(std::string(j.data, j.len), filler);
    EXPECT_EQ(tl_json_get(&j), nullptr);
    // The next append tries again and succeeds, but the text lacks a character.
    tl_json_raw(&j, "c");
    EXPECT_EQ(j.capacity, 131072u);
    EXPECT_EQ(std::string(j.data, j.len), filler + "c");
    EXPECT_EQ(tl_json_get(&j), nullptr);
    // A reset starts a sound document again.
    tl_json_reset(&j);
    tl_json_raw(&j, "x");
    EXPECT_STREQ(tl_json_get(&j), "x");
    tl_json_free(&j);
}

TEST(AllocationFailure, WholeFileRead) {
    char path[] = "/tmp/teralune-alloc-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "hello", 5), 5);
    close(fd);
    // The sized read's block fails: the chunked read takes over.
    arm(0, false);
    char* text = tl_read_file(path, nullptr);
    disarm();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    free(text);
    // Every block fails: nothing is read, nothing leaks.
    arm(0, true);
    text = tl_read_file(path, nullptr);
    disarm();
    EXPECT_EQ(text, nullptr);
    // The chunked read of a /proc file fails at its first doubling.
    arm(1, false);
    text = tl_read_file("/proc/self/status", nullptr);
    disarm();
    EXPECT_EQ(text, nullptr);
    char field[16] = "untouched";
    arm(0, true);
    EXPECT_EQ(kv_from_file(path, "hello", field, sizeof field), 0);
    disarm();
    EXPECT_STREQ(field, "untouched");
    unlink(path);
}

// Fails each allocation of an export in turn (alone, and with every later
// one): the export returns null or a complete document with the members it
// has when nothing fails.
TEST(AllocationFailure, EveryExportGivesACompleteDocumentOrNull) {
    Machine m;
    m.private_network = true;
    m.covers = {"/etc"};
    m.files["/etc/hosts"] = std::string("127.0.0.1 ") + TERALUNE_GEOIP_HOST + "\n";
    m.files["/etc/nsswitch.conf"] = "hosts: files\n";
    m.files["/etc/os-release"] = "ID=fixture\nNAME=Fixture\n";
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        std::string faults;
        for (const Export& e : EVERY_EXPORT) {
            const char* reference = e.call();
            std::vector<std::string> keys = json_keys(reference, e.key);
            std::vector<std::string> top = json_keys(reference);
            for (bool sticky : {false, true}) {
                for (long n = 0;; n++) {
                    arm(n, sticky);
                    const char* doc = e.call();
                    bool was_reached = counted > n;
                    disarm();
                    if (doc && (!json_error(doc).empty() || json_keys(doc) != top ||
                                json_keys(doc, e.key) != keys))
                        faults += std::string(e.key) + " at " + std::to_string(n) + ": " + doc + "\n";
                    if (!was_reached)
                        break;
                }
            }
        }
        return faults;
    });
    EXPECT_EQ(out, "");
}

} // namespace
