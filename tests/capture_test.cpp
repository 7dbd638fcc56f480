#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json_check.h"
#include "machine.h"
#include "registry.h"
#include "teralune.h"

namespace fs = std::filesystem;

namespace {

// The modification times of a captured tree's files, which the capture
// keeps where a probe reads them (the install traces).
std::vector<std::pair<std::string, struct timespec>> captured_times;

bool is_covered(const Machine& m, const std::string& path) {
    for (const auto& cover : m.covers)
        if (path.compare(0, cover.size(), cover) == 0 && (path.size() == cover.size() || path[cover.size()] == '/'))
            return true;
    return false;
}

// A fixture machine from a tree that the capture script made: everything it
// holds replaces what this machine has at those paths.
Machine replay(const fs::path& root) {
    captured_times.clear();
    Machine m;
    m.covers = {"/proc", "/sys/class", "/sys/devices/virtual", "/sys/devices/system/cpu", "/etc", "/var/lib", "/run"};
    // The other places a capture holds, where this machine has them (sysfs
    // makes no directory).
    for (const char* dir : {"/sys/fs/cgroup", "/sys/firmware", "/sys/kernel/cgroup", "/sys/hypervisor", "/var/log"})
        if (fs::exists(root / (dir + 1)) && fs::is_directory(dir))
            m.covers.push_back(dir);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string path = "/" + fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            m.links[path] = fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            m.dirs.push_back(path);
            // A directory's times where it is the fixture's own (the install
            // traces, such as /lost+found, are this machine's).
            struct stat st;
            if (is_covered(m, path) && stat(it->path().c_str(), &st) == 0)
                captured_times.push_back({path, st.st_mtim});
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            m.files[path] = text.str();
            struct stat st;
            if (stat(it->path().c_str(), &st) == 0)
                captured_times.push_back({path, st.st_mtim});
        }
    }
    return m;
}

// The machine's instant modules of the registry are replayed. The
// session's (shell, de, wm, terminal, terminal_font, locale, user) come
// from the environment and the password database, which a capture leaves
// out.
std::string documents() {
    std::string out;
    for (const auto& m : registry::MODULES)
        if (m.cost == registry::INSTANT && m.scope == registry::MACHINE)
            out += std::string(m.document()) + "\n";
    std::string cpu = teralune_cpu();
    return out + cpu.substr(0, cpu.find(",\"family\"")) + "\n";
}

// How a member may differ between the replayed capture and this machine
// read a moment later: not at all, by having grown (a counter), or freely
// (a gauge: the load, what is used, the pressure's averages, the
// temperature). Its kind (text, number, "unknown") may not change.
enum class change { NONE, GROWN, ANY };

change allowed(const std::string& module, const std::string& key) {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> GAUGES = {
        {"uptime", {"formatted", "last_boot"}},
        {"boot_time", {"formatted"}},
        {"memory", {"used_mb", "percent", "available_mb", "virtual_used_mb", "available_bytes", "used_bytes",
                    "free_bytes", "buffers_bytes", "cached_bytes", "shared_bytes", "slab_bytes", "hugepages_free"}},
        {"swap", {"used_mb", "percent", "used_bytes", "free_bytes"}},
        {"disk", {"used_gb", "percent", "used_bytes", "available_bytes", "percent_available", "inodes_used", "inodes_free"}},
        {"battery", {"percent", "time_remaining_seconds", "state", "power_plugged"}},
        {"cpu_temp", {"celsius"}},
        {"process_count", {"total"}},
        {"load_average", {"one", "five", "fifteen", "running", "total"}},
        {"cpu_times", {"procs_running", "procs_blocked"}},
        {"disk_io", {"in_progress"}},
        {"pressure", {"avg10", "avg60", "avg300"}},
        {"cgroup", {"memory_current_bytes", "pids_current", "memory_usable_bytes", "avg10", "avg60", "avg300"}},
        {"sensors", {"celsius", "rpm", "volts", "watts"}},
    };
    for (const auto& [name, keys] : GAUGES)
        if (name == module && std::find(keys.begin(), keys.end(), key) != keys.end())
            return change::ANY;
    static const std::vector<std::string> COUNTERS = {"cpu_times", "network_io", "disk_io"};
    if (std::find(COUNTERS.begin(), COUNTERS.end(), module) != COUNTERS.end() && key != "cpu" && key != "name" &&
        key != "kind")
        return change::GROWN;
    if (key == "total_us" || (module == "uptime" && key == "total_seconds") ||
        (module == "swap" && (key == "swapped_in_pages" || key == "swapped_out_pages")))
        return change::GROWN;
    return change::NONE;
}

