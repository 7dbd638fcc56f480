#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "readers.h"
#include "records.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"

namespace {

// ---- disk ------------------------------------------------------------------

TEST(Disk, MountLines) {
    const struct {
        std::string line;
        bool ok;
        const char *device, *mount_point, *type;
    } cases[] = {
        {"/dev/sda1 / ext4 rw,relatime 0 0", true, "/dev/sda1", "/", "ext4"},
        {"/dev/sdb1 /media/my\\040disk vfat rw 0 0", true, "/dev/sdb1", "/media/my disk", "vfat"},
        {"a\\011b /x\\012y\\134z\\134 tmpfs rw", true, "a\tb", "/x\ny\\z\\", "tmpfs"},
        {"odd /\\08 /\\ xfs", true, "odd", "/\\08", "/\\"},
        {"two fields", false, "", "", ""},
        {"", false, "", "", ""},
        {"\t dev\t\tmnt   type", true, "dev", "mnt", "type"},
    };
    for (const auto& c : cases) {
        char device[128] = "", mount_point[256] = "", type[64] = "";
        EXPECT_EQ(tl_parse_mount_line(c.line.c_str(), device, sizeof device, mount_point, sizeof mount_point, type,
                                      sizeof type),
                  c.ok)
            << c.line;
        if (c.ok) {
            EXPECT_STREQ(device, c.device) << c.line;
            EXPECT_STREQ(mount_point, c.mount_point) << c.line;
            EXPECT_STREQ(type, c.type) << c.line;
        }
    }
    std::string long_device(300, 'd');
    char device[128], mount_point[256], type[8];
    ASSERT_TRUE(tl_parse_mount_line((long_device + " /m overlayfs x").c_str(), device, sizeof device, mount_point,
                                    sizeof mount_point, type, sizeof type));
    EXPECT_EQ(std::string(device), long_device.substr(0, 127));
    EXPECT_STREQ(type, "overlay");
}

TEST(Disk, AcceptedTypes) {
    for (const char* yes : {"ext2", "ext3", "ext4", "extra", "xfs", "btrfs", "zfs", "f2fs", "apfs", "ntfs", "ntfs3",
                            "vfat", "exfat", "tmpfs", "overlay"})
        EXPECT_TRUE(tl_is_data_filesystem(yes)) << yes;
    for (const char* no : {"proc", "devtmpfs", "nfs", "cifs", "squashfs", "fuseblk", "Ext4", "next4", "XFS", "overlayfs"})
        EXPECT_FALSE(tl_is_data_filesystem(no)) << no;
}

TEST(Disk, SizesFromFragments) {
    struct statvfs st = {};
    st.f_bsize = 1 << 20;
    st.f_frsize = 4096;
    st.f_blocks = 100ULL * 262144;  // 100 GiB of 4 KiB fragments
    st.f_bfree = 75ULL * 262144;
    tl_disk_entry e = {};
    tl_disk_sizes(&st, &e);
    EXPECT_DOUBLE_EQ(e.size_gb, 100.0);
    EXPECT_DOUBLE_EQ(e.used_gb, 25.0);
    EXPECT_DOUBLE_EQ(e.percent, 25.0);
    st.f_blocks = 0;
    st.f_bfree = 0;
    tl_disk_sizes(&st, &e);
    EXPECT_EQ(e.size_gb, 0.0);
    EXPECT_EQ(e.percent, 0.0);
    // Reserved blocks count as free: 5 % reserved, the rest full.
    st.f_blocks = 1000;
    st.f_bfree = 50;
    st.f_bavail = 0;
    tl_disk_sizes(&st, &e);
    EXPECT_DOUBLE_EQ(e.percent, 95.0);
    // Some network and FUSE file systems report more free blocks than blocks.
    st.f_blocks = 1000;
    st.f_bfree = 4000;
    tl_disk_sizes(&st, &e);
    EXPECT_DOUBLE_EQ(e.used_gb, 0.0);
    EXPECT_DOUBLE_EQ(e.percent, 0.0);
}

TEST(Disk, TheLimitEndsTheScan) {
    std::string mounts;
    for (int i = 0; i < 40; i++)
        mounts += "dev" + std::to_string(i) + " /nonexistent/m" + std::to_string(i) + (i % 2 ? " ext4" : " tmpfs") +
                  " rw 0 0\nproc /proc proc rw 0 0\n";
    Machine m;
    m.files["/proc/self/mounts"] = mounts;
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_disk()); });
    EXPECT_EQ(json_error(out), "");
    std::string expected = "{\"disk\":[";
    for (int i = 0; i < 32; i++)
        expected += std::string(i ? "," : "") + "{\"device\":\"dev" + std::to_string(i) +
                    "\",\"mount_point\":\"/nonexistent/m" + std::to_string(i) + "\",\"label\":\"unknown\"," +
                    "\"filesystem\":\"" + (i % 2 ? "ext4" : "tmpfs") +
                    "\",\"size_gb\":0.0,\"used_gb\":0.0,\"percent\":\"unknown\",\"size_bytes\":\"unknown\","
                    "\"used_bytes\":\"unknown\",\"available_bytes\":\"unknown\"}";
    EXPECT_EQ(out, expected + "]}");
}

