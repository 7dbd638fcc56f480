#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "internal.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"

namespace {

// The count over the text cut into chunks of the given size.
long long dpkg(const std::string& text, size_t chunk = 1 << 20) {
    tl_package_counter c;
    tl_package_counter_start(&c);
    for (size_t at = 0; at < text.size(); at += chunk)
        tl_count_packages(&c, text.data() + at, std::min(chunk, text.size() - at));
    return c.count;
}

TEST(Packages, DpkgStanzas) {
    EXPECT_EQ(dpkg("Package: a\nStatus: install ok installed\n\nPackage: b\n\nPackage: c\nStatus: deinstall\n"), 3);
    EXPECT_EQ(dpkg("Package:\ta\nPackage:\nPackage:  b\n package: c\n"), 1);
    EXPECT_EQ(dpkg(""), 0);
    // A description longer than a buffer holds: its later pieces are not lines.
    std::string desc = "Package: a\nDescription: " + std::string(498, 'x') + "Package: fake\n";
    EXPECT_EQ(dpkg(desc), 1);
    EXPECT_EQ(dpkg("Package: a\nDescription: " + std::string(5000, 'y') + "\nPackage: b"), 2);
    // Labels split between chunks of every size count once.
    std::string status;
    for (int i = 0; i < 50; i++)
        status += "Package: p" + std::to_string(i) + "\nStatus: install ok installed\n Package: no\n\n";
    for (size_t chunk : {1, 2, 3, 7, 9, 10, 11, 64, 4096})
        EXPECT_EQ(dpkg(status, chunk), 50) << chunk;
    EXPECT_EQ(dpkg("Package: ", 1), 1);
    EXPECT_EQ(dpkg("Package:", 1), 0);
}

struct PackagesCase {
    const char* what;
    const char* dpkg_status; // null: absent
    int rpm, pacman, flatpak;     // entries; -1: no directory
    const char* doc;
};

TEST(Packages, ManagersInTheirOrder) {
    const PackagesCase cases[] = {
        {"dpkg alone", "Package: a\n\nPackage: b\n\nPackage: c\n", -1, -1, -1,
         "{\"packages\":{\"managers\":\"dpkg: 3\",\"total\":3}}"},
        {"rpm alone", nullptr, 2, -1, -1, "{\"packages\":{\"managers\":\"rpm: 2\",\"total\":2}}"},
        {"dpkg and flatpak", "Package: 1\nPackage: 2\nPackage: 3\nPackage: 4\nPackage: 5\nPackage: 6\n"
                             "Package: 7\nPackage: 8\nPackage: 9\nPackage: 10\n",
         -1, -1, 2, "{\"packages\":{\"managers\":\"dpkg: 10, flatpak: 2\",\"total\":12}}"},
        {"all four, empty ones count 0", "", 0, 4, 1,
         "{\"packages\":{\"managers\":\"dpkg: 0, rpm: 0, pacman: 4, flatpak: 1\",\"total\":5}}"},
        {"pacman alone", nullptr, -1, 1, -1, "{\"packages\":{\"managers\":\"pacman: 1\",\"total\":1}}"},
        {"none", nullptr, -1, -1, -1, "{\"packages\":{\"managers\":\"unknown\",\"total\":0}}"},
    };
    for (const auto& c : cases) {
        Machine m;
        m.covers = {"/var/lib"};
        if (c.dpkg_status)
            m.files["/var/lib/dpkg/status"] = c.dpkg_status;
        auto fill = [&](const std::string& dir, int n) {
            if (n < 0)
                return;
            m.dirs.push_back(dir);
            m.files[dir + "/.hidden"] = "";
            for (int i = 0; i < n; i++)
                m.files[dir + "/entry" + std::to_string(i)] = "";
        };
        fill("/var/lib/rpm", c.rpm);
        fill("/var/lib/pacman/local", c.pacman);
        fill("/var/lib/flatpak/exports/share/flatpak/app", c.flatpak);
        RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_packages()); });
        EXPECT_EQ(out, c.doc) << c.what;
    }
}

TEST(Packages, UnreadableStatusStillShowsDpkg) {
    Machine m;
    m.covers = {"/var/lib"};
    m.unreadable = {"/var/lib/dpkg/status"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_packages()); });
    EXPECT_EQ(out, "{\"packages\":{\"managers\":\"dpkg: 0\",\"total\":0}}");
}

TEST(Packages, ThisMachineCountsStanzaLines) {
    std::ifstream status("/var/lib/dpkg/status");
    if (!status)
        GTEST_SKIP() << "no dpkg on this machine";
    long long expected = 0;
    for (std::string line; std::getline(status, line);)
        expected += line.rfind("Package: ", 0) == 0;
    std::string doc = teralune_packages();
    EXPECT_EQ(json_error(doc), "");
    EXPECT_NE(doc.find("\"managers\":\"dpkg: " + std::to_string(expected)), std::string::npos) << doc;
}

} // namespace