// A compact JSON text as tokens: a string with its quotes, a number, or one
// character of structure.
std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t j = i + 1;
        if (text[i] == '"') {
            while (j < text.size() && text[j] != '"')
                j += text[j] == '\\' ? 2 : 1;
            j++;
        } else if (text[i] == '-' || (text[i] >= '0' && text[i] <= '9')) {
            while (j < text.size() && strchr("0123456789.eE+-", text[j]))
                j++;
        }
        out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// Where the replayed documents (one a line) differ from the live ones
// beyond what each member may: "" when they agree.
std::string differences(const std::string& replayed, const std::string& live) {
    std::istringstream a(replayed), b(live);
    std::string line_a, line_b, out;
    while (std::getline(a, line_a) && std::getline(b, line_b)) {
        std::vector<std::string> ta = tokens(line_a), tb = tokens(line_b);
        std::string module = ta.size() > 1 ? ta[1].substr(1, ta[1].size() - 2) : "";
        if (ta.size() != tb.size()) {
            out += module + ": the documents differ in shape\n  " + line_a + "\n  " + line_b + "\n";
            continue;
        }
        std::string key;
        for (size_t i = 0; i < ta.size(); i++) {
            if (i + 1 < ta.size() && ta[i + 1] == ":")
                key = ta[i].substr(1, ta[i].size() - 2);
            if (ta[i] == tb[i])
                continue;
            bool is_text = ta[i][0] == '"', is_same_kind = is_text == (tb[i][0] == '"') &&
                                                       (ta[i] == "\"unknown\"") == (tb[i] == "\"unknown\"");
            change c = allowed(module, key);
            bool is_fine = is_same_kind && (c == change::ANY ||
                                            (c == change::GROWN && !is_text && strtod(ta[i].c_str(), nullptr) <=
                                                                                    strtod(tb[i].c_str(), nullptr)));
            if (!is_fine)
                out += module + "." + key + ": replayed " + ta[i] + ", live " + tb[i] + "\n";
        }
    }
    if (std::getline(a, line_a) || std::getline(b, line_b))
        out += "not as many documents\n";
    return out;
}

// The capture of this machine, replayed as a fixture, gives the documents
// of every instant module of the machine that this machine gives a moment
// later: the same texts and figures, the counters grown or the same, the
// gauges free to move.
TEST(Capture, AReplayedMachineGivesTheSameDocuments) {
    char dir_template[] = "/tmp/teralune-capture-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    std::string cmd = std::string("sh ") + TERALUNE_SOURCE_DIR + "/scripts/capture-machine " + dir + "/machine >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_TRUE(fs::exists(dir + "/machine.tar.gz"));
    Machine m = replay(dir + "/machine/root");
    m.env["TZ"] = "UTC";
    RUN_ON_MACHINE_OR_SKIP(replayed, m, [] {
        for (const auto& [path, when] : captured_times) {
            struct timespec times[2] = {when, when};
            utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        return documents();
    });
    std::string live = run_in_child([] {
        setenv("TZ", "UTC", 1);
        return documents();
    });
    EXPECT_EQ(differences(replayed, live), "") << replayed << "\n" << live;
    // The comparison sees a difference where one is.
    std::string moved = replayed;
    size_t at = moved.find("\"total_mb\":");
    ASSERT_NE(at, std::string::npos);
    moved.insert(at + 11, "9");
    EXPECT_NE(differences(moved, live), "");
    EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

} // namespace

