// The lines of /proc/self/cgroup and the texts of a group's cpu.max, taken
// as the cgroup document takes them: each line split in place, its path
// and the quota written, and each path's place below the previous one
// taken as a mount's root.
#include <string.h>

#include "container/container.h"
#include "fuzz.h"

namespace {

// What a mount's root leaves of a path: a part of it, "" or "/" and names,
// none of them "..", so that nothing outside the mount is named.
bool is_inside(const char* below, const char* path) {
    if (below < path || below > path + strlen(path))
        return false;
    if (below[0] && below[0] != '/')
        return false;
    for (const char* at = below; (at = strstr(at, "/..")); at++)
        if (at[3] == '/' || at[3] == '\0')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    tl_cgroup_info g;
    tl_preset_cgroup(&g);
    g.cpu_quota = tl_parse_cpu_max(text.c_str());
    std::string root = "/";
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        tl_cgroup_entry e;
        if (tl_parse_cgroup_line(line.data(), &e)) {
            tl_copy(g.path, sizeof g.path, e.path);
            g.version = e.is_unified ? 2 : 1;
            const char* below = tl_cgroup_below(root.c_str(), e.path);
            if (below && !is_inside(below, e.path))
                abort();
            root = e.path;
        }
        at = end + 1;
    }
    expect_module_document("cgroup", cgroup_layout, &g);
    return 0;
}
