#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exports.h"
#include "readers.h"
#include "records.h"
#include "build.h"
#include "json_check.h"
#include "machine.h"
#include "registry.h"
#include "teralune.h"

namespace {

// The report test spells this text again with JSON escapes, so a change here must be made there
// too.
const char GENERIC[] = " ___________ \n<  system   >\n ------------\n <          >\n ------------";

TEST(Logo, TheFourTexts) {
    EXPECT_STREQ(teralune_logo("windows"),
                 "   __\n  |  \\____\n  |  |   |\\_\n  |__|   |  |_\n     |____|  |_\n     |  |   |  |_\n     |__|   |__|");
    EXPECT_STREQ(teralune_logo("linux"), "      _\n     | |    _\n _   | |__ | | __ ___  __\n| |  | '_ \\| |/ // / _\\/ |\n"
                                         "| |__| |_) |   <|  __/| |\n \\___|_.__/|_|\\_\\_|   |_|");
    EXPECT_STREQ(teralune_logo(nullptr), GENERIC);
    // EXPECT_EQ on two char pointers compares addresses: every name that is not an exact,
    // case-sensitive match must return the very same text as null does.
    for (const char* other : {"", "generic", "Linux", "LINUX", "linux ", "windowsx"})
        EXPECT_EQ(teralune_logo(other), teralune_logo(nullptr)) << other;
    EXPECT_EQ(teralune_logo("linux"), teralune_logo("linux"));
    std::string quill = teralune_logo("quillmar");
    int lines = 1;
    size_t longest = 0, start = 0;
    // Runs one step past the end so that the last line, which has no newline, is measured too. For
    // "ab\nc" the lengths are 2 and 1, and lines goes from 1 to 2 at the newline only.
    for (size_t i = 0; i <= quill.size(); i++) {
        if (i == quill.size() || quill[i] == '\n') {
            longest = std::max(longest, i - start);
            lines += i < quill.size();
            start = i + 1;
        } else {
            EXPECT_NE(std::string(" /\\|_").find(quill[i]), std::string::npos) << quill[i];
        }
    }
    EXPECT_EQ(lines, 11);
    EXPECT_LE(longest, 13u);
    EXPECT_NE(quill.back(), '\n');
}

TEST(Logo, TouchesNeitherDocumentNorErrorSlot) {
    // Keeps the pointer as well as a copy: if a logo call wrote into the document's buffer, the
    // two would differ at the end.
    const char* doc = teralune_terminal_font();
    std::string before = doc;
    tl_set_error("kept");
    teralune_logo("linux");
    teralune_logo(nullptr);
    EXPECT_STREQ(teralune_last_error(), "kept");
    EXPECT_EQ(std::string(doc), before);
    tl_clear_error();
}

// A fixture machine on which every module gives the same document each time.
Machine quiet_machine() {
    Machine m;
    m.private_network = true;
    m.covers = {"/proc", "/sys/class", "/sys/devices/virtual", "/etc", "/var/lib"};
    m.files["/proc/version"] = "Linux version 6.1\n";
    m.files["/proc/uptime"] = "90061.5 1.0\n";
    m.files["/proc/stat"] = "cpu  10 0 0 10 0 0 0 0\ncpu0 10 0 0 10 0 0 0 0\nbtime 1700000000\n";
    m.files["/proc/cpuinfo"] = "processor : 0\nmodel name : Fixture CPU\ncpu family : 6\nmodel : 85\nstepping : 4\n"
                               "cpu MHz : 2000.0\nphysical id : 0\ncore id : 0\nflags : a b c\n";
    m.files["/proc/meminfo"] = "MemTotal: 10000 kB\nMemAvailable: 7000 kB\n";
    m.files["/proc/swaps"] = "Filename Type Size Used Priority\n/swap file 2048 512 -2\n";
    m.files["/proc/self/mountinfo"] = "29 1 8:2 / /nonexistent/root rw,relatime - ext4 /dev/fixture rw\n"
                                      "23 29 0:22 / /proc rw,nosuid - proc proc rw\n";
    m.dirs = {"/proc/1", "/proc/22"};
    m.files["/sys/class/dmi/id/sys_vendor"] = "Fixture Maker\n";
    m.files["/sys/class/thermal/thermal_zone0/type"] = "x86_pkg_temp\n";
    m.files["/sys/class/thermal/thermal_zone0/temp"] = "45000\n";
    m.files["/etc/os-release"] = "ID=fixture\nNAME=Fixture\nPRETTY_NAME=\"Fixture 1\"\n";
    m.files["/etc/hosts"] = "127.0.0.1 localhost\n";
    m.files["/etc/nsswitch.conf"] = "hosts: files\n";
    m.files["/var/lib/dpkg/status"] = "Package: a\n\nPackage: b\n";
    m.env = {{"SHELL", "/bin/zsh"}, {"XDG_CURRENT_DESKTOP", "KDE"}, {"TERM", "xterm-256color"}, {"USER", "tester"},
             {"LANG", "en_GB.UTF-8"}, {"TZ", "UTC"}};
    m.unset_env = {"TERM_PROGRAM", "SHELL_BASENAME", "LC_ALL"};
    switch_lookup_off_under_thread_sanitizer(m.env);
    return m;
}

// The inner object of a module document, without the members that the
// report leaves out.
std::string section(std::string doc, const std::vector<std::string>& dropped = {}) {
    // For {"os":{"a":1}} the colon is at 5, so key becomes "os": with its colon and inner becomes
    // {"a":1}, without the outer closing brace.
    size_t colon = doc.find(':');
    std::string key = doc.substr(1, colon);
    std::string inner = doc.substr(colon + 1, doc.size() - colon - 2);
    for (const std::string& member : dropped) {
        // The leading comma is part of the match, so a dropped member must not be the first of its
        // object. The returned message then makes the comparison with the report fail.
        size_t at = inner.find(",\"" + member + "\":");
        if (at == std::string::npos)
            return "member " + member + " missing";
        // The value starts 4 characters after the name's length, past the comma, two quotes and
        // colon. A string ends at the next quote, so it must hold no escaped one; another value
        // ends at a comma or brace, so it must not be nested. Dropping error from
        // {"a":1,"error":"x","b":2} erases 12 characters and leaves {"a":1,"b":2}.
        size_t end = inner[at + member.size() + 4] == '"' ? inner.find('"', at + member.size() + 5) + 1
                                                            : inner.find_first_of(",}", at + member.size() + 4);
        inner.erase(at, end - at);
    }
    return key + inner;
}

TEST(Report, SectionsOfTheModuleDocuments) {
    RUN_ON_MACHINE_OR_SKIP(out, quiet_machine(), [] {
        std::string all = teralune_get_all();
        // Read before the next call, because the lookup below fails and would leave its own error
        // here.
        std::string error_after = teralune_last_error();
        std::string public_ip = teralune_public_ip();
        // Each section is the module's own document without the members
        // only that document carries, in the registry's order.
        std::vector<std::string> parts;
        for (const Export& e : EVERY_MODULE) {
            std::vector<std::string> own_only;
            // The table is read only for layouts of kind OBJECT; other kinds drop nothing.
            for (size_t i = 0; e.layout->kind == tl_kind::OBJECT && i < e.layout->table->count; i++)
                if (e.layout->table->rows[i].is_own_document_only)
                    own_only.push_back(e.layout->table->rows[i].key);
            std::string doc = e.call == teralune_public_ip ? public_ip : e.call();
            parts.push_back(section(doc, own_only));
        }
        std::string expected = "{";
        for (const auto& p : parts)
            expected += p + ",";
        // Follows the comma left by the last section and closes the object.
        expected += "\"logo\":\" ___________ \\n<  system   >\\n ------------\\n <          >\\n ------------\"}";
        return all + "\n" + expected + "\n" + error_after + "\n" + public_ip;
    });
    // The output is four lines: the report, the expected report, the error after the report, and
    // the public IP document.
    size_t a = out.find('\n'), b = out.find('\n', a + 1), c = out.find('\n', b + 1);
    std::string all = out.substr(0, a);
    EXPECT_EQ(all, out.substr(a + 1, b - a - 1));
    // The failed lookup inside the report must leave no error behind; its message appears only in
    // the module's own document.
    EXPECT_EQ(out.substr(b + 1, c - b - 1), "");
    EXPECT_NE(out.find(std::string("\"error\":\"") + unresolved_lookup_error()), std::string::npos);
    EXPECT_EQ(json_error(all), "");
    std::vector<std::string> keys;
    for (const Export& e : EVERY_MODULE)
        keys.push_back(e.key);
    keys.push_back("logo");
    EXPECT_EQ(json_keys(all), keys);
    // 90061 seconds are 86400 + 3600 + 60 + 1, and the boot time is the fixture's btime of
    // 1700000000.
    EXPECT_NE(all.find("\"uptime\":{\"total_seconds\":90061,\"formatted\":\"1 days, 1 hours, 1 minutes\","
                       "\"boot_time_iso\":\"2023-11-14T22:13:20Z\"},\"boot_time\":{\"iso\":\"2023-11-14T22:13:20Z\"}"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("\"resolution\":{\"width\":\"unknown\",\"height\":\"unknown\",\"displays\":[]},"), std::string::npos);
    EXPECT_NE(all.find("\"public_ip\":{\"ip\":\"unknown\",\"country\":\"unknown\",\"city\":\"unknown\"},"),
              std::string::npos);
    // Stops at the opening quote because the fixture does not set the host name.
    EXPECT_NE(all.find("\"user\":{\"username\":\"tester\",\"host\":\""), std::string::npos);
    // The two numbered directories, /proc/1 and /proc/22.
    EXPECT_NE(all.find("\"process_count\":{\"total\":2}"), std::string::npos);
}

TEST(Report, TwiceOnOneThreadAndSixteenThreadsAtOnce) {
    Machine m;
    m.private_network = true;
    m.covers = {"/etc"};
    m.files["/etc/hosts"] = "127.0.0.1 localhost\n";
    m.files["/etc/nsswitch.conf"] = "hosts: files\n";
    switch_lookup_off_under_thread_sanitizer(m.env);
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        std::string first = teralune_get_all();
        std::string second = teralune_get_all();
        std::string result = json_error(first) + "|" + json_error(second) + "|" +
                             std::to_string(json_keys(second).size()) + "|";
        // Sized before the threads start and never resized, so each thread can write its own
        // element without a lock.
        std::vector<std::string> docs(16);
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; t++)
            threads.emplace_back([&docs, t] {
                const char* doc = teralune_get_all();
                // Copied inside the thread that made the call; a null is replaced first, since a
                // std::string cannot be assigned from a null pointer.
                docs[t] = doc ? doc : "null";
            });
        for (auto& t : threads)
            t.join();
        for (const auto& d : docs)
            result += json_error(d) + std::to_string(json_keys(d).size()) + ",";
        return result;
    });
    // One section per module and the logo.
    const std::string members = std::to_string(std::size(EVERY_MODULE) + 1);
    // Both error texts are empty, hence the two bars at the start. With 20 members the whole would
    // be ||20| and then 20, sixteen times; an invalid document would put its error text before its
    // count.
    std::string expected = "||" + members + "|";
    for (int t = 0; t < 16; t++)
        expected += members + ",";
    EXPECT_EQ(out, expected);
}