// A mount point of 1,220 spaces: its line in the mount table is longer than
// 4,900 bytes (each space is written "\\040"), and the mount is listed whole.
TEST(Disk, AMountLineLongerThanAPage) {
    Machine m;
    m.covers = {"/mnt"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        std::string path = "/mnt";
        for (int i = 0; i < 5; i++) {
            path += "/" + std::string(244, ' ');
            mkdir(path.c_str(), 0755);
        }
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=8m") != 0)
            return std::string("mount failed");
        std::ifstream in("/proc/self/mounts");
        size_t longest = 0;
        for (std::string line; std::getline(in, line);)
            longest = std::max(longest, line.size());
        return std::to_string(longest) + " " + teralune_disk();
    });
    long long longest = 0;
    ASSERT_EQ(sscanf(out.c_str(), "%lld", &longest), 1) << out;
    EXPECT_GT(longest, 4900);
    std::string doc = out.substr(out.find(' ') + 1);
    EXPECT_EQ(json_error(doc), "");
    EXPECT_NE(doc.find("{\"device\":\"tmpfs\",\"mount_point\":\"/mnt/" + std::string(100, ' ')), std::string::npos)
        << doc;
    EXPECT_NE(doc.find("\"filesystem\":\"tmpfs\",\"size_gb\":0.0,\"used_gb\":0.0,\"percent\":0.0,\"size_bytes\":8388608,"),
              std::string::npos)
        << doc;
}

TEST(Disk, NoMountTable) {
    Machine m;
    m.unreadable = {"/proc/self/mounts"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_disk()); });
    EXPECT_EQ(out, "{\"disk\":[]}");
}

TEST(Disk, AMountPointWithASpaceGetsItsSizes) {
    Machine m;
    m.covers = {"/mnt"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        mkdir("/mnt/my disk", 0755);
        if (mount("tmpfs", "/mnt/my disk", "tmpfs", 0, "size=64m") != 0)
            return std::string("mount failed");
        return std::string(teralune_disk());
    });
    EXPECT_EQ(json_error(out), "");
    // 64 MiB: 0.1 GiB with one decimal, and the exact bytes.
    EXPECT_NE(out.find("{\"device\":\"tmpfs\",\"mount_point\":\"/mnt/my disk\",\"label\":\"unknown\","
                       "\"filesystem\":\"tmpfs\",\"size_gb\":0.1,\"used_gb\":0.0,\"percent\":0.0,"
                       "\"size_bytes\":67108864,\"used_bytes\":0,\"available_bytes\":67108864}"),
              std::string::npos)
        << out;
}

