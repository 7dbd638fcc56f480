// Allocation failure on demand, through malloc, realloc and the C library
// calls that allocate for the library (opendir, getifaddrs, getaddrinfo_a),
// wrapped at link time in this test binary; and the heap's peak during a
// call, from the same wrappers.
#include <dirent.h>
#include <errno.h>
#include <ifaddrs.h>
#include <malloc.h>
#include <netdb.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "document.h"
#include "exports.h"
#include "json_check.h"
#include "machine.h"

#include <gtest/gtest.h>

#include "json.h"
#include "readers.h"
#include "records.h"
#include "sources.h"
#include "teralune.h"
#include "counters.h"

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

namespace {
// The bytes of the heap blocks the library's own calls hold (their usable
// sizes, as the allocator reports them), and the most they held since
// reset_peak. A realloc may hold the old and the new block at once while
// it copies: both count until it returns.
std::atomic<long long> heap_live{0}, heap_peak{0};

void note_heap(long long bytes) {
    long long peak = heap_peak.load();
    while (bytes > peak && !heap_peak.compare_exchange_weak(peak, bytes)) {
    }
}

long long usable(void* p) {
    return p ? static_cast<long long>(malloc_usable_size(p)) : 0;
}

void reset_peak() { heap_peak = heap_live.load(); }
} // namespace

extern "C" void* __real_malloc(size_t n);
extern "C" void* __real_calloc(size_t count, size_t n);
extern "C" void* __real_realloc(void* p, size_t n);
extern "C" void __real_free(void* p);
extern "C" void* __wrap_malloc(size_t n) {
    void* p = should_fail() ? nullptr : __real_malloc(n);
    note_heap(heap_live += usable(p));
    return p;
}
// Counted, never failed: the failure tests fail malloc and realloc only.
extern "C" void* __wrap_calloc(size_t count, size_t n) {
    void* p = __real_calloc(count, n);
    note_heap(heap_live += usable(p));
    return p;
}
extern "C" void* __wrap_realloc(void* p, size_t n) {
    long long old = usable(p);
    note_heap(heap_live.load() + static_cast<long long>(n));
    void* q = should_fail() ? nullptr : __real_realloc(p, n);
    if (q || n == 0)
        note_heap(heap_live += usable(q) - old);
    return q;
}
extern "C" void __wrap_free(void* p) {
    heap_live -= usable(p);
    __real_free(p);
}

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

// Counter sources of 16 MiB, of entries as long as the lists' writers can
// make them (the widest figures, names of bytes that JSON escapes): each
// list stops at its cap, so that the document stays within 8 MiB and the
// call's heap within 64 MiB more than before it, whatever the sources' size.
std::string repeat_to(const std::string& head, const std::string& line, size_t size) {
    std::string text = head;
    text.reserve(size + line.size());
    while (text.size() < size)
        text += line;
    return text;
}

constexpr size_t HUGE_SOURCE = 16 << 20;
constexpr long long DOCUMENT_BOUND = 8 << 20, HEAP_BOUND = 64 << 20;

std::string huge_stat() {
    std::string figures;
    for (int i = 0; i < 10; i++)
        figures += " 92233720368547758";
    return repeat_to("cpu " + figures + "\n", "cpu99999999" + figures + "\n", HUGE_SOURCE) +
           "\nctxt 18446744073709551615\n";
}

std::string huge_diskstats() {
    std::string figures;
    for (int i = 0; i < 17; i++)
        figures += " 18446744073709551615";
    return repeat_to("", "4294967295 4294967295 " + std::string(31, '\x01') + figures + "\n", HUGE_SOURCE);
}

std::string huge_net_dev() {
    std::string figures;
    for (int i = 0; i < 16; i++)
        figures += " 18446744073709551615";
    return repeat_to("Inter-|\n face |\n", std::string(200, '\x01') + ":" + figures + "\n", HUGE_SOURCE);
}

// The document's size and the heap's growth during the call, in bytes.
struct call_measure {
    long long document;
    long long heap;
    int entries; // of the list: the members named first of its entry
};

call_measure measure_call(const std::function<const char*()>& call, const char* entry_start) {
    reset_peak();
    long long before = heap_live.load();
    const char* doc = call();
    long long heap = heap_peak.load() - before;
    std::string text = doc ? doc : "";
    int entries = 0;
    for (size_t at = 0; (at = text.find(entry_start, at)) != std::string::npos; at++)
        entries++;
    EXPECT_EQ(json_error(text), "") << text.substr(0, 300);
    return {static_cast<long long>(text.size()), heap, entries};
}

TEST(HugeLists, EachListStopsAtItsCapWithinTheBounds) {
    Machine m;
    m.private_network = true;
    m.covers = {"/etc", "/sys/class/block"};
    m.files["/etc/hosts"] = std::string("127.0.0.1 ") + TERALUNE_GEOIP_HOST + "\n";
    m.files["/etc/nsswitch.conf"] = "hosts: files\n";
    m.files["/proc/stat"] = huge_stat();
    m.files["/proc/diskstats"] = huge_diskstats();
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        // The thread's first document is made before the measures.
        teralune_kernel();
        std::string lines;
        const struct {
            const char* what;
            const char* (*call)(void);
            const char* entry_start;
        } calls[] = {{"cpu_times", teralune_cpu_times, "{\"cpu\":99999999,"},
                     {"disk_io", teralune_disk_io, "{\"name\":"},
                     {"get_all", teralune_get_all, "{\"cpu\":99999999,"}};
        for (const auto& c : calls) {
            call_measure r = measure_call(c.call, c.entry_start);
            lines += std::string(c.what) + " " + std::to_string(r.document) + " " + std::to_string(r.heap) + " " +
                     std::to_string(r.entries) + "\n";
        }
        return lines;
    });
    std::istringstream in(out);
    std::string what;
    long long document, heap;
    int entries, calls = 0;
    while (in >> what >> document >> heap >> entries) {
        calls++;
        EXPECT_LE(document, DOCUMENT_BOUND) << what << ": the document's bytes";
        EXPECT_LE(heap, HEAP_BOUND) << what << ": the heap's growth during the call, bytes";
        EXPECT_GT(heap, 0) << what;
        EXPECT_EQ(entries, what == "disk_io" ? TL_MAX_DISK_IO_DEVICES : TL_MAX_CPUS) << what;
    }
    EXPECT_EQ(calls, 3) << out;
}

// /proc/net/dev is the network namespace's own file, which no fixture lays a
// file over: its parser, through the export's writer.
const std::string* net_dev_text;

TEST(HugeLists, InterfacesStopAtTheirCapWithinTheBounds) {
    std::string text = huge_net_dev();
    net_dev_text = &text;
    call_measure r = measure_call([] {
        if (!start_document())
            return static_cast<const char*>(nullptr);
        tl_json_raw(doc(), "{\"network_io\":");
        tl_network_io_list list;
        write_streamed_value(network_io_layout, &list, &list.sink, [](void* record) {
            char buf[4096];
            tl_lines r;
            tl_lines_from_text(&r, net_dev_text->c_str(), buf, sizeof buf);
            tl_parse_net_dev(&r, &static_cast<tl_network_io_list*>(record)->sink);
        }, OWN_DOCUMENT);
        return end_module("}");
    }, "{\"name\":");
    EXPECT_EQ(r.entries, TL_MAX_NETWORK_IO_INTERFACES);
    EXPECT_LE(r.document, DOCUMENT_BOUND) << "the document's bytes";
    EXPECT_LE(r.heap, HEAP_BOUND) << "the heap's growth during the call, bytes";
}

} // namespace
