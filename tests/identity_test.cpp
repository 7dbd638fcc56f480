/*
 * Checks how the library names the machine: the distribution, install time and machine id, the
 * kernel, and the maker and model of the hardware. Parsers such as tl_parse_machine_id are given
 * texts directly, with buffers preset so that an untouched one can be told from an emptied one.
 * Whole documents are made on a Machine described by its files, covered directories and
 * environment, and compared with the expected JSON. The ThisMachine tests compare with what uname,
 * systemd and os-release say where they run. Values that depend on the host, such as the kernel
 * release, are read at run time and built into the expected text.
 */
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "readers.h"
#include "records.h"
#include "sources.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"
#include "identity.h"

namespace {

// Expected texts take release and version from the running kernel, so the same cases hold on
// whichever kernel runs them.
struct utsname machine_uname() {
    struct utsname u;
    uname(&u);
    return u;
}

// The install date as coreutils' stat sees its sources, by the documented
// rule: the birth time of "/", else the oldest of the traces (the older of
// a trace's birth and modification times), none before 1990; as asctime
// in UTC (the fixture machines set TZ=UTC), or "unknown"; then the same
// time in ISO 8601: the members' texts from the first one's value on.
std::string expected_install_members() {
    // Prints one line per path, birth then modification time, and "- -" where stat fails, so the
    // four lines stay in step with the four rows of times. It has to run on the fixture machine,
    // as it looks at the paths there.
    FILE* p = popen("for f in / /var/log/installer /lost+found /etc/machine-id; do "
                    "stat -c '%W %Y' \"$f\" 2>/dev/null || echo '- -'; done", "r");
    long long times[4][2] = {};
    for (auto& t : times) {
        char birth[32] = "", modified[32] = "";
        if (!p || fscanf(p, "%31s %31s", birth, modified) != 2) {
            t[0] = t[1] = -1;
            continue;
        }
        // A dash becomes -1. That, like a birth time given as 0, lies below the 1990 limit and so
        // counts as absent.
        t[0] = birth[0] == '-' ? -1 : atoll(birth);
        t[1] = modified[0] == '-' ? -1 : atoll(modified);
    }
    if (p)
        pclose(p);
    // 1990-01-01 00:00:00 UTC: 7305 days of 86400 seconds.
    const long long earliest = 631152000;
    // For "/" only the birth time counts; its modification time, times[0][1], is read but not
    // used. The traces are looked at only when that birth time is missing or too early.
    long long chosen = times[0][0] >= earliest ? times[0][0] : -1;
    for (int i = 1; i < 4 && times[0][0] < earliest; i++) {
        for (long long t : times[i])
            if (t >= earliest && (chosen < 0 || t < chosen))
                chosen = t;
    }
    // The result starts inside the install_date string and ends inside the install_time_iso
    // string: os_doc() has opened the first quote, and the caller adds the last one.
    if (chosen < 0)
        return "unknown\",\"install_time_iso\":\"unknown";
    time_t when = static_cast<time_t>(chosen);
    struct tm t;
    gmtime_r(&when, &t);
    char buf[64], iso[32];
    asctime_r(&t, buf);
    strftime(iso, sizeof iso, "%FT%TZ", &t);
    std::string text = buf;
    // asctime_r ends its text with a newline, which the document does not have.
    text.pop_back();
    return text + "\",\"install_time_iso\":\"" + iso;
}

// Builds the document up to the opening quote of install_date. The arguments are inserted as they
// are, so a caller must pass them already escaped for JSON.
std::string os_doc(const std::string& name, const std::string& version, const std::string& codename,
                   const std::string& build_id, const std::string& id, const std::string& pretty) {
    struct utsname u = machine_uname();
    return std::string("{\"os\":{\"type\":\"Linux\",\"name\":\"") + name + "\",\"version\":\"" + version +
           "\",\"codename\":\"" + codename + "\",\"build_id\":\"" + build_id + "\",\"id\":\"" + id +
           "\",\"pretty_name\":\"" + pretty + "\",\"kernel_release\":\"" + u.release +
           "\",\"kernel_version\":\"" + u.version + "\",\"host_id\":\"unknown\",\"install_date\":\"";
}

const char DEBIAN[] = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                      "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nVERSION_CODENAME=bookworm\nID=debian\n";
// Single quotes and a missing VERSION_ID, to contrast with the double-quoted and bare values of
// DEBIAN.
const char ARCH[] = "NAME=\"Arch Linux\"\nPRETTY_NAME='Arch Linux'\nID=arch\nBUILD_ID=rolling\n";

struct OsCase {
    const char* what;
    const char* proc_version;
    const char* etc;     // null: no /etc/os-release
    const char* usr_lib; // "" stands for a file without any key
    // Only the part from os_doc(); the test adds the install members and the machine id, which are
    // known once the machine has run.
    std::string expected;
};

TEST(Os, DistributionFromOsRelease) {
    std::string release = machine_uname().release;
    const OsCase cases[] = {
        {"WSL", "Linux version 5.15 (gcc) #1 SMP Microsoft", DEBIAN, DEBIAN,
         os_doc("Windows (WSL)", "unknown", "unknown", "unknown", "microsoft_64",
                "Windows Subsystem for Linux (" + release + ")")},
        {"WSL in lower case", "5.15.0-microsoft-standard-WSL2", nullptr, "",
         os_doc("Windows (WSL)", "unknown", "unknown", "unknown", "microsoft_64",
                "Windows Subsystem for Linux (" + release + ")")},
        {"capitals are not WSL", "Linux version MICROSOFT", DEBIAN, "",
         os_doc("Debian GNU/Linux", "12", "bookworm", "unknown", "debian", "Debian GNU/Linux 12 (bookworm)")},
        {"only /usr/lib", "Linux", nullptr, ARCH,
         os_doc("Arch Linux", "unknown", "unknown", "rolling", "arch", "Arch Linux")},
        {"/etc without ID", "Linux", "NAME=Other\nVERSION_ID=9\n", ARCH,
         os_doc("Arch Linux", "unknown", "unknown", "rolling", "arch", "Arch Linux")},
        {"VERSION without VERSION_ID", "Linux", "ID=x\nVERSION=\"3 (three)\"\n", "",
         os_doc("unknown", "3 (three)", "unknown", "unknown", "x", "unknown")},
        {"empty ID", "Linux", "ID=\nNAME=Empty\n", ARCH,
         os_doc("Empty", "unknown", "unknown", "unknown", "unknown", "unknown")},
        {"odd bytes", "Linux", "ID=q\nNAME=\"a\\\"b\x01\xff\"\n", "",
         os_doc("a\\\\\\\"b\\u0001\\ufffd", "unknown", "unknown", "unknown", "q", "unknown")},
        {"no os-release", "Linux", nullptr, "",
         os_doc("Linux", "unknown", "unknown", "unknown", "unknown", "Linux " + release)},
    };
    for (const auto& c : cases) {
        Machine m;
        // The cases without an /etc/os-release depend on the host's own /etc staying out of sight.
        m.covers = {"/etc"};
        m.env["TZ"] = "UTC";
        m.files["/proc/version"] = c.proc_version;
        m.files["/usr/lib/os-release"] = c.usr_lib;
        if (c.etc)
            m.files["/etc/os-release"] = c.etc;
        m.files["/etc/machine-id"] = "0123456789abcdef0123456789abcdef\n";
        RUN_ON_MACHINE_OR_SKIP(out, m, [] {
            // The machine's identity dates from 2024-03-05 12:00:00 UTC.
            struct timeval when[2] = {{1709640000, 0}, {1709640000, 0}};
            // utimes sets access and modification time but cannot set the birth time. The expected
            // date is therefore worked out by the rule on the same machine and not written down as
            // a constant.
            utimes("/etc/machine-id", when);
            return std::string(teralune_os()) + "\n" + expected_install_members();
        });
        // A newline inside a JSON string would be escaped, so the first raw one separates the
        // document from the expected members.
        size_t nl = out.find('\n');
        EXPECT_EQ(out.substr(0, nl),
                  c.expected + out.substr(nl + 1) + "\",\"machine_id\":\"0123456789abcdef0123456789abcdef\"}}")
            << c.what;
        EXPECT_EQ(json_error(out.substr(0, nl)), "") << c.what;
    }
}

// The install time from its sources: the birth time of "/" where the file
// system records one, else the oldest install trace; nothing before 1990.
TEST(Os, InstallTimeSources) {
    const struct {
        const char* what;
        long long root_birth;
        std::vector<long long> traces;
        // -1 when no source is usable. The limit is inclusive: 631152000 is accepted, 631151999 is
        // not. The order of the traces does not matter, as the oldest may stand second.
        long long chosen;
    } cases[] = {
        {"a root with a birth time", 1750775860, {1600000000, 1760000000}, 1750775860},
        {"a root without one: the oldest trace", -1, {1760000000, 1700000000, -1}, 1700000000},
        {"an image builder's zero at the root", 0, {1760000000}, 1760000000},
        {"traces from 1970 are no source", 0, {0, 86400, 1760000000}, 1760000000},
        {"1990 itself counts", -1, {631152000}, 631152000},
        {"nothing", -1, {-1, 0, 631151999}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tl_pick_install_time(c.root_birth, c.traces.data(), static_cast<int>(c.traces.size())), c.chosen)
            << c.what;
}

const char ID_A[] = "0123456789abcdef0123456789abcdef";
// Mixed case on purpose: capitals are valid hex digits and must come back as written, not lowered.
const char ID_B[] = "fedcba9876543210FEDCBA9876543210";

TEST(Os, MachineIdTexts) {
    // An identity is exactly 32 hex digits, followed by nothing but white space. 31 or 33 digits,
    // a leading blank, dashes or a second line of text make it none.
    const struct {
        std::string text;
        const char* id; // null: no identity
    } cases[] = {
        {std::string(ID_A) + "\n", ID_A},
        {ID_A, ID_A},
        {std::string(ID_B) + " \r\n", ID_B},
        {std::string(ID_A).substr(0, 31) + "\n", nullptr},
        {std::string(ID_A) + "0\n", nullptr},
        {std::string("g") + std::string(ID_A).substr(1), nullptr},
        {" " + std::string(ID_A), nullptr},
        {"01234567-89ab-cdef-0123-456789abcdef\n", nullptr},
        {std::string(ID_A) + "\nuninitialized\n", nullptr},
        {"uninitialized\n", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // Room for 32 digits and the NUL. It starts empty and must still be empty after a refusal.
        char id[33] = "";
        EXPECT_EQ(tl_parse_machine_id(c.text.c_str(), id, sizeof id), c.id != nullptr) << c.text;
        EXPECT_STREQ(id, c.id ? c.id : "") << c.text;
    }
}

// /etc/machine-id, else the message bus's copy, each only when it holds an
// identity.
TEST(Os, MachineIdFiles) {
    // Named strings, because the table below keeps pointers into them.
    const std::string a = std::string(ID_A) + "\n", b = std::string(ID_B) + "\n";
    const struct {
        const char* what;
        const char* etc;  // null: no such file
        const char* dbus;
        const char* id;
    } cases[] = {
        {"valid", a.c_str(), b.c_str(), ID_A},
        {"short, with the fallback", "0123456789abcdef\n", b.c_str(), ID_B},
        {"not hex, without a fallback", "uninitialized\n", nullptr, "unknown"},
        {"missing, with the fallback", nullptr, b.c_str(), ID_B},
        {"neither valid", "", "0123\n", "unknown"},
        {"neither there", nullptr, nullptr, "unknown"},
    };
    for (const auto& c : cases) {
        Machine m;
        m.covers = {"/etc", "/var/lib"};
        if (c.etc)
            m.files["/etc/machine-id"] = c.etc;
        if (c.dbus)
            m.files["/var/lib/dbus/machine-id"] = c.dbus;
        RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_os()); });
        // The leading comma and the closing braces also pin machine_id as the last member.
        EXPECT_NE(out.find(std::string(",\"machine_id\":\"") + c.id + "\"}}"), std::string::npos) << c.what << out;
    }
    // A file far longer than any identity is none, whatever it begins with.
    Machine m;
    m.covers = {"/etc", "/var/lib"};
    // 33 bytes of valid identity, 4096 blanks and then an x. A reader that looked only at the
    // beginning would take the blanks for harmless trailing space and accept it.
    m.files["/etc/machine-id"] = a + std::string(4096, ' ') + "x";
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_os()); });
    EXPECT_NE(out.find(",\"machine_id\":\"unknown\"}}"), std::string::npos) << out;
}