TEST(Disk, ThisMachineListsTheAcceptedMounts) {
    std::ifstream in("/proc/self/mounts");
    int expected = 0;
    for (std::string device, mount_point, type, rest; in >> device >> mount_point >> type && std::getline(in, rest);)
        expected += tl_is_data_filesystem(type.c_str()) ? 1 : 0;
    tl_disk_list list;
    tl_impl_disk(&list);
    EXPECT_EQ(list.count, expected < 32 ? expected : 32);
    for (int i = 0; i < list.count; i++) {
        struct statvfs st;
        if (statvfs(list.entries[i].mount_point, &st) != 0)
            continue;
        double size = static_cast<double>(st.f_blocks) * st.f_frsize / 1073741824.0;
        double used = static_cast<double>(st.f_blocks - st.f_bfree) * st.f_frsize / 1073741824.0;
        EXPECT_NEAR(list.entries[i].size_gb, size, 0.01) << list.entries[i].mount_point;
        EXPECT_NEAR(list.entries[i].used_gb, used, 0.05) << list.entries[i].mount_point;
        // Exact bytes, as statvfs gives them; available leaves the blocks
        // reserved for the superuser out (other processes may write in
        // between, so it is compared within 64 MiB).
        EXPECT_EQ(list.entries[i].size_bytes, static_cast<long long>(st.f_blocks * st.f_frsize));
        EXPECT_NEAR(static_cast<double>(list.entries[i].available_bytes),
                    static_cast<double>(st.f_bavail * st.f_frsize), 64.0 * 1024 * 1024);
    }
    EXPECT_EQ(json_error(teralune_disk()), "");
}

// The root file system in df's own terms: size, available and the Use%
// that df computes from used over used + available.
TEST(Disk, ThisMachinesRootAgreesWithDf) {
    FILE* p = popen("df -B1 --output=size,used,avail,pcent / 2>/dev/null | tail -1", "r");
    long long size = -1, used = -1, avail = -1, pcent = -1;
    int got = p ? fscanf(p, "%lld %lld %lld %lld%%", &size, &used, &avail, &pcent) : 0;
    if (p)
        pclose(p);
    if (got != 4)
        GTEST_SKIP() << "df -B1 --output does not report /";
    tl_disk_list list;
    tl_impl_disk(&list);
    for (int i = 0; i < list.count; i++) {
        const tl_disk_entry& e = list.entries[i];
        if (strcmp(e.mount_point, "/") != 0)
            continue;
        EXPECT_EQ(e.size_bytes, size);
        EXPECT_NEAR(static_cast<double>(e.used_bytes), static_cast<double>(used), 64.0 * 1024 * 1024);
        EXPECT_NEAR(static_cast<double>(e.available_bytes), static_cast<double>(avail), 64.0 * 1024 * 1024);
        double df_percent = 100.0 * static_cast<double>(e.used_bytes) / static_cast<double>(e.used_bytes + e.available_bytes);
        EXPECT_NEAR(std::ceil(df_percent), static_cast<double>(pcent), 1.0);
        return;
    }
    GTEST_SKIP() << "/ is no data file system this library lists";
}

// ---- gpu -------------------------------------------------------------------

void add_card(Machine& m, int n, const char* vendor, const char* device, const char* pci_class,
              const char* driver_link, int connectors) {
    const std::string dir = "/sys/class/drm/card" + std::to_string(n) + "/device";
    m.dirs.push_back(dir);
    if (vendor)
        m.files[dir + "/vendor"] = vendor;
    if (device)
        m.files[dir + "/device"] = device;
    if (pci_class)
        m.files[dir + "/class"] = pci_class;
    if (driver_link)
        m.links[dir + "/driver"] = driver_link;
    const char* names[] = {"HDMI-A-1", "DP-1", "eDP-1", "DP-2"};
    for (int i = 0; i < connectors; i++)
        m.dirs.push_back("/sys/class/drm/card" + std::to_string(n) + "-" + names[i]);
}

