// The lines of /proc/self/cgroup and the texts of a group's cpu.max, taken
// as the cgroup document takes them: each line split in place, its path
// and the quota written.
#include <string.h>

#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    tl_cgroup_info g;
    tl_preset_cgroup(&g);
    g.cpu_quota = tl_parse_cpu_max(text.c_str());
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        tl_cgroup_entry e;
        if (tl_parse_cgroup_line(line.data(), &e)) {
            tl_copy(g.path, sizeof g.path, e.path);
            g.version = e.is_unified ? 2 : 1;
        }
        at = end + 1;
    }
    expect_module_document("cgroup", cgroup_layout, &g);
    return 0;
}
