/*
 * Checks the disk, GPU and battery readings from small parsing functions up to the finished JSON.
 * Parsing and arithmetic are tested directly with tables of cases. For whole documents a Machine
 * is first filled with files, links and directories; RUN_ON_MACHINE_OR_SKIP then runs a function
 * on it and hands back the string it returns. That string also carries setup failures, so a failed
 * mount shows up in the comparison or becomes a skip. Further disk tests compare the library with
 * this machine's own mount table, statvfs, df and findmnt, with tolerances where other processes
 * may write in between.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pci_ids.h"
#include "mounts.h"
#include "readers.h"
#include "records.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"
#include "battery.h"
#include "disk.h"
#include "gpu.h"

namespace {

// ---- disk ------------------------------------------------------------------

// What the disk list takes from a mountinfo line: the source, mount point,
// type and the mount's own options, escapes decoded, and the device number.
TEST(Disk, MountinfoLines) {
    // A null expected value means that the line must be refused. That covers a line whose part
    // after the dash ends before the super options, a line in the older mounts layout, and an
    // empty one.
    const struct {
        std::string line;
        const char* expected; // "source|mount point|type|options|major:minor", or null
    } cases[] = {
        {"29 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro",
         "/dev/nvme0n1p2|/|ext4|rw,relatime|259:2"},
        {"31 24 8:17 / /media/my\\040disk ro,nosuid,nodev shared:80 master:2 - vfat /dev/disk\\040one rw,fmask=0022",
         "/dev/disk one|/media/my disk|vfat|ro,nosuid,nodev|8:17"},
        {"58 29 0:48 /@home /home rw,relatime - btrfs /dev/sda1 rw,subvol=/@home", "/dev/sda1|/home|btrfs|rw,relatime|0:48"},
        {"32 24 0:45 / /x\\012y\\134z rw - tmpfs a\\011b rw", "a\tb|/x\ny\\z|tmpfs|rw|0:45"},
        // A number that is none: the mount stays, without a device.
        {"40 1 8 / /a rw - ext4 /dev/sdb rw", "/dev/sdb|/a|ext4|rw|0:0"},
        {"40 1 -8:1 / /a rw - ext4 /dev/sdb rw", "/dev/sdb|/a|ext4|rw|0:0"},
        {"40 1 8:x / /a rw - ext4 /dev/sdb rw", "/dev/sdb|/a|ext4|rw|0:0"},
        {"40 1 99999:1 / /a rw - ext4 /dev/sdb rw", "/dev/sdb|/a|ext4|rw|0:0"},
        // A head cut in the super options still names the mount.
        {"41 1 7:0 / /snap/core22/1380 ro,nodev,relatime - squashfs /dev/loop0 ro,errors=cont",
         "/dev/loop0|/snap/core22/1380|squashfs|ro,nodev,relatime|7:0"},
        {"41 1 7:0 / /snap ro - squashfs /dev/loop0", nullptr},
        {"/dev/sda1 / ext4 rw,relatime 0 0", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // The parser is given a writable buffer, so it works on a copy and c.line stays whole for
        // the failure message.
        std::string line = c.line;
        tl_mount_entry m;
        bool ok = tl_parse_mountinfo_line(line.data(), &m);
        // The result is joined into one string, so a single comparison covers the return value and
        // the parsed fields. The entry's fields are read only when the parser succeeded.
        std::string got = ok ? std::string(m.source) + "|" + m.mount_point + "|" + m.fstype + "|" + m.options + "|" +
                                   std::to_string(m.major) + ":" + std::to_string(m.minor)
                             : "none";
        EXPECT_EQ(got, c.expected ? c.expected : "none") << c.line;
    }
}

TEST(Disk, ReadOnlyAndLabels) {
    // The first option decides, and it must be exactly "ro": "row" and "r" do not count, and
    // neither does an "ro" that comes after "rw".
    for (const char* ro : {"ro", "ro,relatime", "ro,nosuid,nodev,noexec"})
        EXPECT_TRUE(tl_is_read_only(ro)) << ro;
    for (const char* rw : {"rw", "rw,relatime", "", "row", "rw,ro", "r"})
        EXPECT_FALSE(tl_is_read_only(rw)) << rw;
    // The size counts the terminating null. "ab" and the two bytes of é need 5 bytes in all, so
    // with 4 there is room for just one byte of é and the whole character is dropped.
    const struct {
        const char* name;
        size_t size;
        const char* label;
    } labels[] = {
        {"root", 128, "root"},
        {"My\\x20Data", 128, "My Data"},
        {"a\\x2fb\\x5cc", 128, "a/b\\c"},
        {"Donn\\xc3\\xa9es", 128, "Données"},
        {"Photos\\x20\\xe2\\x80\\x94\\x202024", 128, "Photos — 2024"},
        // Escapes that are none stay as they are.
        {"x\\x2", 128, "x\\x2"},
        {"x\\xZZ\\", 128, "x\\xZZ\\"},
        {"\\X41", 128, "\\X41"},
        // Cut to fit, on a character boundary.
        {"ab\\xc3\\xa9", 4, "ab"},
        {"ab\\xc3\\xa9", 5, "abé"},
        {"", 128, ""},
    };
    for (const auto& c : labels) {
        // Filling the buffer with a visible letter makes a missing terminator show up as trailing
        // z's, most of all for the empty name.
        char label[128];
        memset(label, 'z', sizeof label);
        tl_decode_label(c.name, label, c.size);
        EXPECT_STREQ(label, c.label) << c.name;
    }
}

TEST(Disk, AcceptedTypes) {
    // "extra" passes because names that begin with "ext" are accepted as a group. The other names
    // have to match in full and in lower case, which is why "overlayfs", "next4" and "XFS" are
    // refused below.
    for (const char* yes : {"ext2", "ext3", "ext4", "extra", "xfs", "btrfs", "zfs", "f2fs", "apfs", "ntfs", "ntfs3",
                            "vfat", "exfat", "tmpfs", "overlay"})
        EXPECT_TRUE(tl_is_data_filesystem(yes)) << yes;
    for (const char* no : {"proc", "devtmpfs", "nfs", "cifs", "squashfs", "fuseblk", "Ext4", "next4", "XFS", "overlayfs"})
        EXPECT_FALSE(tl_is_data_filesystem(no)) << no;
}

TEST(Disk, SizesFromFragments) {
    struct statvfs st = {};
    // The preferred block size is deliberately 256 times the fragment size. The block counts are
    // in units of f_frsize, so a calculation with f_bsize would give sizes 256 times too large.
    st.f_bsize = 1 << 20;
    st.f_frsize = 4096;
    tl_disk_entry e = {};
    // Reserved blocks count as free in percent, and are left out of both
    // sides in percent_available.
    const struct {
        // 262144 fragments of 4096 bytes make 1 GiB. In the case of a root that reserves blocks,
        // used is 1000000 - 923000 = 77000, which is 7.7 % of the total. Over used plus available,
        // 77000 + 304000 = 381000, it is about 20.2 %.
        const char* what;
        unsigned long long blocks, free_blocks, available;
        double size_gb, used_gb, percent, percent_available;
    } cases[] = {
        {"100 GiB of 4 KiB fragments, no reserve", 100ULL * 262144, 75ULL * 262144, 75ULL * 262144, 100.0, 25.0, 25.0, 25.0},
        {"no blocks", 0, 0, 0, 0.0, 0.0, 0.0, 0.0},
        {"5 % reserved, the rest full", 1000, 50, 0, 1000.0 * 4096 / 1073741824, 950.0 * 4096 / 1073741824, 95.0,
         100.0},
        {"a root that reserves blocks", 1000000, 923000, 304000, 1000000.0 * 4096 / 1073741824,
         77000.0 * 4096 / 1073741824, 7.7, 77000.0 * 100 / 381000},
        // Some network and FUSE file systems report more free blocks than blocks.
        {"more free than there is", 1000, 4000, 4000, 1000.0 * 4096 / 1073741824, 0.0, 0.0, 0.0},
    };
    // The same entry is filled again for each case, so a field that tl_disk_sizes left unset would
    // keep the figure of the case before. The case without blocks relies on this: it follows one
    // of 100 GiB and must come out as zeros, not as a division by zero.
    for (const auto& c : cases) {
        st.f_blocks = c.blocks;
        st.f_bfree = c.free_blocks;
        st.f_bavail = c.available;
        tl_disk_sizes(&st, &e);
        EXPECT_DOUBLE_EQ(e.size_gb, c.size_gb) << c.what;
        EXPECT_DOUBLE_EQ(e.used_gb, c.used_gb) << c.what;
        EXPECT_DOUBLE_EQ(e.percent, c.percent) << c.what;
        EXPECT_DOUBLE_EQ(e.percent_available, c.percent_available) << c.what;
    }
    // Inodes as df -i counts them.
    const struct {
        // Used is total minus free. With 10 inodes and 40 free it stays at 0 and does not wrap
        // around, and the last case needs the full unsigned 64-bit range. A total of 0 still
        // counts as known here.
        unsigned long long files, free_files, used;
    } inodes[] = {{6553600, 6012345, 541255}, {0, 0, 0}, {1000, 1000, 0}, {10, 40, 0},
                  {18446744073709551615ULL, 1, 18446744073709551614ULL}};
    for (const auto& c : inodes) {
        st.f_files = c.files;
        st.f_ffree = st.f_favail = c.free_files;
        tl_disk_sizes(&st, &e);
        EXPECT_TRUE(e.inodes_total.is_known && e.inodes_used.is_known && e.inodes_free.is_known) << c.files;
        EXPECT_EQ(e.inodes_total.value, c.files);
        EXPECT_EQ(e.inodes_used.value, c.used) << c.files;
        EXPECT_EQ(e.inodes_free.value, c.free_files);
    }
}

// A table of "source mount-point type [options]" lines as mountinfo writes
// it, each mount numbered in turn; lines of fewer fields stay as they are.
std::string as_mountinfo(const std::string& table) {
    // For example "/dev/sda1 /data ext4 rw 0 0" as the first mount becomes "21 1 0:21 / /data rw -
    // ext4 /dev/sda1 rw". The two trailing numbers are dropped.
    std::string out;
    size_t at = 0, n = 0;
    while (at < table.size()) {
        size_t end = table.find('\n', at);
        if (end == std::string::npos)
            end = table.size();
        std::string line = table.substr(at, end - at);
        // For a last line without a newline this steps past the end of the table, which ends the
        // loop.
        at = end + 1;
        std::vector<std::string> fields;
        // Splits at blanks and tabs. Several in a row give empty pieces, which are not stored, so
        // fields[0] to fields[3] are the source, the mount point, the type and the options.
        for (size_t i = 0; i < line.size();) {
            size_t j = line.find_first_of(" \t", i);
            j = j == std::string::npos ? line.size() : j;
            if (j > i)
                fields.push_back(line.substr(i, j - i));
            i = j + 1;
        }
        // Such a line is passed on unchanged and uses up no number, so a table can also hold lines
        // that the parser has to refuse.
        if (fields.size() < 3) {
            out += line + "\n";
            continue;
        }
        // The number serves both as mount id and as minor device number, so no two mounts in a
        // table share a device.
        std::string id = std::to_string(++n + 20);
        out += id + " 1 0:" + id + " / " + fields[1] + " " + (fields.size() > 3 ? fields[3] : "rw") + " - " +
               fields[2] + " " + fields[0] + " rw\n";
    }
    return out;
}

// The mount points that the disk list keeps from a mount table, in order.
std::vector<std::string> chosen_mounts(const std::string& table) {
    // This is the line reader's working buffer. The table of 5000 stacked mounts is larger than
    // these 64 KiB, so it cannot be held there at once.
    std::vector<char> buf(64 * 1024);
    tl_lines r;
    // Kept in a named variable so that the text lives as long as the reader works on it.
    std::string mountinfo = as_mountinfo(table);
    tl_lines_from_text(&r, mountinfo.c_str(), buf.data(), buf.size());
    std::vector<std::string> kept;
    // The lambda captures nothing, so it can be passed as a plain function, and the vector travels
    // through the context pointer. Source and mount point are copied into a new string during the
    // call, so nothing kept depends on the entry afterwards.
    auto keep = [](void* context, const tl_mount_entry* m) {
        static_cast<std::vector<std::string>*>(context)->push_back(std::string(m->source) + " " + m->mount_point);
    };
    // 32 is the number of places in the list, and the expected lists below are worked out for it.
    // A failure is reported without stopping, and the mounts kept so far are still returned.
    EXPECT_TRUE(tl_choose_mounts(&r, 32, keep, &kept));
    return kept;
}

// Both ends are included: mount_lines(0, 39, "xfs") gives 40 lines, the first of them "m0 /m/0 xfs
// rw 0 0".
std::string mount_lines(int first, int last, const char* type) {
    std::string lines;
    for (int i = first; i <= last; i++)
        lines += "m" + std::to_string(i) + " /m/" + std::to_string(i) + " " + type + " rw 0 0\n";
    return lines;
}

// The counterpart to mount_lines, in the form that chosen_mounts returns: number 0 is "m0 /m/0".
// Both ends are included here too.
std::vector<std::string> kept_names(int first, int last) {
    std::vector<std::string> names;
    for (int i = first; i <= last; i++)
        names.push_back("m" + std::to_string(i) + " /m/" + std::to_string(i));
    return names;
}

// Lets an expected list be written as a sum of ranges and single names. The left side is taken by
// value, so appending to it changes no list of the caller.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// At most 32, the device-backed file systems before memory and overlay
// ones, in the table's order; a mount that a later one covers at the same
// point is not listed.
TEST(Disk, WhichMountsTheListKeeps) {
    // Of 40 mounts the 20 odd ones are ext4 and are all kept, which leaves 12 places for tmpfs.
    // The even numbers 0 to 22 take these, hence the test for i < 24. The proc line after each
    // mount shows that a refused type uses up no place.
    std::string alternating;
    std::vector<std::string> alternating_kept;
    for (int i = 0; i < 40; i++) {
        alternating += mount_lines(i, i, i % 2 ? "ext4" : "tmpfs") + "proc /proc proc rw 0 0\n";
        if (i < 24 || i % 2)
            alternating_kept.push_back(kept_names(i, i)[0]);
    }
    // Where a disk comes after the places are full, the last memory mount gives way: 40 tmpfs and
    // then a disk keep m0 to m30 and the disk. Covering is judged by mount point alone, so an nfs
    // mount, which is not listed itself, still removes the xfs below it. In the case of the
    // covered disk, m5 and /dev/sda1 both go, and the remaining 31 leave room for /dev/sda2.
    const struct {
        const char* what;
        std::string table;
        std::vector<std::string> kept;
    } cases[] = {
        {"the first 32 when all are alike", mount_lines(0, 39, "xfs"), kept_names(0, 31)},
        {"every device-backed one, memory ones in the places left", alternating, alternating_kept},
        {"40 tmpfs and a later disk", mount_lines(0, 39, "tmpfs") + "/dev/sda1 /data ext4 rw 0 0\n",
         kept_names(0, 30) + std::vector<std::string>{"/dev/sda1 /data"}},
        {"overlay gives way as tmpfs does", mount_lines(0, 31, "overlay") + mount_lines(32, 32, "zfs"),
         kept_names(0, 30) + kept_names(32, 32)},
        {"more disks than places", mount_lines(0, 9, "tmpfs") + mount_lines(10, 49, "btrfs"), kept_names(10, 41)},
        {"an over-mounted /dev/shm is listed once, as the upper mount",
         "tmpfs /dev/shm tmpfs rw 0 0\n/dev/sda1 / ext4 rw 0 0\nshm2 /dev/shm tmpfs rw 0 0\n",
         {"/dev/sda1 /", "shm2 /dev/shm"}},
        {"the last of three at one point", "a /x tmpfs rw\nb /x ext4 rw\nc /x vfat rw\nd /y tmpfs rw\n",
         {"c /x", "d /y"}},
        {"covered by a file system of another kind", "/dev/sdb1 /mnt/a xfs rw\nsrv:/x /mnt/a nfs rw\n", {}},
        {"a covered mount leaves its place to a later one",
         mount_lines(0, 32, "tmpfs") + "again /m/0 tmpfs rw 0 0\n", kept_names(1, 32)},
        {"a covered disk leaves its place to a memory one", mount_lines(0, 31, "tmpfs") +
         "/dev/sda1 /m/5 ext4 rw\n/dev/sda2 /m/5 tmpfs rw\n",
         kept_names(0, 4) + kept_names(6, 31) + std::vector<std::string>{"/dev/sda2 /m/5"}},
        {"a point that differs in one byte, escaped", "a /x\\040y tmpfs rw\nb /x\\040z tmpfs rw\nc /x\\040y ext4 rw\n",
         {"b /x z", "c /x y"}},
        {"lines that are no mounts, and other types", "short line\n\nproc /proc proc rw\nsrv:/e /e nfs rw\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chosen_mounts(c.table), c.kept) << c.what;
    // Thousands of mounts, each over the last: only the last is listed.
    std::string stacked;
    // Far more mounts than places share one point, so a covered mount has to give its place back
    // while the table is still being read.
    for (int i = 0; i < 5000; i++)
        stacked += "s" + std::to_string(i) + " /stack tmpfs rw 0 0\n";
    EXPECT_EQ(chosen_mounts(stacked), std::vector<std::string>{"s4999 /stack"});
}

TEST(Disk, TheCapKeepsTheDisksOfTheMountTable) {
    std::string mounts;
    // The mount points do not exist, so their sizes cannot be read, but the mounts must still be
    // listed.
    for (int i = 0; i < 40; i++)
        mounts += "tmpfs /nonexistent/t" + std::to_string(i) + " tmpfs rw 0 0\nproc /proc proc rw 0 0\n";
    mounts += "/dev/sda1 /nonexistent/data ext4 rw 0 0\n";
    Machine m;
    m.files["/proc/self/mountinfo"] = as_mountinfo(mounts);
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_disk()); });
    EXPECT_EQ(json_error(out), "");
    // The rest of an entry whose mount point gives no sizes. The two GB figures are written as 0.0
    // and the other figures as "unknown". The read-only mark and the options come from the mount
    // table and are therefore still known.
    const std::string unsized = "\"size_gb\":0.0,\"used_gb\":0.0,\"percent\":\"unknown\",\"size_bytes\":\"unknown\","
                                "\"used_bytes\":\"unknown\",\"available_bytes\":\"unknown\",\"percent_available\":\"unknown\","
                                "\"inodes_total\":\"unknown\",\"inodes_used\":\"unknown\",\"inodes_free\":\"unknown\","
                                "\"read_only\":0,\"options\":\"rw\"}";
    std::string expected = "{\"disk\":[";
    // Of the 40 tmpfs mounts 31 remain, because the disk at the end of the table takes the last of
    // the 32 places.
    for (int i = 0; i < 31; i++)
        expected += "{\"device\":\"tmpfs\",\"mount_point\":\"/nonexistent/t" + std::to_string(i) +
                    "\",\"label\":\"unknown\",\"filesystem\":\"tmpfs\"," + unsized + ",";
    expected += "{\"device\":\"/dev/sda1\",\"mount_point\":\"/nonexistent/data\",\"label\":\"unknown\","
                "\"filesystem\":\"ext4\"," + unsized;
    EXPECT_EQ(out, expected + "]}");
}

// A tmpfs mounted over /dev/shm: the mount table lists both, statvfs sees
// the upper one, and the list shows it once, with its own figures.
TEST(Disk, AnOverMountedDevShm) {
    Machine m;
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        // The second mount differs from the first in source, size, inode limit and flags, so
        // figures or options taken from the lower one would be noticed. If either mount fails, the
        // returned text is no JSON and the checks below fail with it.
        if (mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=8m") != 0 ||
            mount("shm-upper", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,nr_inodes=2000") != 0)
            return std::string("mount failed");
        return std::string(teralune_disk());
    });
    EXPECT_EQ(json_error(out), "") << out;
    // The second search starts one character after the first hit, so it would find a second entry
    // for the same mount point.
    size_t first = out.find("\"mount_point\":\"/dev/shm\"");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("\"mount_point\":\"/dev/shm\"", first + 1), std::string::npos) << out;
    // 16 MiB are 16777216 bytes but only about 0.016 GiB, which one decimal shows as 0.0. The one
    // used inode is the root directory of the new tmpfs, and relatime is added by the kernel
    // without being asked for.
    EXPECT_NE(out.find("{\"device\":\"shm-upper\",\"mount_point\":\"/dev/shm\",\"label\":\"unknown\","
                       "\"filesystem\":\"tmpfs\",\"size_gb\":0.0,\"used_gb\":0.0,\"percent\":0.0,"
                       "\"size_bytes\":16777216,\"used_bytes\":0,\"available_bytes\":16777216,"
                       "\"percent_available\":0.0,\"inodes_total\":2000,\"inodes_used\":1,\"inodes_free\":1999,"
                       "\"read_only\":0,\"options\":\"rw,nosuid,nodev,relatime\"}"),
              std::string::npos)
        << out;
}

// A mount point of 1,220 spaces: its line in the mount table is longer than
// 4,900 bytes (each space is written "\\040"), and the mount is listed whole.
TEST(Disk, AMountLineLongerThanAPage) {
    Machine m;
    m.covers = {"/mnt"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        std::string path = "/mnt";
        // Each name is 244 bytes long, below the usual limit of 255 for one name, so the length
        // has to come from five levels. They are made from the top down because mkdir creates no
        // missing parents. Written as "\040", the 1,220 spaces take 4,880 bytes, and the slashes
        // and the other fields bring the line above 4,900.
        for (int i = 0; i < 5; i++) {
            path += "/" + std::string(244, ' ');
            mkdir(path.c_str(), 0755);
        }
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=8m") != 0)
            return std::string("mount failed");
        // The line is measured here, inside the function, because the mount exists only on the
        // prepared machine. The longest length is put before the JSON and separated from it by one
        // space.
        std::ifstream in("/proc/self/mountinfo");
        size_t longest = 0;
        for (std::string line; std::getline(in, line);)
            longest = std::max(longest, line.size());
        return std::to_string(longest) + " " + teralune_disk();
    });
    long long longest = 0;
    // Text such as "mount failed" does not begin with a number, so the test stops here and prints
    // it.
    ASSERT_EQ(sscanf(out.c_str(), "%lld", &longest), 1) << out;
    EXPECT_GT(longest, 4900);
    // The length contains no space, so the first one in the output marks where the document
    // begins.
    std::string doc = out.substr(out.find(' ') + 1);
    EXPECT_EQ(json_error(doc), "");
    EXPECT_NE(doc.find("{\"device\":\"tmpfs\",\"mount_point\":\"/mnt/" + std::string(100, ' ')), std::string::npos)
        << doc;
    // 8388608 bytes are the 8 MiB given to mount, so the sizes belong to the file system at the
    // end of the long path.
    EXPECT_NE(doc.find("\"filesystem\":\"tmpfs\",\"size_gb\":0.0,\"used_gb\":0.0,\"percent\":0.0,\"size_bytes\":8388608,"),
              std::string::npos)
        << doc;
}

TEST(Disk, NoMountTable) {
    Machine m;
    // Without a readable mount table the answer is still a valid document with an empty list, not
    // an error text.
    m.unreadable = {"/proc/self/mountinfo"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_disk()); });
    EXPECT_EQ(out, "{\"disk\":[]}");
}

TEST(Disk, AMountPointWithASpaceGetsItsSizes) {
    Machine m;
    m.covers = {"/mnt"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        // The mount table writes this space as "\040". The sizes can be found only if the name is
        // decoded before it is passed to statvfs.
        mkdir("/mnt/my disk", 0755);
        if (mount("tmpfs", "/mnt/my disk", "tmpfs", MS_RDONLY | MS_NOEXEC, "size=64m,nr_inodes=4096") != 0)
            return std::string("mount failed");
        return std::string(teralune_disk());
    });
    EXPECT_EQ(json_error(out), "");
    // 64 MiB: 0.1 GiB with one decimal, and the exact bytes.
    EXPECT_NE(out.find("{\"device\":\"tmpfs\",\"mount_point\":\"/mnt/my disk\",\"label\":\"unknown\","
                       "\"filesystem\":\"tmpfs\",\"size_gb\":0.1,\"used_gb\":0.0,\"percent\":0.0,"
                       "\"size_bytes\":67108864,\"used_bytes\":0,\"available_bytes\":67108864,"
                       "\"percent_available\":0.0,\"inodes_total\":4096,\"inodes_used\":1,\"inodes_free\":4095,"
                       "\"read_only\":1,\"options\":\"ro,noexec,relatime\"}"),
              std::string::npos)
        << out;
}

TEST(Disk, ThisMachineListsTheAcceptedMounts) {
    // The accepted mounts that no later line covers at the same point.
    std::ifstream in("/proc/self/mounts");
    // Each line becomes its mount point and whether its type is accepted. Types that are not
    // accepted are stored too, because they can cover an accepted mount. The points keep their
    // escapes, which does no harm since they are compared only with each other.
    std::vector<std::pair<std::string, bool>> mounts;
    for (std::string device, mount_point, type, rest; in >> device >> mount_point >> type && std::getline(in, rest);)
        mounts.push_back({mount_point, tl_is_data_filesystem(type.c_str())});
    int expected = 0;
    // Later lines lie on top of earlier ones, so a mount counts only if no line after it has the
    // same point. This is a separate count to hold against the library's choice.
    for (size_t i = 0; i < mounts.size(); i++) {
        bool is_covered = false;
        for (size_t j = i + 1; j < mounts.size(); j++)
            is_covered = is_covered || mounts[j].first == mounts[i].first;
        expected += mounts[i].second && !is_covered ? 1 : 0;
    }
    tl_disk_list list;
    tl_impl_disk(&list);
    EXPECT_EQ(list.count, expected < 32 ? expected : 32);
    for (int i = 0; i < list.count; i++) {
        // A mount point that statvfs cannot read, for example for lack of permission, is left out
        // of the comparison of sizes.
        struct statvfs st;
        if (statvfs(list.entries[i].mount_point, &st) != 0)
            continue;
        // Worked out from the fragment size, as the library must do. Used has the wider tolerance
        // of the two because files can change between the two readings.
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

// Every listed file system in df's own terms, df run on the same mount
// points at once: the root's size, used and available bytes, and each one's
// Use%, which df rounds up from used over used + available.
TEST(Disk, ThisMachineAgreesWithDf) {
    // The pointers in asked refer to entries of this list, so it has to stay in place until the
    // comparison is over.
    tl_disk_list list;
    tl_impl_disk(&list);
    // -B1 makes df count in single bytes, and the two dashes keep a mount point from being read as
    // an option.
    std::string command = "df -B1 --output=size,used,avail,pcent --";
    std::vector<const tl_disk_entry*> asked;
    for (int i = 0; i < list.count; i++) {
        const tl_disk_entry& e = list.entries[i];
        // Three kinds of entry cannot be asked about: one without sizes, marked by a negative
        // percentage; one whose name holds a quote, which would end the shell's quoting; and one
        // that fills its buffer and so may have been cut short.
        if (e.percent_available < 0 || strchr(e.mount_point, '\'') || strlen(e.mount_point) >= sizeof e.mount_point - 1)
            continue;
        command += std::string(" '") + e.mount_point + "'";
        asked.push_back(&e);
    }
    // Without a mount point df would report on every file system, and its lines would have no
    // entries to match.
    if (asked.empty())
        GTEST_SKIP() << "no file system the library lists has sizes";
    // tail drops the heading, so the first line read belongs to the first entry in asked. The
    // output is matched to the entries by order alone.
    FILE* p = popen((command + " 2>/dev/null | tail -n +2").c_str(), "r");
    ASSERT_NE(p, nullptr);
    size_t compared = 0;
    for (const tl_disk_entry* e : asked) {
        long long size = -1, used = -1, avail = -1;
        char pcent[16] = "";
        // The percentage is read as a word because it may be "-" instead of a number. Reading
        // stops at the first line that does not fit, and the count after the loop then reports the
        // difference.
        if (fscanf(p, "%lld %lld %lld %15s", &size, &used, &avail, pcent) != 4)
            break;
        compared++;
        if (strcmp(e->mount_point, "/") == 0) {
            EXPECT_EQ(e->size_bytes, size);
            EXPECT_NEAR(static_cast<double>(e->used_bytes), static_cast<double>(used), 64.0 * 1024 * 1024);
            EXPECT_NEAR(static_cast<double>(e->available_bytes), static_cast<double>(avail), 64.0 * 1024 * 1024);
        }
        // df writes "-" where nothing can be used (used and available 0).
        if (strcmp(pcent, "-") == 0) {
            EXPECT_EQ(e->percent_available, 0.0) << e->mount_point;
            continue;
        }
        // atof stops at the percent sign. Since df rounds up, an exact 41.2 is shown as 42, so the
        // library's value must lie between 41 and 42, with 0.1 to spare on both sides for changes
        // between the readings.
        double df_percent = atof(pcent);
        EXPECT_GE(e->percent_available, df_percent - 1.0 - 0.1) << e->mount_point;
        EXPECT_LE(e->percent_available, df_percent + 0.1) << e->mount_point;
    }
    pclose(p);
    // Fewer lines than mount points means that df left one out or printed something else, and
    // later lines may then have been compared with the wrong entries.
    EXPECT_EQ(compared, asked.size()) << command;
}

// The labels' links of a machine with a disk of four partitions, a btrfs
// home (an anonymous device number; its source names the device), a
// logical volume without a label and a memory file system. A dangling link
// and a character device of a listed device's number give no label.
TEST(Disk, LabelsFromTheLinksOfTheirDevices) {
    Machine m;
    // Hides the host's own /dev, so that only the label links and device nodes made here are
    // found.
    m.covers = {"/dev"};
    m.files["/proc/self/mountinfo"] =
        "29 1 8:2 / /nonexistent/root rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
        "56 29 8:1 / /nonexistent/boot/efi rw,relatime shared:31 - vfat /dev/sda1 rw,fmask=0077,dmask=0077\n"
        "58 29 0:48 /@home /nonexistent/home rw,relatime shared:33 - btrfs /dev/sdb rw,space_cache=v2,subvol=/@home\n"
        "61 29 8:33 / /nonexistent/media/My\\040Photos ro,nosuid,nodev,relatime shared:40 - exfat /dev/sdc1 "
        "rw,fmask=0022,dmask=0022,iocharset=utf8\n"
        "62 29 253:0 / /nonexistent/srv rw,relatime - xfs /dev/mapper/vg0-srv rw,attr2,inode64,noquota\n"
        "30 29 0:26 / /nonexistent/shm rw,nosuid,nodev shared:3 - tmpfs tmpfs rw,inode64\n";
    // The links only lead to names; the nodes made below give these names their device numbers.
    // The label "swap" leads to a character device numbered 253:0, the same as the logical volume,
    // and must not become its label. Nothing named sdz is made, so "stale" leads nowhere.
    m.links = {{"/dev/disk/by-label/root", "../../sda2"},       {"/dev/disk/by-label/EFI", "../../sda1"},
               {"/dev/disk/by-label/home", "../../sdb"},        {"/dev/disk/by-label/My\\x20Photos", "../../sdc1"},
               {"/dev/disk/by-label/stale", "../../sdz"},       {"/dev/disk/by-label/swap", "../../vdc0"},
               {"/dev/mapper/vg0-srv", "../dm-0"}};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        // The numbers match those in the mount table, except for /dev/sdb: its mount line says
        // 0:48, while the node is 8:16. The label "home" can therefore be found only through the
        // source's name.
        const struct {
            const char* path;
            mode_t kind;
            unsigned major, minor;
        } nodes[] = {{"/dev/sda1", S_IFBLK, 8, 1}, {"/dev/sda2", S_IFBLK, 8, 2},  {"/dev/sdb", S_IFBLK, 8, 16},
                     {"/dev/sdc1", S_IFBLK, 8, 33}, {"/dev/dm-0", S_IFBLK, 253, 0}, {"/dev/vdc0", S_IFCHR, 253, 0}};
        // Making device nodes needs a privilege that root in a user namespace may not have. The
        // error is returned as text with a fixed beginning, which turns into a skip below.
        for (const auto& n : nodes)
            if (mknod(n.path, n.kind | 0600, makedev(n.major, n.minor)) != 0)
                return std::string("no device nodes: mknod ") + n.path + ": " + strerror(errno);
        return std::string(teralune_disk());
    });
    if (out.rfind("no device nodes", 0) == 0)
        GTEST_SKIP() << out;
    EXPECT_EQ(json_error(out), "") << out;
    // The pieces are looked for independently of each other. The one with "read_only":1 can come
    // only from the photo disk, the single mount in the table that is read-only.
    for (const char* entry :
         {"{\"device\":\"/dev/sda2\",\"mount_point\":\"/nonexistent/root\",\"label\":\"root\",\"filesystem\":\"ext4\"",
          "{\"device\":\"/dev/sda1\",\"mount_point\":\"/nonexistent/boot/efi\",\"label\":\"EFI\",",
          "{\"device\":\"/dev/sdb\",\"mount_point\":\"/nonexistent/home\",\"label\":\"home\",",
          "{\"device\":\"/dev/sdc1\",\"mount_point\":\"/nonexistent/media/My Photos\",\"label\":\"My Photos\",",
          "\"read_only\":1,\"options\":\"ro,nosuid,nodev,relatime\"}",
          "{\"device\":\"/dev/mapper/vg0-srv\",\"mount_point\":\"/nonexistent/srv\",\"label\":\"unknown\",",
          "{\"device\":\"tmpfs\",\"mount_point\":\"/nonexistent/shm\",\"label\":\"unknown\","})
        EXPECT_NE(out.find(entry), std::string::npos) << entry << "\n" << out;
}

// Each listed file system beside df's inode columns and findmnt, run at once on the
// same mount points: inodes in df's terms, and the mount's own options.
TEST(Disk, ThisMachineAgreesWithDfOnInodesAndFindmntOnOptions) {
    tl_disk_list list;
    tl_impl_disk(&list);
    // df takes the whole list of mount points in one call, while findmnt is called once for each,
    // so the two outputs are collected separately and in the same order.
    std::string df = "df --output=itotal,iused,iavail --", findmnt = "findmnt -n -r -o VFS-OPTIONS --mountpoint";
    std::vector<const tl_disk_entry*> asked;
    for (int i = 0; i < list.count; i++) {
        const tl_disk_entry& e = list.entries[i];
        // Besides quotes, names with blanks or backslashes are left out. So are entries without
        // inode counts and those whose name fills its buffer and may have been cut.
        if (!e.inodes_total.is_known || strpbrk(e.mount_point, "'\\ \t\n") ||
            strlen(e.mount_point) >= sizeof e.mount_point - 1)
            continue;
        df += std::string(" '") + e.mount_point + "'";
        asked.push_back(&e);
    }
    if (asked.empty())
        GTEST_SKIP() << "no file system the library lists has inode counts";
    std::string counts = command_output(df + " 2>/dev/null | tail -n +2");
    std::string options;
    for (const tl_disk_entry* e : asked)
        // Of the mounts at one point the last, the one that is seen.
        options += command_output(findmnt + " '" + e->mount_point + "' 2>/dev/null | tail -n 1");
    // Two positions move through the two outputs in step, one line of each for every entry.
    const char* p = counts.c_str();
    const char* o = options.c_str();
    size_t compared = 0;
    for (const tl_disk_entry* e : asked) {
        unsigned long long total, used, free_inodes;
        int n = 0;
        char words[256] = "";
        int m = 0;
        // %n stores how many characters were read and is not counted in the result, hence the 3
        // and the 1. The positions move on only when both lines could be read.
        if (sscanf(p, "%llu %llu %llu%n", &total, &used, &free_inodes, &n) != 3 ||
            sscanf(o, "%255s%n", words, &m) != 1)
            break;
        p += n;
        o += m;
        compared++;
        // Other processes make and remove files meanwhile, and a file
        // system that makes inodes as it needs them (xfs) counts its total
        // from the free space.
        EXPECT_NEAR(static_cast<double>(e->inodes_total.value), static_cast<double>(total), 10000.0)
            << e->mount_point;
        EXPECT_NEAR(static_cast<double>(e->inodes_used.value), static_cast<double>(used), 10000.0) << e->mount_point;
        EXPECT_NEAR(static_cast<double>(e->inodes_free.value), static_cast<double>(free_inodes), 10000.0)
            << e->mount_point;
        EXPECT_STREQ(e->options, words) << e->mount_point;
        // The expected mark is worked out from findmnt's options by the rule of the library: "ro"
        // as the whole first option. "ro,nosuid" gives 1 and "rw,relatime" gives 0.
        EXPECT_EQ(e->read_only, strncmp(words, "ro", 2) == 0 && (words[2] == ',' || !words[2]) ? 1 : 0)
            << e->mount_point;
    }
    EXPECT_EQ(compared, asked.size()) << df << "\n" << counts << "\n" << options;
}

// A real ext4 with a label, loop-mounted read-only in a namespace of its
// own, its link made as udev makes it: the label, the inodes and the
// options agree with findmnt (which reads the label from the file system
// itself) and df -i.
TEST(Disk, ALabelledLoopFileSystem) {
    if (geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    if (access("/dev/loop-control", F_OK) != 0)
        GTEST_SKIP() << "no /dev/loop-control: this machine has no loop devices";
    // Prints the name of each missing tool followed by a space, so an empty result means that the
    // three are installed. The skip message relies on that last space.
    std::string missing =
        command_output("for c in mkfs.ext4 losetup findmnt; do command -v $c >/dev/null || printf '%s ' $c; done");
    if (!missing.empty())
        GTEST_SKIP() << "not installed: " << missing << "(e2fsprogs, mount, util-linux)";
    Machine m;
    // The image, the mount point and the mount are all made below /mnt, so the host's own
    // directory is not written to.
    m.covers = {"/mnt"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        const char* image = "/mnt/labelled.img";
        // ftruncate gives the image its 16 MiB without writing any data.
        int fd = open(image, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        bool is_made = fd >= 0 && ftruncate(fd, 16 << 20) == 0;
        if (fd >= 0)
            close(fd);
        // -F lets mkfs.ext4 work on a plain file, and -N asks for the 2048 inodes that are
        // expected as the total further down. The label has a space so that its escaping in the
        // link's name is tested as well.
        if (!is_made || system("mkfs.ext4 -q -F -N 2048 -L 'Test Data' /mnt/labelled.img >/dev/null 2>&1") != 0)
            return std::string("skip: mkfs.ext4 could not make the file system");
        std::string loop = command_output("losetup --find --show /mnt/labelled.img 2>/dev/null");
        // On success losetup prints the name of the device and a newline. Anything else means that
        // no device was attached.
        if (loop.size() < 2 || loop.back() != '\n')
            return std::string("skip: no free loop device");
        // Without its newline the name can be used as a path. What follows "/dev" also forms the
        // target of the label's link: "/dev/loop7" gives "../../loop7".
        loop.pop_back();
        // The device number has to be read now. The new /dev mounted below hides the original
        // node, and mknod needs the number to make another one.
        struct stat st;
        mkdir("/mnt/data", 0755);
        bool is_mounted = stat(loop.c_str(), &st) == 0 &&
                          mount(loop.c_str(), "/mnt/data", "ext4", MS_RDONLY | MS_NOSUID, "") == 0;
        // Saved at once, because running losetup in the next step may change errno before the
        // message is built.
        int mount_errno = errno;
        // Detached at once: the kernel frees it when the mount goes, with
        // this namespace.
        command_output("losetup -d " + loop);
        if (!is_mounted)
            return std::string("skip: the loop device could not be mounted: ") + strerror(mount_errno);
        // A /dev of this namespace's own with the loop device and its
        // label's link, as udev makes them.
        if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") != 0 || mkdir("/dev/disk", 0755) != 0 ||
            mkdir("/dev/disk/by-label", 0755) != 0 || mknod(loop.c_str(), S_IFBLK | 0600, st.st_rdev) != 0 ||
            symlink(("../.." + loop.substr(4)).c_str(), "/dev/disk/by-label/Test\\x20Data") != 0)
            return std::string("skip: no /dev of its own: ") + strerror(errno);
        // The order of the fields is the one that sscanf expects below: label and options from
        // findmnt, then the three inode counts from df. The library's document follows directly
        // after them.
        std::string peers = command_output("findmnt -n -r -o LABEL,VFS-OPTIONS /mnt/data; "
                                           "df --output=itotal,iused,iavail /mnt/data | tail -n 1");
        return peers + teralune_disk();
    });
    if (out.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << out.substr(6);
    char label[64], options[128];
    unsigned long long total, used, free_inodes;
    // n becomes the position where the JSON begins: the newline in the format skips the white
    // space after the last count, and %n then stores how far reading has come. It does not count
    // as a field, so five are expected.
    int n = 0;
    ASSERT_EQ(sscanf(out.c_str(), "%63s %127s %llu %llu %llu\n%n", label, options, &total, &used, &free_inodes, &n), 5)
        << out;
    std::string doc = out.substr(n);
    EXPECT_EQ(json_error(doc), "") << doc;
    EXPECT_STREQ(label, "Test\\x20Data"); // findmnt's raw output escapes the space
    // relatime was not asked for at the mount; the kernel adds it by default.
    EXPECT_STREQ(options, "ro,nosuid,relatime");
    EXPECT_EQ(total, 2048u);
    EXPECT_NE(doc.find("\"mount_point\":\"/mnt/data\",\"label\":\"Test Data\",\"filesystem\":\"ext4\""),
              std::string::npos)
        << doc;
    // The inode counts are compared exactly, without a tolerance, because the file system is
    // mounted read-only and nothing can change between df's reading and the library's.
    EXPECT_NE(doc.find("\"inodes_total\":" + std::to_string(total) + ",\"inodes_used\":" + std::to_string(used) +
                       ",\"inodes_free\":" + std::to_string(free_inodes) +
                       ",\"read_only\":1,\"options\":\"ro,nosuid,relatime\"}"),
              std::string::npos)
        << doc;
}

// ---- gpu -------------------------------------------------------------------

void add_card(Machine& m, int n, const char* vendor, const char* device, const char* pci_class,
              const char* driver_link, int connectors) {
    // A null argument leaves out that file or link, which gives a card with unknown parts. The
    // device directory is made in any case.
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
    // Connectors are directories beside the card whose names begin with the card's, such as
    // card0-HDMI-A-1. At most four can be asked for, the number of names here.
    const char* names[] = {"HDMI-A-1", "DP-1", "eDP-1", "DP-2"};
    for (int i = 0; i < connectors; i++)
        m.dirs.push_back("/sys/class/drm/card" + std::to_string(n) + "-" + names[i]);
}

std::string gpu_entry(const std::string& vendor, const std::string& model, const std::string& driver, int outputs,
                      const std::string& names = "\"vendor_name\":\"unknown\",\"device_name\":\"unknown\"") {
    // The video memory is fixed as "unknown", so this fits only cards without a file that states
    // it. The names default to "unknown" because gpu_machine has no ID database.
    return "{\"vendor\":\"" + vendor + "\",\"model\":\"" + model + "\",\"vram_mb\":\"unknown\",\"driver_version\":\"" +
           driver + "\",\"output_count\":" + std::to_string(outputs) + "," + names + "}";
}

// A machine of its own root without a PCI ID database, unless a case
// writes one.
Machine gpu_machine() {
    Machine m;
    m.writable_root = true;
    // Covering /sys/class and removing both databases keeps the host's own cards and its installed
    // names out of the results.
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
    // Bytes are turned into whole MiB and rounded down: 8573157376 / 1048576 = 8176, and one byte
    // less than a MiB gives 0. The result is -1 for text that is empty, negative, followed by a
    // unit or too large for 64 bits. The newline at the end is allowed.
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
    // 17163091968 / 1048576 = 16368, the figure expected in the document.
    m.files["/sys/class/drm/card0/device/mem_info_vram_total"] = "17163091968\n";
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_gpu()); });
    EXPECT_EQ(out, "{\"gpu\":[{\"vendor\":\"0x1002\",\"model\":\"PCI 0x1002:0x73bf (driver: unknown)\","
                   "\"vram_mb\":16368,\"driver_version\":\"unknown\",\"output_count\":1,"
                   "\"vendor_name\":\"unknown\",\"device_name\":\"unknown\"}]}");
}

TEST(Gpu, DriverFileOrBoundDriver) {
    Machine m = gpu_machine();
    m.covers.push_back("/sys/bus");
    // card1 has everything, and its driver name is the last part of the link. card3 has only its
    // device directory and is still listed, with question marks for its numbers. card4 has a class
    // that is not a display, and card10 is not expected either. The two other names in the
    // directory, renderD128 and version, are no cards.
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
    // No driver link is given here, because "driver" has to be a real directory that holds the
    // file written next. The blanks around that file's text are removed, and the text then takes
    // the place of the driver's name.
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
    // 147e stands only on a subsystem line, with two tabs, so it is no device. 2484 belongs to
    // 10de and must not be found under 1002. The comment within the block of 10de does not end it,
    // since 2484 comes after it. Hexadecimal letters match in either case.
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
        // The "-" put in beforehand shows whether a name was written at all: a name that is not
        // found must leave its buffer untouched. The line buffer is much smaller than the text, so
        // the search has to work line by line.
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
    // More than 65536 lines are needed to reach 4 MB, so the numbers start again from 0 to stay at
    // four digits. One of them is 2484 under the wrong vendor, which must not be taken for the
    // card's device.
    for (int i = 0; big.size() < (4u << 20); i++) {
        char line[80];
        snprintf(line, sizeof line, "\t%04x  A storage controller of a long line, number %d\n", i % 65536, i);
        big += line;
    }
    big += "10de  NVIDIA Corporation\n\t2484  GA104 [GeForce RTX 3070]\n";
    const std::string nvidia = "\"vendor_name\":\"NVIDIA Corporation\",\"device_name\":\"GA104 [GeForce RTX 3070]\"";
    // With both files present the first one decides, even though it names only the vendor. The
    // device then stays "unknown" and is not looked up in the second file.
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
        // gpu_machine lists both databases as absent, and the files written here bring back just
        // those that the case needs.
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
    // In PCI class codes the first byte after "0x" is the base class, and 03 means a display
    // controller. An empty class and "-1" are accepted as well, so a card without a usable class
    // is not lost, while a code of the wrong length is refused.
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
    // Also used for mains and USB supplies, since they are directories of the same kind and differ
    // in their type file.
    const std::string dir = "/sys/class/power_supply/" + name;
    m.dirs.push_back(dir);
    for (const auto& [k, v] : attributes)
        m.files[dir + "/" + k] = v;
}

TEST(Battery, StatusAndRemainingTime) {
    EXPECT_EQ(tl_battery_plugged("Charging"), 1);
    EXPECT_EQ(tl_battery_plugged("FULL"), 1);
    EXPECT_EQ(tl_battery_plugged("discharging"), 0);
    // "Not charging" does not tell whether the mains are connected, so the answer is -1, for
    // unknown. Upper and lower case are not told apart.
    EXPECT_EQ(tl_battery_plugged("Not charging"), -1);
    EXPECT_EQ(tl_battery_plugged(""), -1);
    // Energy over power gives hours, and 3600 turns them into seconds: 30000000 / 10000000 = 3
    // hours = 10800.
    EXPECT_EQ(tl_battery_seconds_left("30000000\n", "10000000\n", "Discharging"), 10800);
    EXPECT_EQ(tl_battery_seconds_left("1", "7200", "DISCHARGING"), 0);
    // Fractions are cut off, not rounded: 3600 / 7199 is just above one half and gives 0, while
    // 7200 / 7199 gives 1.
    EXPECT_EQ(tl_battery_seconds_left("1", "7199", "Discharging"), 0);
    EXPECT_EQ(tl_battery_seconds_left("2", "7199", "Discharging"), 1);
    // Without discharging, without power or without a figure for the energy there is no remaining
    // time, and the answer is -1.
    EXPECT_EQ(tl_battery_seconds_left("30000000", "10000000", "Charging"), -1);
    EXPECT_EQ(tl_battery_seconds_left("30000000", "0", "Discharging"), -1);
    EXPECT_EQ(tl_battery_seconds_left("", "10", "Discharging"), -1);
    // This energy times 3600 is beyond the range of long long, so the result is held at a fixed
    // upper limit and does not overflow.
    EXPECT_EQ(tl_battery_seconds_left("9223372036854775807", "1", "Discharging"), 9200000000000000000LL);
}

// A charge limit: the battery says "Not charging" while the mains supply is
// online. The mains supplies decide where there are any.
TEST(Battery, MainsSupplies) {
    // With a first argument of 0 the battery's status decides. Otherwise the second argument does,
    // even against the status: 2 and 0 give 0 although the battery says "Charging".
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
        // A USB supply that is online must not count as mains. In the case without mains it is
        // still present, and the answer has to be "unknown".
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
    // AC has a capacity and bat0 has one too, yet neither is listed: the name has to begin with
    // "BAT" in capitals. The quotes in the model name check that they are escaped in the JSON.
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
    // The negative capacity becomes "unknown", and the manufacturer stands in for the missing
    // model name. Energy and power are both given, but the battery is charging, so there is no
    // remaining time.
    add_battery(m, "BAT1", {{"capacity", "-3\n"}, {"status", "charging\n"}, {"manufacturer", "Maker\n"},
                            {"energy_now", "5"}, {"power_now", "5"}});
    // A capacity that is no number is shown as 0 here, and the model name of 100 letters is cut to
    // 63.
    add_battery(m, "BATX", {{"capacity", "x"}, {"model_name", std::string(100, 'm')}});
    // Without a capacity that can be read a battery is not listed. BAT9 has no such file, and for
    // BAT8 the name is a directory.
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
    // One brace opens the document and one opens each of the two batteries listed.
    EXPECT_EQ(std::count(out.begin(), out.end(), '{'), 3);
}

TEST(Battery, AtMostFour) {
    Machine m;
    m.covers = {"/sys/class"};
    for (int i = 0; i < 5; i++)
        add_battery(m, "BAT" + std::to_string(i), {{"capacity", std::to_string(10 + i) + "\n"}});
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_battery()); });
    // Five braces are the document's own and four batteries, so the fifth battery is left out.
    EXPECT_EQ(std::count(out.begin(), out.end(), '{'), 5) << out;
    EXPECT_EQ(json_error(out), "");
}

TEST(Battery, NoPowerSupplies) {
    Machine m;
    // With /sys/class covered and nothing added there is no power_supply directory at all, which
    // must give an empty list.
    m.covers = {"/sys/class"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_battery()); });
    EXPECT_EQ(out, "{\"battery\":[]}");
}

} // namespace