std::string gpu_entry(const std::string& vendor, const std::string& model, const std::string& driver, int outputs,
                      const std::string& names = "\"vendor_name\":\"unknown\",\"device_name\":\"unknown\"") {
    return "{\"vendor\":\"" + vendor + "\",\"model\":\"" + model + "\",\"vram_mb\":\"unknown\",\"driver_version\":\"" +
           driver + "\",\"output_count\":" + std::to_string(outputs) + "," + names + "}";
}

// A machine of its own root without a PCI ID database, unless a case
// writes one.
Machine gpu_machine() {
    Machine m;
    m.writable_root = true;
    m.covers = {"/sys/class"};
    m.absent = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
    return m;
}

// A few vendors of the database as it is laid out: comments, devices under
// their vendor, subsystems under their device, the classes after the
// vendors.
const char PCI_IDS_TEXT[] =
    "#\tList of PCI ID's\n#\n# Vendors, devices and subsystems. Please keep sorted.\n\n"
    "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
    "\t\t1002 0e3a  Radeon RX 6900 XT\n\t73ff  Navi 23 [Radeon RX 6600/6600 XT/6600M]\n"
    "10de  NVIDIA Corporation\n\t0020  NV4 [Riva TNT]\n# a comment inside the block\n"
    "\t2484  GA104 [GeForce RTX 3070]\n\t\t2484 147e  not a device line\n"
    "8086  Intel Corporation\n\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
    "ffff  Illegal Vendor ID\n\n"
    "# List of known device classes, subclasses and programming interfaces\n"
    "C 00  Unclassified device\n\t00  Non-VGA unclassified device\n";

// The driver's own statement of the video memory, in bytes.
TEST(Gpu, VideoMemoryFromTheDriver) {
    const struct {
        const char* text;
        long long mb;
    } cases[] = {{"8573157376\n", 8176}, {"1048575\n", 0}, {"0\n", 0}, {"", -1}, {"-5\n", -1}, {"12 GB\n", -1},
                 // 2^64 - 1 bytes, and figures beyond 64 bits.
                 {"18446744073709551615\n", 17592186044415}, {"18446744073709551616\n", -1},
                 {"123456789012345678901234567890\n", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(tl_vram_mb(c.text), c.mb) << c.text;
    Machine m = gpu_machine();
    add_card(m, 0, "0x1002\n", "0x73bf\n", "0x030000\n", nullptr, 1);
    m.files["/sys/class/drm/card0/device/mem_info_vram_total"] = "17163091968\n";
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_gpu()); });
    EXPECT_EQ(out, "{\"gpu\":[{\"vendor\":\"0x1002\",\"model\":\"PCI 0x1002:0x73bf (driver: unknown)\","
                   "\"vram_mb\":16368,\"driver_version\":\"unknown\",\"output_count\":1,"
                   "\"vendor_name\":\"unknown\",\"device_name\":\"unknown\"}]}");
}