TEST(Os, ThisMachine) {
    std::string doc = teralune_os();
    EXPECT_EQ(json_error(doc), "");
    EXPECT_EQ(json_keys(doc, "os"),
              (std::vector<std::string>{"type", "name", "version", "codename", "build_id", "id", "pretty_name",
                                        "kernel_release", "kernel_version", "host_id", "install_date",
                                        "install_time_iso", "machine_id"}));
    // The identity systemd reads, where it reads one.
    std::string systemd_id = command_output("systemd-id128 machine-id 2>/dev/null");
    // 32 digits and a newline. Another length means the command is absent or gave no identity, and
    // the comparison is left out.
    if (systemd_id.size() == 33)
        EXPECT_NE(doc.find("\"machine_id\":\"" + systemd_id.substr(0, 32) + "\""), std::string::npos) << doc;
    char id[64] = "";
    // Takes the ID from /etc first and from /usr/lib only if that fails, the order the fixture
    // cases expect of the library.
    if (kv_from_file("/etc/os-release", "ID", id, sizeof id) || kv_from_file("/usr/lib/os-release", "ID", id, sizeof id))
        EXPECT_NE(doc.find(std::string("\"id\":\"") + id + "\""), std::string::npos);
    // Looks for a backslash followed by n: a line end left on a value would appear in the JSON
    // like this.
    EXPECT_EQ(doc.find("\\n"), std::string::npos);
}

