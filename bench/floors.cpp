#include "floors.h"

#include <cpuid.h>
#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <pwd.h>
#include <locale.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

namespace {

// Opens and reads a file to its end into a stack buffer; the bytes read.
ssize_t slurp(const char* path) {
    char buf[65536];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t total = 0, n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        total += n;
    close(fd);
    benchmark::DoNotOptimize(buf);
    return total;
}

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// One scan of a directory; its entry names are handed to fn.
template <typename Fn>
void scan(const char* path, Fn fn) {
    DIR* dir = opendir(path);
    if (!dir)
        return;
    while (dirent* e = readdir(dir))
        fn(e->d_name);
    closedir(dir);
}

} // namespace

void floor_os() {
    struct utsname u;
    uname(&u);
    slurp("/proc/version");
    if (slurp("/etc/os-release") < 0)
        slurp("/usr/lib/os-release");
    if (slurp("/etc/machine-id") < 0)
        slurp("/var/lib/dbus/machine-id");
    // The root's birth and the install's traces, each looked at once.
    struct stat st;
    for (const char* path : {"/", "/var/log/installer", "/lost+found", "/etc/machine-id"})
        lstat(path, &st);
    benchmark::DoNotOptimize(u);
}

void floor_kernel() {
    struct utsname u;
    uname(&u);
    benchmark::DoNotOptimize(u);
}

void floor_host() {
    static const char* const ATTRIBUTES[] = {"sys_vendor", "product_name", "product_version", "product_sku",
                                             "product_family", "chassis_type", "bios_vendor", "bios_version",
                                             "bios_date", "board_vendor", "board_name"};
    const char* dir = exists("/sys/class/dmi/id") ? "/sys/class/dmi/id"
                      : exists("/sys/devices/virtual/dmi/id") ? "/sys/devices/virtual/dmi/id"
                                                              : nullptr;
    // Without DMI, the board's device tree: its model and compatible list,
    // at the first place that has each.
    if (!dir) {
        for (const char* name : {"model", "compatible"})
            for (const char* tree : {"/sys/firmware/devicetree/base", "/proc/device-tree"}) {
                char path[128];
                snprintf(path, sizeof path, "%s/%s", tree, name);
                if (slurp(path) >= 0)
                    break;
            }
        return;
    }
    for (const char* a : ATTRIBUTES) {
        char path[128];
        snprintf(path, sizeof path, "%s/%s", dir, a);
        slurp(path);
    }
}

void floor_uptime() {
    slurp("/proc/uptime");
    slurp("/proc/stat");
}

// The status file read once with a plain memchr count of its stanzas (the
// work the module must do, done the simple way), and the other managers'
// look-ups.
void floor_packages() {
    int fd = open("/var/lib/dpkg/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        static thread_local char buf[131072];
        long long stanzas = 0;
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            const char* end = buf + n;
            for (const char* p = buf; (p = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p))));
                 p++)
                stanzas += end - p > 9 && memcmp(p, "\nPackage: ", 10) == 0;
        }
        close(fd);
        benchmark::DoNotOptimize(stanzas);
    }
    exists("/var/lib/rpm/rpmdb.sqlite");
    for (const char* dir : {"/var/lib/pacman/local", "/var/lib/flatpak/app"})
        scan(dir, [](const char*) {});
    // The later managers: two files read, a directory of two levels, and
    // the directories whose entries are packages.
    for (const char* file : {"/lib/apk/db/installed", "/usr/lib/opkg/status"})
        slurp(file);
    scan("/var/db/xbps", [](const char*) {});
    scan("/var/db/pkg", [](const char* category) {
        if (category[0] == '.')
            return;
        char path[512];
        snprintf(path, sizeof path, "/var/db/pkg/%s", category);
        scan(path, [](const char*) {});
    });
    for (const char* dir : {"/snap", "/home/linuxbrew/.linuxbrew/Cellar"})
        scan(dir, [](const char*) {});
    if (const char* home = getenv("HOME")) {
        char path[4096];
        snprintf(path, sizeof path, "%s/.local/share/flatpak/app", home);
        scan(path, [](const char*) {});
    }
}

