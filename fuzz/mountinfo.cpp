// The lines of /proc/self/mountinfo, split in place with their paths
// unescaped, written as the cgroup document's texts.
#include <string.h>

#include "fuzz.h"
#include "mounts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = input_text(data, size);
    tl_cgroup_info g;
    tl_preset_cgroup(&g);
    // The <= also gives the parser an empty input, or the empty piece after a final newline: "a\n"
    // yields "a", then "", and at becomes 3.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        tl_mount_entry m;
        if (tl_parse_mountinfo_line(line.data(), &m)) {
            // size() still gives the original length after the split, and a path is only part of
            // its line.
            if (strlen(m.root) >= line.size() || strlen(m.mount_point) >= line.size())
                abort();
            // Each accepted line overwrites the one before.
            tl_copy(g.path, sizeof g.path, m.mount_point);
            tl_copy(g.cpuset_cpus, sizeof g.cpuset_cpus, m.root);
        }
        at = end + 1;
    }
    expect_module_document("cgroup", cgroup_layout, &g);
    return 0;
}