TEST(Gpu, DriverFileOrBoundDriver) {
    Machine m = gpu_machine();
    m.covers.push_back("/sys/bus");
    add_card(m, 1, "0x8086\n", "0x3e92\n", "0x030000\n", "/sys/bus/pci/drivers/i915", 3);
    add_card(m, 3, nullptr, nullptr, nullptr, nullptr, 0);
    add_card(m, 4, "0x10de\n", "0x1eb8\n", "0x020000\n", "../nvidia", 1);
    add_card(m, 10, "0x1002\n", "0x1\n", "0x030000\n", "amdgpu", 2);
    m.dirs.push_back("/sys/bus/pci/drivers/i915");
    m.dirs.push_back("/sys/class/drm/renderD128");
    m.files["/sys/class/drm/version"] = "drm 1.1.0\n";
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_gpu()); });
    EXPECT_EQ(out, "{\"gpu\":[" + gpu_entry("0x8086", "PCI 0x8086:0x3e92 (driver: i915)", "i915", 3) + "," +
                       gpu_entry("unknown", "PCI ????:???? (driver: unknown)", "unknown", 0) + "]}");
    Machine with_file = gpu_machine();
    add_card(with_file, 0, "0x1af4\n", "0x1050\n", "0x030000\n", nullptr, 0);
    with_file.files["/sys/class/drm/card0/device/driver/module/driver"] = " virtio-gpu 1.0 \n";
    RUN_ON_MACHINE_OR_SKIP(file_out, with_file, [] { return std::string(teralune_gpu()); });
    EXPECT_EQ(file_out, "{\"gpu\":[" + gpu_entry("0x1af4", "PCI 0x1af4:0x1050 (driver: virtio-gpu 1.0)",
                                                 "virtio-gpu 1.0", 0) + "]}");
}

// The names of the vendor and the device, each found or not on its own;
// the search ends at the vendor's block and never takes a subsystem line
// or a class for a device.
TEST(Gpu, NamesFromThePciIdDatabase) {
    const struct {
        const char* vendor;
        const char* device;
        const char* vendor_name;
        const char* device_name;
    } cases[] = {
        {"0x10de", "0x2484", "NVIDIA Corporation", "GA104 [GeForce RTX 3070]"},
        {"0x1002", "0x73FF", "Advanced Micro Devices, Inc. [AMD/ATI]", "Navi 23 [Radeon RX 6600/6600 XT/6600M]"},
        {"0x10de", "0x147e", "NVIDIA Corporation", "-"},
        {"0x10de", "0x9999", "NVIDIA Corporation", "-"},
        {"0x1002", "0x2484", "Advanced Micro Devices, Inc. [AMD/ATI]", "-"},
        {"0x8086", "0x0000", "Intel Corporation", "-"},
        {"0x8086", "0x3e92", "Intel Corporation", "CoffeeLake-S GT2 [UHD Graphics 630]"},
        {"0xffff", "0x0000", "Illegal Vendor ID", "-"},
        {"0x1234", "0x1111", "-", "-"},
        {"0x0000", "0x00", "-", "-"},
        {"junk", "0x2484", "-", "-"},
        {"0x10de", "", "NVIDIA Corporation", "-"},
    };
    for (const auto& c : cases) {
        char buf[64], vendor[128] = "-", device[256] = "-";
        tl_lines lines;
        tl_lines_from_text(&lines, PCI_IDS_TEXT, buf, sizeof buf);
        tl_pci_names(&lines, c.vendor, c.device, vendor, sizeof vendor, device, sizeof device);
        EXPECT_STREQ(vendor, c.vendor_name) << c.vendor << ":" << c.device;
        EXPECT_STREQ(device, c.device_name) << c.vendor << ":" << c.device;
    }
}

// On a machine: the first database that exists, one of 4 MB whose vendor
// block is its last, and none.
TEST(Gpu, NamesOnFixtureMachines) {
    std::string big = "1000  Broadcom / LSI\n";
    for (int i = 0; big.size() < (4u << 20); i++) {
        char line[80];
        snprintf(line, sizeof line, "\t%04x  A storage controller of a long line, number %d\n", i % 65536, i);
        big += line;
    }
    big += "10de  NVIDIA Corporation\n\t2484  GA104 [GeForce RTX 3070]\n";
    const std::string nvidia = "\"vendor_name\":\"NVIDIA Corporation\",\"device_name\":\"GA104 [GeForce RTX 3070]\"";
    const struct {
        const char* what;
        std::map<std::string, std::string> files;
        std::string names;
    } cases[] = {
        {"misc", {{"/usr/share/misc/pci.ids", PCI_IDS_TEXT}}, nvidia},
        {"hwdata", {{"/usr/share/hwdata/pci.ids", PCI_IDS_TEXT}}, nvidia},
        {"misc before hwdata", {{"/usr/share/misc/pci.ids", "10de  First\n"}, {"/usr/share/hwdata/pci.ids", PCI_IDS_TEXT}},
         "\"vendor_name\":\"First\",\"device_name\":\"unknown\""},
        {"4 MB, the vendor last", {{"/usr/share/misc/pci.ids", big}}, nvidia},
    };
    for (const auto& c : cases) {
        Machine m = gpu_machine();
        add_card(m, 0, "0x10de\n", "0x2484\n", "0x030000\n", nullptr, 1);
        for (const auto& [path, text] : c.files)
            m.files[path] = text;
        RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_gpu()); });
        EXPECT_EQ(out, "{\"gpu\":[" + gpu_entry("0x10de", "PCI 0x10de:0x2484 (driver: unknown)", "unknown", 1, c.names) +
                           "]}")
            << c.what;
    }
}