namespace {

// The first of the variables that is set: the look-ups a module of the
// environment makes, in its order.
void first_set(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (const char* v = getenv(name); v && *v) {
            benchmark::DoNotOptimize(v);
            return;
        }
}

} // namespace

void floor_shell() { first_set({"SHELL", "SHELL_BASENAME"}); }
void floor_de() { first_set({"XDG_CURRENT_DESKTOP"}); }
void floor_wm() { floor_de(); }
void floor_terminal() { first_set({"TERM_PROGRAM", "TERM"}); }
void floor_locale() {
    const char* name = setlocale(LC_ALL, nullptr);
    benchmark::DoNotOptimize(name);
    if (!name || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0)
        first_set({"LANG"});
}
// The connectors' listing; the status of each, and the EDID's base block of
// each connected one; the framebuffer's size where none is connected.
void floor_resolution() {
    bool is_any = false;
    scan("/sys/class/drm", [&](const char* name) {
        if (strncmp(name, "card", 4) != 0 || !strchr(name, '-'))
            return;
        char path[512], status[32] = "";
        snprintf(path, sizeof path, "/sys/class/drm/%s/status", name);
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        ssize_t n = read(fd, status, sizeof status - 1);
        close(fd);
        if (n < 9 || memcmp(status, "connected", 9) != 0)
            return;
        is_any = true;
        unsigned char edid[128];
        snprintf(path, sizeof path, "/sys/class/drm/%s/edid", name);
        if ((fd = open(path, O_RDONLY | O_CLOEXEC)) >= 0) {
            benchmark::DoNotOptimize(read(fd, edid, sizeof edid));
            close(fd);
        }
    });
    if (!is_any)
        slurp("/sys/class/graphics/fb0/virtual_size");
}
// No source: nothing to read.
void floor_terminal_font() {}
// The same record as uptime.
void floor_boot_time() { floor_uptime(); }
// Not measured: the lookup's cost is the network's.
void floor_public_ip() {}

// The effective user's password entry (its full name) and the host name.
void floor_user() {
    constexpr size_t ENTRY_BUFFER = 16384;
    char* buf = static_cast<char*>(malloc(ENTRY_BUFFER));
    struct passwd entry, *found = nullptr;
    if (buf)
        getpwuid_r(geteuid(), &entry, buf, ENTRY_BUFFER, &found);
    benchmark::DoNotOptimize(found);
    free(buf);
    char host[256];
    gethostname(host, sizeof host);
    benchmark::DoNotOptimize(host);
}

void floor_process_count() {
    scan("/proc", [](const char*) {});
}

void floor_load_average() { slurp("/proc/loadavg"); }
void floor_cpu_times() { slurp("/proc/stat"); }
void floor_network_io() { slurp("/proc/net/dev"); }

