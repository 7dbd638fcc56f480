/*
 * Records this machine with the capture script, replays the recorded tree as a fixture machine and
 * checks that the library gives the same documents on both. The tree becomes a Machine in replay,
 * which also fills captured_times; the replayed run uses those to restore modification times, so
 * replay has to come first. Both runs use the UTC time zone and join the same texts in the same
 * order, because the two strings are compared whole.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json_check.h"
#include "machine.h"
#include "teralune.h"

namespace fs = std::filesystem;

namespace {

// The modification times of a captured tree's files, which the capture
// keeps where a probe reads them (the install traces).
std::vector<std::pair<std::string, struct timespec>> captured_times;

// A fixture machine from a tree that the capture script made: everything it
// holds replaces what this machine has at those paths.
Machine replay(const fs::path& root) {
    captured_times.clear();
    Machine m;
    m.covers = {"/proc", "/sys/class", "/sys/devices/virtual", "/sys/devices/system/cpu", "/etc", "/var/lib"};
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string path = "/" + fs::relative(it->path(), root).string();
        // Links are tested before directories, because is_directory follows a link and would take
        // a link to a directory for the directory itself.
        if (it->is_symlink()) {
            m.links[path] = fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            m.dirs.push_back(path);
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

std::string documents() {
    std::string out;
    for (auto document : {teralune_os, teralune_host, teralune_packages, teralune_gpu, teralune_battery,
                          teralune_cpu_temp, teralune_swap})
        out += std::string(document()) + "\n";
    return out;
}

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
        // The fixture's files do not carry the captured times by themselves, so they are put back
        // before a document is asked for; the two entries are access and modification time.
        for (const auto& [path, when] : captured_times) {
            struct timespec times[2] = {when, when};
            utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        // Of the memory document only the total is compared, cut at the comma that follows it, and
        // of the processor's document the part before its family. The live run below must cut both
        // the same way.
        char total[64];
        snprintf(total, sizeof total, "%s", strstr(teralune_memory(), "\"total_mb\""));
        std::string cpu = teralune_cpu();
        return documents() + std::string(total).substr(0, std::string(total).find(',')) + "\n" +
               cpu.substr(0, cpu.find(",\"family\""));
    });
    std::string live = run_in_child([] {
        setenv("TZ", "UTC", 1);
        std::string mem = teralune_memory();
        mem = mem.substr(mem.find("\"total_mb\""));
        std::string cpu = teralune_cpu();
        return documents() + mem.substr(0, mem.find(',')) + "\n" + cpu.substr(0, cpu.find(",\"family\""));
    });
    EXPECT_EQ(replayed, live);
    EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

} // namespace