TEST(Asctime, EnglishNamesAndPaddedDay) {
    struct tm t = {};
    // tm counts years from 1900, months from 0 and weekdays from Sunday as 0, so 70, 0 and 4 give
    // "Thu Jan" and 1970. The day is padded with a blank to two places.
    t.tm_year = 70;
    t.tm_mday = 1;
    t.tm_wday = 4;
    char field[64];
    ASSERT_EQ(tl_format_asctime(&t, field, sizeof field), 1);
    EXPECT_STREQ(field, "Thu Jan  1 00:00:00 1970");
    t = {};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 22;
    t.tm_wday = 2;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    ASSERT_EQ(tl_format_asctime(&t, field, sizeof field), 1);
    EXPECT_STREQ(field, "Tue Dec 22 14:05:09 2026");
    // Months run from 0 to 11, so 12 has no name and the formatter must return 0.
    t.tm_mon = 12;
    EXPECT_EQ(tl_format_asctime(&t, field, sizeof field), 0);
}

TEST(Kernel, CodenameFromTheVersionString) {
    std::string seventy(70, 'c');
    // With two '~' the later one counts: "Debian~bpo1 x~focal (2024)" gives "focal", the text up
    // to the next blank. An empty text after '~' is stored as empty, while a string without a
    // usable word leaves the field as it was. A null codename marks the 70-letter word, which is
    // cut to 63 letters and the NUL.
    const struct {
        std::string version;
        const char* codename;
    } cases[] = {
        {"#1 SMP Debian~bpo1 x~focal (2024)", "focal"},
        {"#1 SMP x~ y", ""},
        {"#1 SMP PREEMPT_DYNAMIC Debian 6.1", "untouched"},
        {"#1~last", "untouched"},
        {"one", "untouched"},
        {"word  double", "untouched"},
        {"first second third", "second"},
        {"a " + seventy + " b", nullptr},
        {"", "untouched"},
    };
    for (const auto& c : cases) {
        char field[64] = "untouched";
        tl_parse_kernel_codename(c.version.c_str(), field, sizeof field);
        EXPECT_EQ(std::string(field), c.codename ? c.codename : seventy.substr(0, 63)) << c.version;
    }
}