TEST(Gpu, NoCards) {
    Machine m = gpu_machine();
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_gpu()); });
    EXPECT_EQ(out, "{\"gpu\":[]}");
}

TEST(Gpu, DisplayClass) {
    EXPECT_TRUE(tl_is_display_class("0x030000"));
    EXPECT_TRUE(tl_is_display_class("0x038000"));
    EXPECT_TRUE(tl_is_display_class(""));
    EXPECT_TRUE(tl_is_display_class("-1"));
    EXPECT_FALSE(tl_is_display_class("0x020000"));
    EXPECT_FALSE(tl_is_display_class("0x0300"));
    EXPECT_FALSE(tl_is_display_class("junk"));
}

// ---- battery ---------------------------------------------------------------

void add_battery(Machine& m, const std::string& name, const std::map<std::string, std::string>& attributes) {
    const std::string dir = "/sys/class/power_supply/" + name;
    m.dirs.push_back(dir);
    for (const auto& [k, v] : attributes)
        m.files[dir + "/" + k] = v;
}

TEST(Battery, StatusAndRemainingTime) {
    EXPECT_EQ(tl_battery_plugged("Charging"), 1);
    EXPECT_EQ(tl_battery_plugged("FULL"), 1);
    EXPECT_EQ(tl_battery_plugged("discharging"), 0);
    EXPECT_EQ(tl_battery_plugged("Not charging"), -1);
    EXPECT_EQ(tl_battery_plugged(""), -1);
    EXPECT_EQ(tl_battery_seconds_left("30000000\n", "10000000\n", "Discharging"), 10800);
    EXPECT_EQ(tl_battery_seconds_left("1", "7200", "DISCHARGING"), 0);
    EXPECT_EQ(tl_battery_seconds_left("1", "7199", "Discharging"), 0);
    EXPECT_EQ(tl_battery_seconds_left("2", "7199", "Discharging"), 1);
    EXPECT_EQ(tl_battery_seconds_left("30000000", "10000000", "Charging"), -1);
    EXPECT_EQ(tl_battery_seconds_left("30000000", "0", "Discharging"), -1);
    EXPECT_EQ(tl_battery_seconds_left("", "10", "Discharging"), -1);
    EXPECT_EQ(tl_battery_seconds_left("9223372036854775807", "1", "Discharging"), 9200000000000000000LL);
}