// One read of the diskstats file and the partition look-up of each device
// it lists.
void floor_disk_io() {
    char buf[65536];
    int fd = open("/proc/diskstats", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t total = 0, n;
    while (total < static_cast<ssize_t>(sizeof buf) - 1 && (n = read(fd, buf + total, sizeof buf - 1 - total)) > 0)
        total += n;
    close(fd);
    buf[total] = '\0';
    for (char* line = buf; line && *line; line = strchr(line, '\n') ? strchr(line, '\n') + 1 : nullptr) {
        unsigned major, minor;
        char name[64];
        int after_name = 0;
        if (sscanf(line, "%u %u %63s%n", &major, &minor, name, &after_name) != 3)
            continue;
        // Only devices that did any I/O, as the export looks up.
        const char* rest = line + after_name;
        const char* end = strchr(rest, '\n');
        bool is_used = false;
        for (const char* q = rest; (!end || q < end) && *q && !is_used; q++)
            is_used = *q >= '1' && *q <= '9';
        if (is_used) {
            char path[128];
            snprintf(path, sizeof path, "/sys/class/block/%s/partition", name);
            exists(path);
        }
    }
}

void floor_pressure() {
    for (const char* path : {"/proc/pressure/cpu", "/proc/pressure/memory", "/proc/pressure/io"})
        slurp(path);
}

// The sources a guest reads: the processor's hypervisor leaf, the DMI
// texts until one names a machine, the hypervisor and container files, and
// the process's groups.
void floor_virtualization() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    if (ecx & 0x80000000u)
        __cpuid(0x40000000u, eax, ebx, ecx, edx);
    benchmark::DoNotOptimize(ebx);
#endif
    for (const char* path : {"/sys/class/dmi/id/product_name", "/sys/class/dmi/id/sys_vendor",
                             "/sys/class/dmi/id/board_vendor", "/sys/class/dmi/id/bios_vendor",
                             "/sys/class/dmi/id/product_version", "/sys/firmware/dmi/entries/0-0/raw"})
        slurp(path);
    // The first lines of cpuinfo, up to its vendor_id line.
    int fd = open("/proc/cpuinfo", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char head[1024];
        benchmark::DoNotOptimize(read(fd, head, sizeof head));
        close(fd);
    }
    for (const char* path : {"/proc/xen", "/proc/vz", "/run/host/container-manager", "/run/systemd/container",
                             "/run/.containerenv", "/.dockerenv"})
        exists(path);
    slurp("/proc/sys/kernel/osrelease");
    slurp("/proc/self/status");
    slurp("/proc/1/environ");
}

namespace {

// Reads the first line of each named file at every level from dir up to
// the mount point (all levels) or at dir alone.
void read_levels(std::string dir, const std::string& mount, std::initializer_list<const char*> names, bool is_all) {
    for (;;) {
        for (const char* name : names)
            slurp((dir + "/" + name).c_str());
        if (!is_all || dir.size() <= mount.size())
            return;
        dir.erase(dir.rfind('/'));
    }
}

} // namespace

// The process's groups and mounts, each controller's files at the levels
// the export reads them (limits at every level up to the mount, counts at
// the group's own), its pressure, the processors online and the affinity
// mask, and the machine's available memory. Mount roots are taken as "/".
void floor_cgroup() {
    char groups[4096], mounts[16384];
    int fd = open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? read(fd, groups, sizeof groups - 1) : 0;
    groups[n > 0 ? n : 0] = '\0';
    if (fd >= 0)
        close(fd);
    fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    n = fd >= 0 ? read(fd, mounts, sizeof mounts - 1) : 0;
    mounts[n > 0 ? n : 0] = '\0';
    if (fd >= 0)
        close(fd);
    // The mount point of a hierarchy: version 1's with the controller in
    // its super options, or the unified one.
    auto mount_of = [&](const char* controller) {
        std::string unified;
        for (char* line = mounts; *line;) {
            char* end = strchr(line, '\n');
            std::string l(line, end ? static_cast<size_t>(end - line) : strlen(line));
            size_t dash = l.find(" - ");
            size_t point = l.find(' ', l.find(' ', l.find(' ', l.find(' ') + 1) + 1) + 1);
            std::string where = point == std::string::npos ? "" : l.substr(point + 1, l.find(' ', point + 1) - point - 1);
            if (dash != std::string::npos && l.compare(dash + 3, 8, "cgroup2 ") == 0 && unified.empty())
                unified = where;
            if (dash != std::string::npos && l.compare(dash + 3, 7, "cgroup ") == 0 &&
                ("," + l.substr(l.rfind(' ') + 1) + ",").find(std::string(",") + controller + ",") != std::string::npos)
                return std::make_pair(where, false);
            line = end ? end + 1 : line + strlen(line);
        }
        return std::make_pair(unified, true);
    };
    auto path_of = [&](const char* controller, bool is_unified) {
        for (char* line = groups; *line;) {
            char* end = strchr(line, '\n');
            std::string l(line, end ? static_cast<size_t>(end - line) : strlen(line));
            size_t a = l.find(':'), b = l.find(':', a + 1);
            std::string names = "," + l.substr(a + 1, b - a - 1) + ",";
            if (is_unified ? names == ",," : names.find(std::string(",") + controller + ",") != std::string::npos)
                return l.substr(b + 1) == "/" ? std::string() : l.substr(b + 1);
            line = end ? end + 1 : line + strlen(line);
        }
        return std::string();
    };
    auto [memory, memory_unified] = mount_of("memory");
    std::string dir = memory + path_of("memory", memory_unified);
    if (memory_unified) {
        read_levels(dir, memory, {"memory.max", "memory.high", "memory.swap.max"}, true);
        read_levels(dir, memory, {"memory.current"}, false);
    } else if (!memory.empty()) {
        read_levels(dir, memory, {"memory.limit_in_bytes", "memory.memsw.limit_in_bytes"}, true);
        read_levels(dir, memory, {"memory.usage_in_bytes"}, false);
    }
    auto [cpu, cpu_unified] = mount_of("cpu");
    dir = cpu + path_of("cpu", cpu_unified);
    read_levels(dir, cpu, {cpu_unified ? "cpu.max" : "cpu.cfs_quota_us"}, true);
    read_levels(dir, cpu, {cpu_unified ? "cpu.weight" : "cpu.shares"}, false);
    auto [cpuset, cpuset_unified] = mount_of("cpuset");
    read_levels(cpuset + path_of("cpuset", cpuset_unified), cpuset,
                {cpuset_unified ? "cpuset.cpus.effective" : "cpuset.effective_cpus"}, false);
    auto [pids, pids_unified] = mount_of("pids");
    dir = pids + path_of("pids", pids_unified);
    read_levels(dir, pids, {"pids.max"}, true);
    read_levels(dir, pids, {"pids.current"}, false);
    auto [unified, is_unified] = mount_of("");
    if (is_unified && !unified.empty())
        read_levels(unified + path_of("", true), unified, {"cpu.pressure", "memory.pressure", "io.pressure"}, false);
    slurp("/sys/devices/system/cpu/online");
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    slurp("/proc/meminfo");
}