TEST(Kernel, ThisMachine) {
    struct utsname u = machine_uname();
    tl_kernel_info k;
    tl_impl_kernel(&k);
    // The structure filled by tl_impl_kernel is compared with uname field by field; the exported
    // document is then checked only for valid JSON and the order of its keys.
    EXPECT_STREQ(k.name, u.sysname);
    EXPECT_STREQ(k.release, u.release);
    EXPECT_STREQ(k.version, u.version);
    EXPECT_STREQ(k.architecture, u.machine);
    std::string doc = teralune_kernel();
    EXPECT_EQ(json_error(doc), "");
    EXPECT_EQ(json_keys(doc, "kernel"),
              (std::vector<std::string>{"name", "release", "version", "architecture", "codename"}));
}

TEST(Host, NoDmiAtAll) {
    Machine m;
    // Hides both DMI paths and the device tree, so no source is left. The members must still be
    // there, with "unknown" as their value.
    m.covers = {"/sys/class", "/sys/devices/virtual", "/sys/firmware"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_host()); });
    EXPECT_EQ(out, "{\"host\":{\"manufacturer\":\"unknown\",\"model\":\"unknown\",\"version\":\"unknown\","
                   "\"sku\":\"unknown\",\"family\":\"unknown\",\"chassis_type\":\"unknown\","
                   "\"bios_vendor\":\"unknown\",\"bios_version\":\"unknown\",\"bios_date\":\"unknown\","
                   "\"board_vendor\":\"unknown\",\"board_model\":\"unknown\"}}");
}