// The members the field reference says are never "unknown", by module: the
// rows of each "### `module`" table whose last column (the "unknown" rule)
// starts with "never".
std::vector<std::pair<std::string, std::string>> never_unknown() {
    std::ifstream in(std::string(TERALUNE_SOURCE_DIR) + "/doc/fields.md");
    std::vector<std::pair<std::string, std::string>> found;
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.rfind("### `", 0) == 0) {
            section = line.substr(5, line.find('`', 5) - 5);
            continue;
        }
        // A nested table ("resolution.displays") is of entries that a
        // machine without sources does not have.
        if (line.rfind("| `", 0) != 0 || section.find('.') != std::string::npos)
            continue;
        size_t last = line.rfind(" | ", line.size() - 3);
        if (last != std::string::npos && line.compare(last + 3, 5, "never") == 0)
            found.push_back({section, line.substr(3, line.find('`', 3) - 3)});
    }
    return found;
}

// On a machine with none of the sources, what the reference says is never
// "unknown" is not, in every instant module's document.
TEST(Reference, NeverUnknownHoldsWithoutAnySource) {
    Machine m;
    for (const char* dir : {"/proc", "/sys/class", "/sys/devices", "/sys/firmware", "/etc", "/var/lib", "/run"})
        if (access(dir, F_OK) == 0)
            m.covers.push_back(dir);
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        std::string all;
        for (const auto& mod : registry::MODULES)
            if (mod.cost == registry::INSTANT)
                all += std::string(mod.document()) + "\n";
        return all;
    });
    auto rows = never_unknown();
    EXPECT_GT(rows.size(), 20u);
    for (const auto& [module, member] : rows) {
        size_t at = out.find("{\"" + module + "\":");
        if (at == std::string::npos)
            continue;
        std::string doc = out.substr(at, out.find('\n', at) - at);
        EXPECT_EQ(doc.find("\"" + member + "\":\"unknown\""), std::string::npos) << module << "." << member << ": " << doc;
    }
}

} // namespace