namespace {

// The first processor's caches, each index directory looked up and four of
// its attributes read, then its cpufreq policy's three (failing opens where
// it has none).
void read_first_processor() {
    for (int i = 0;; i++) {
        char dir[96];
        snprintf(dir, sizeof dir, "/sys/devices/system/cpu/cpu0/cache/index%d", i);
        if (!exists(dir))
            break;
        for (const char* name : {"level", "type", "size", "shared_cpu_list"}) {
            char path[128];
            snprintf(path, sizeof path, "%s/%s", dir, name);
            slurp(path);
        }
    }
    for (const char* name : {"cpuinfo_min_freq", "cpuinfo_max_freq", "scaling_governor"}) {
        char path[128];
        snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cpufreq/%s", name);
        slurp(path);
    }
}

} // namespace

// The sample interval is part of the work: the kernel renders processor
// speeds from counters that age while the caller sleeps.
void floor_cpu() {
    slurp("/proc/cpuinfo");
    slurp("/sys/devices/system/cpu/online");
    read_first_processor();
    slurp("/proc/stat");
    struct timespec interval = {0, 200000000};
    nanosleep(&interval, nullptr);
    slurp("/proc/stat");
}

// One listing of each sensor directory.
void floor_cpu_temp() {
    scan("/sys/class/thermal", [](const char*) {});
    scan("/sys/class/hwmon", [](const char*) {});
}