// POWER's lines are read where the library is built for POWER only: no
// other kernel writes them, and /proc/cpuinfo is costly to make.
#if defined(__powerpc__) || defined(__powerpc64__)
constexpr bool IS_BUILT_FOR_POWER = true;
#else
constexpr bool IS_BUILT_FOR_POWER = false;
#endif

// Boards without DMI name themselves in their device tree; POWER, whose
// tree has no model, in /proc/cpuinfo (on other builds the lines are not
// read: an x86 kernel writing POWER's lines gives no model).
TEST(Host, BoardsWithoutDmi) {
    const struct {
        const char* what;
        // Device tree values contain NULs, so these strings are built with an explicit length;
        // without it they would end at the first NUL. The manufacturer is what precedes the comma
        // in the first compatible entry: "ibm,powernv" gives "ibm".
        std::map<std::string, std::string> files;
        const char* manufacturer;
        const char* model;
    } cases[] = {
        {"a Raspberry Pi",
         {{"/sys/firmware/devicetree/base/model", std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31)},
          {"/sys/firmware/devicetree/base/compatible", std::string("raspberrypi,4-model-b\0brcm,bcm2711\0", 36)}},
         "raspberrypi", "Raspberry Pi 4 Model B Rev 1.4"},
        {"a POWER machine",
         {{"/sys/firmware/devicetree/base/compatible", std::string("ibm,powernv\0", 12)},
          {"/proc/cpuinfo", "processor\t: 0\ncpu\t\t: POWER9 (raw), altivec supported\n\n"
                            "timebase\t: 512000000\nplatform\t: PowerNV\nmodel\t\t: 8335-GTH\n"
                            "machine\t\t: PowerNV 8335-GTH\n"}},
         "ibm", IS_BUILT_FOR_POWER ? "8335-GTH" : "unknown"},
        {"a POWER machine without a model line",
         {{"/proc/cpuinfo", "processor\t: 0\nplatform\t: pSeries\nmachine\t\t: CHRP IBM,9009-42A\n"}},
         "unknown", IS_BUILT_FOR_POWER ? "CHRP IBM,9009-42A" : "unknown"},
        {"an x86 machine without DMI", {{"/proc/cpuinfo", "processor\t: 0\nmodel\t\t: 85\n"}}, "unknown", "unknown"},
    };
    for (const auto& c : cases) {
        Machine m;
        m.covers = {"/sys/class", "/sys/devices/virtual", "/sys/firmware"};
        m.files = c.files;
        RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_host()); });
        EXPECT_EQ(out, std::string("{\"host\":{\"manufacturer\":\"") + c.manufacturer + "\",\"model\":\"" + c.model +
                           "\",\"version\":\"unknown\",\"sku\":\"unknown\",\"family\":\"unknown\","
                           "\"chassis_type\":\"unknown\",\"bios_vendor\":\"unknown\",\"bios_version\":\"unknown\","
                           "\"bios_date\":\"unknown\",\"board_vendor\":\"unknown\",\"board_model\":\"unknown\"}}")
            << c.what;
    }
    // Calls the parser directly, so it is tested on other builds too. A model line is preferred to
    // the machine line, which serves when there is none. The last text has no platform line and
    // must leave the buffer alone, although it has a model line.
    const struct {
        const char* cpuinfo;
        const char* model;
    } power[] = {
        {"processor\t: 0\ncpu\t\t: POWER9\nplatform\t: PowerNV\nmodel\t\t: 8335-GTH\nmachine\t\t: PowerNV 8335-GTH\n",
         "8335-GTH"},
        {"processor\t: 0\nplatform\t: pSeries\nmachine\t\t: CHRP IBM,9009-42A\n", "CHRP IBM,9009-42A"},
        {"processor\t: 0\nmodel\t\t: 85\nmachine\t\t: x\n", "kept"},
    };
    for (const auto& c : power) {
        char buf[64];
        tl_lines lines;
        tl_lines_from_text(&lines, c.cpuinfo, buf, sizeof buf);
        char model[256] = "kept";
        tl_parse_power_model(&lines, model, sizeof model);
        EXPECT_STREQ(model, c.model) << c.cpuinfo;
    }
    char vendor[64];
    tl_compatible_vendor("fsl,imx8mq-evk", vendor, sizeof vendor);
    EXPECT_STREQ(vendor, "fsl");
    // The buffer still holds "fsl" here, so the empty result shows that an entry without a comma
    // clears it.
    tl_compatible_vendor("novendor", vendor, sizeof vendor);
    EXPECT_STREQ(vendor, "");
}