// A charge limit: the battery says "Not charging" while the mains supply is
// online. The mains supplies decide where there are any.
TEST(Battery, MainsSupplies) {
    EXPECT_EQ(tl_power_plugged(1, 1, "Not charging"), 1);
    EXPECT_EQ(tl_power_plugged(2, 0, "Charging"), 0);
    EXPECT_EQ(tl_power_plugged(2, 1, "Discharging"), 1);
    EXPECT_EQ(tl_power_plugged(0, 0, "Not charging"), -1);
    EXPECT_EQ(tl_power_plugged(0, 0, "Full"), 1);
    const struct {
        const char* what;
        const char* online; // null: no mains supply
        const char* plugged;
    } cases[] = {{"mains online", "1\n", "1"}, {"mains offline", "0\n", "0"}, {"no mains", nullptr, "\"unknown\""}};
    for (const auto& c : cases) {
        Machine m;
        m.covers = {"/sys/class"};
        if (c.online)
            add_battery(m, "ADP1", {{"type", "Mains\n"}, {"online", c.online}});
        add_battery(m, "ucsi-source-psy-USBC000:001", {{"type", "USB\n"}, {"online", "1\n"}});
        add_battery(m, "BAT0", {{"type", "Battery\n"}, {"capacity", "80\n"}, {"status", "Not charging\n"}});
        RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_battery()); });
        EXPECT_EQ(out, std::string("{\"battery\":[{\"model\":\"unknown\",\"percent\":80,\"power_plugged\":") + c.plugged +
                           ",\"state\":\"Not charging\",\"time_remaining_seconds\":\"unknown\",\"name\":\"BAT0\"}]}")
            << c.what;
    }
}

TEST(Battery, PowerSupplyTree) {
    Machine m;
    m.covers = {"/sys/class"};
    add_battery(m, "AC", {{"online", "1\n"}, {"capacity", "100\n"}});
    add_battery(m, "bat0", {{"capacity", "50\n"}});
    add_battery(m, "BAT0", {{"capacity", "87\n"}, {"status", "Discharging\n"}, {"model_name", "Li-ion \"5\"\n"},
                            {"energy_now", "30000000\n"}, {"power_now", "10000000\n"}});
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_battery()); });
    // AC names no type: it is no mains supply, and the status decides.
    EXPECT_EQ(out, "{\"battery\":[{\"model\":\"Li-ion \\\"5\\\"\",\"percent\":87,\"power_plugged\":0,"
                   "\"state\":\"Discharging\",\"time_remaining_seconds\":10800,\"name\":\"BAT0\"}]}");
}

TEST(Battery, OddBatteries) {
    Machine m;
    m.covers = {"/sys/class"};
    add_battery(m, "BAT1", {{"capacity", "-3\n"}, {"status", "charging\n"}, {"manufacturer", "Maker\n"},
                            {"energy_now", "5"}, {"power_now", "5"}});
    add_battery(m, "BATX", {{"capacity", "x"}, {"model_name", std::string(100, 'm')}});
    add_battery(m, "BAT9", {{"status", "Full\n"}});
    m.dirs.push_back("/sys/class/power_supply/BAT8/capacity");
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_battery()); });
    EXPECT_EQ(json_error(out), "");
    EXPECT_NE(out.find("{\"model\":\"Maker\",\"percent\":\"unknown\",\"power_plugged\":1,\"state\":\"charging\","
                       "\"time_remaining_seconds\":\"unknown\",\"name\":\"BAT1\"}"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("{\"model\":\"" + std::string(63, 'm') + "\",\"percent\":0,\"power_plugged\":\"unknown\","
                       "\"state\":\"unknown\",\"time_remaining_seconds\":\"unknown\",\"name\":\"BATX\"}"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("BAT9"), std::string::npos);
    EXPECT_EQ(out.find("BAT8"), std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '{'), 3);
}

TEST(Battery, AtMostFour) {
    Machine m;
    m.covers = {"/sys/class"};
    for (int i = 0; i < 5; i++)
        add_battery(m, "BAT" + std::to_string(i), {{"capacity", std::to_string(10 + i) + "\n"}});
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_battery()); });
    EXPECT_EQ(std::count(out.begin(), out.end(), '{'), 5) << out;
    EXPECT_EQ(json_error(out), "");
}

TEST(Battery, NoPowerSupplies) {
    Machine m;
    m.covers = {"/sys/class"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_battery()); });
    EXPECT_EQ(out, "{\"battery\":[]}");
}

} // namespace