// The listing, each card's attributes and driver link, and the PCI ID
// database read in large pieces up to the end of the card's vendor block:
// the first later vendor line after the vendor's own, found with memmem.
void floor_gpu() {
    scan("/sys/class/drm", [](const char* name) {
        if (strncmp(name, "card", 4) != 0 || strchr(name, '-'))
            return;
        char dir[256], path[512], vendor[16] = "";
        snprintf(dir, sizeof dir, "/sys/class/drm/%s/device", name);
        for (const char* attribute : {"vendor", "device", "class", "mem_info_vram_total", "driver/module/driver"}) {
            snprintf(path, sizeof path, "%s/%s", dir, attribute);
            int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            char text[64];
            ssize_t n = read(fd, text, sizeof text);
            close(fd);
            if (strcmp(attribute, "vendor") == 0 && n >= 6)
                memcpy(vendor, text + 2, 4);
        }
        snprintf(path, sizeof path, "%s/driver", dir);
        char target[256];
        benchmark::DoNotOptimize(readlink(path, target, sizeof target));
        if (!vendor[0])
            return;
        int fd = open("/usr/share/misc/pci.ids", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fd = open("/usr/share/hwdata/pci.ids", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        static thread_local char buf[65536 + 1];
        char label[8] = {'\n', vendor[0], vendor[1], vendor[2], vendor[3], ' ', ' ', '\0'};
        bool is_in_block = false;
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf - 1)) > 0) {
            buf[n] = '\0';
            const char* at = buf;
            if (!is_in_block) {
                at = static_cast<const char*>(memmem(buf, static_cast<size_t>(n), label, 7));
                if (!at)
                    continue;
                is_in_block = true;
                at++;
            }
            // The block ends at the first line that is not indented.
            const char* end = buf + n;
            bool is_done = false;
            for (const char* p = at; (p = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p))));
                 p++)
                if (p + 1 < end && p[1] != '\t' && p[1] != '#') {
                    is_done = true;
                    break;
                }
            if (is_done)
                break;
        }
        close(fd);
    });
}

void floor_memory() {
    slurp("/proc/meminfo");
}

void floor_swap() {
    slurp("/proc/swaps");
    slurp("/proc/vmstat");
}

void floor_battery() {
    scan("/sys/class/power_supply", [](const char*) {});
}

void floor_disk() {
    char buf[65536];
    int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    size_t len = 0;
    ssize_t n;
    while (len < sizeof buf - 1 && (n = read(fd, buf + len, sizeof buf - 1 - len)) > 0)
        len += static_cast<size_t>(n);
    close(fd);
    buf[len] = '\0';
    // statvfs of each accepted mount, found with the least work: the
    // mount point is the fifth field, the type the one after "-".
    bool has_device = false;
    char* rest = nullptr;
    for (char* line = strtok_r(buf, "\n", &rest); line; line = strtok_r(nullptr, "\n", &rest)) {
        char* mount_point = line;
        for (int i = 0; i < 4 && mount_point; i++)
            if ((mount_point = strchr(mount_point, ' ')))
                mount_point++;
        char* dash = mount_point ? strstr(mount_point, " - ") : nullptr;
        if (!dash)
            continue;
        *strchr(mount_point, ' ') = '\0';
        char* type = dash + 3;
        char* end = strchr(type, ' ');
        if (end)
            *end = '\0';
        static const char* const TYPES[] = {"xfs", "btrfs", "zfs", "f2fs", "apfs", "ntfs", "ntfs3", "vfat",
                                            "exfat", "tmpfs", "overlay"};
        bool accepted = strncmp(type, "ext", 3) == 0;
        for (const char* t : TYPES)
            accepted = accepted || strcmp(type, t) == 0;
        struct statvfs st;
        if (accepted)
            statvfs(mount_point, &st);
        has_device = has_device || (accepted && strcmp(type, "tmpfs") != 0 && strcmp(type, "overlay") != 0);
    }
    // The labels' links, each followed to its device.
    if (has_device)
        scan("/dev/disk/by-label", [](const char* name) {
            char path[320];
            struct stat st;
            snprintf(path, sizeof path, "/dev/disk/by-label/%s", name);
            if (name[0] != '.')
                stat(path, &st);
        });
}