TEST(Host, AttributesCutTrimmedAndEscaped) {
    Machine m;
    m.covers = {"/sys/class", "/sys/devices/virtual"};
    const std::string dir = "/sys/class/dmi/id/";
    m.files[dir + "sys_vendor"] = "Maker \"Q\" \\ Inc.\n";
    // 300 letters against a field that keeps 255; the bios_date of 40 below is likewise cut to 31.
    m.files[dir + "product_name"] = std::string(300, 'P') + "\n";
    m.files[dir + "product_version"] = "   \n";
    // An empty file under /sys/class still counts as found, so the sku is "unknown" and the copy
    // under /sys/devices/virtual is not consulted. The family has no file under /sys/class and
    // does come from there.
    m.files[dir + "product_sku"] = "";
    m.files["/sys/devices/virtual/dmi/id/product_sku"] = "never read";
    m.files["/sys/devices/virtual/dmi/id/product_family"] = "Family\n";
    m.files[dir + "chassis_type"] = "10\n";
    m.files[dir + "bios_vendor"] = "Bios\xff\x01\n";
    m.files[dir + "bios_date"] = std::string(40, '1') + "\n";
    // A directory where a file is expected: it opens no way to a value, and the member must read
    // "unknown".
    m.dirs = {dir + "board_vendor"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_host()); });
    EXPECT_EQ(out, "{\"host\":{\"manufacturer\":\"Maker \\\"Q\\\" \\\\ Inc.\",\"model\":\"" + std::string(255, 'P') +
                       "\",\"version\":\"unknown\",\"sku\":\"unknown\",\"family\":\"Family\","
                       "\"chassis_type\":\"10\",\"bios_vendor\":\"Bios\\ufffd\\u0001\",\"bios_version\":\"unknown\","
                       "\"bios_date\":\"" + std::string(31, '1') +
                       "\",\"board_vendor\":\"unknown\",\"board_model\":\"unknown\"}}");
}

} // namespace
