// The lists of processors (/sys/devices/system/cpu/online, a cgroup's
// cpuset): the numbers a list names and their count agree, every number is
// one a kernel can give, and no text makes the walk slow.
#include "fuzz.h"
#include "cpu/cpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    std::vector<int> cpus(1 << 16);
    int n = tl_parse_cpu_list(text.c_str(), cpus.data(), static_cast<int>(cpus.size()));
    std::vector<bool> seen(TL_MAX_CPUS);
    long long distinct = 0;
    for (int i = 0; i < n; i++) {
        if (cpus[i] < 0 || cpus[i] >= TL_MAX_CPUS) {
            fprintf(stderr, "processor %d out of range\n", cpus[i]);
            abort();
        }
        distinct += !seen[static_cast<size_t>(cpus[i])];
        seen[static_cast<size_t>(cpus[i])] = true;
    }
    long long count = tl_count_cpu_list(text.c_str());
    long long expected = distinct ? distinct : -1;
    if (n < static_cast<int>(cpus.size()) && count != expected) {
        fprintf(stderr, "count %lld, the list names %lld\n", count, expected);
        abort();
    }
    if (count > TL_MAX_CPUS)
        abort();
    return 0;
}