void floor_network() {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    char names[16][64];
    int count = 0;
    for (struct ifaddrs* e = list; e; e = e->ifa_next) {
        if (!e->ifa_name)
            continue;
        bool seen = false;
        for (int i = 0; i < count; i++)
            seen = seen || strcmp(names[i], e->ifa_name) == 0;
        if (!seen && count < 16)
            snprintf(names[count++], sizeof names[0], "%s", e->ifa_name);
    }
    freeifaddrs(list);
    // Each link's attributes and entries, and the driver of a link without
    // a device behind it (as the probe asks for a veth's).
    int fd = -1;
    for (int i = 0; i < count; i++) {
        char path[192];
        for (const char* file : {"address", "mtu", "operstate", "speed", "duplex", "uevent"}) {
            snprintf(path, sizeof path, "/sys/class/net/%s/%s", names[i], file);
            slurp(path);
        }
        bool has_device = false;
        for (const char* entry : {"device", "wireless", "phy80211", "bridge", "bonding", "tun_flags"}) {
            snprintf(path, sizeof path, "/sys/class/net/%s/%s", names[i], entry);
            bool found = exists(path);
            has_device = has_device || (found && strcmp(entry, "device") == 0);
        }
        char type[16] = "";
        snprintf(path, sizeof path, "/sys/class/net/%s/type", names[i]);
        int type_fd = open(path, O_RDONLY | O_CLOEXEC);
        if (type_fd >= 0) {
            benchmark::DoNotOptimize(read(type_fd, type, sizeof type - 1));
            close(type_fd);
        }
        if (has_device || strcmp(type, "1\n") != 0)
            continue;
        if (fd < 0)
            fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct ethtool_drvinfo info = {};
        info.cmd = ETHTOOL_GDRVINFO;
        struct ifreq request = {};
        snprintf(request.ifr_name, sizeof request.ifr_name, "%s", names[i]);
        request.ifr_data = reinterpret_cast<char*>(&info);
        ioctl(fd, SIOCETHTOOL, &request);
        benchmark::DoNotOptimize(info);
    }
    if (fd >= 0)
        close(fd);
}

// One listing of each class directory and of each monitor and zone in it;
// each file the probe reads, once: a monitor's name and its sensors'
// readings, labels and limits, a zone's temperature, type, trip point
// types and the critical one's temperature.
void floor_sensors() {
    scan("/sys/class/hwmon", [](const char* monitor) {
        if (strncmp(monitor, "hwmon", 5) != 0)
            return;
        std::string dir = std::string("/sys/class/hwmon/") + monitor + "/";
        slurp((dir + "name").c_str());
        scan(dir.c_str(), [&](const char* name) {
            const char* item = strchr(name, '_');
            bool is_sensor = !strncmp(name, "temp", 4) || !strncmp(name, "fan", 3) || !strncmp(name, "in", 2) ||
                             !strncmp(name, "power", 5);
            if (!item || !is_sensor)
                return;
            for (const char* read : {"_input", "_label", "_max", "_crit", "_average"})
                if (strcmp(item, read) == 0)
                    slurp((dir + name).c_str());
        });
    });
    scan("/sys/class/thermal", [](const char* zone) {
        if (strncmp(zone, "thermal_zone", 12) != 0)
            return;
        std::string dir = std::string("/sys/class/thermal/") + zone + "/";
        slurp((dir + "temp").c_str());
        slurp((dir + "type").c_str());
        bool is_found = false;
        scan(dir.c_str(), [&](const char* name) {
            size_t n = strlen(name);
            if (strncmp(name, "trip_point_", 11) != 0 || n < 5 || strcmp(name + n - 5, "_type") != 0)
                return;
            char type[32] = "";
            int fd = open((dir + name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            benchmark::DoNotOptimize(read(fd, type, sizeof type - 1));
            close(fd);
            if (!is_found && strncmp(type, "critical", 8) == 0) {
                is_found = true;
                slurp((dir + std::string(name, n - 5) + "_temp").c_str());
            }
        });
    });
}

// The login records, read to their end once.
void floor_sessions() {
    slurp("/var/run/utmp");
}

// The route tables and the resolver's file, each read once; the upstream
// file only where the resolver's names the local stub.
void floor_routes_dns() {
    slurp("/proc/net/route");
    slurp("/proc/net/ipv6_route");
    char buf[4096];
    int fd = open("/etc/resolv.conf", O_RDONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf - 1) : 0;
    buf[n > 0 ? n : 0] = '\0';
    if (fd >= 0)
        close(fd);
    if (strstr(buf, "127.0.0.53"))
        slurp("/run/systemd/resolve/resolv.conf");
}
