// Made by teralune-gen from the library's catalogue (teralune --catalogue):
// do not edit.

use crate::{value, Error, Limit};
use serde::{Deserialize, Serialize};

/// Operating system.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Os {
    /// always "Linux"
    pub r#type: Option<String>,
    /// NAME of os-release (/etc/os-release, else /usr/lib/os-release: the first that has an ID line); "Linux" when neither has one; "Windows (WSL)" when /proc/version names Microsoft
    pub name: Option<String>,
    /// VERSION_ID, else VERSION
    pub version: Option<String>,
    /// VERSION_CODENAME
    pub codename: Option<String>,
    /// BUILD_ID (rolling distributions)
    pub build_id: Option<String>,
    /// ID ("debian", "fedora"); "microsoft_64" under WSL
    pub id: Option<String>,
    /// PRETTY_NAME; "Linux RELEASE" without os-release; "Windows Subsystem for Linux (RELEASE)" under WSL
    pub pretty_name: Option<String>,
    /// uname -r
    pub kernel_release: Option<String>,
    /// uname -v
    pub kernel_version: Option<String>,
    /// no source on Linux
    pub host_id: Option<String>,
    /// when the system was installed, as "Wed Dec 23 16:41:58 2026" (English names, the host's time zone), from sources that later use does not move, in this order: the birth time of / (statx), where the file system records one; else the oldest of the install traces /var/log/installer (the installer's logs), /lost+found (made with the root file system) and /etc/machine-id (the machine's identity), each by the older of its birth and modification times. A time before 1990 (image builders write 1970) is no source
    pub install_date: Option<String>,
    /// the same install time as install_date, in ISO 8601 as boot_time_iso writes it ("2025-06-24T14:37:40Z")
    pub install_time_iso: Option<String>,
    /// the machine's identity: the 32 hexadecimal digits of /etc/machine-id, else of /var/lib/dbus/machine-id, as the file writes them; a file counts when it holds exactly 32 hexadecimal digits, a line feed or blanks after them allowed
    pub machine_id: Option<String>,
}

/// Hardware identity.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Host {
    /// sys_vendor; without DMI, the vendor prefix of the first entry of the device tree's compatible (/sys/firmware/devicetree/base, else /proc/device-tree): "raspberrypi" of "raspberrypi,4-model-b"
    pub manufacturer: Option<String>,
    /// product_name; without DMI, the device tree's model ("Raspberry Pi 4 Model B Rev 1.4"), else, on POWER (a library built for POWER, where /proc/cpuinfo has a platform line), its model line, else its machine line; other builds never read /proc/cpuinfo here
    pub model: Option<String>,
    /// product_version
    pub version: Option<String>,
    /// product_sku
    pub sku: Option<String>,
    /// product_family
    pub family: Option<String>,
    /// chassis_type: the firmware's number as text ("3" desktop, "10" notebook, "1" other)
    pub chassis_type: Option<String>,
    /// bios_vendor
    pub bios_vendor: Option<String>,
    /// bios_version
    pub bios_version: Option<String>,
    /// bios_date as the firmware writes it ("03/14/2024")
    pub bios_date: Option<String>,
    /// board_vendor
    pub board_vendor: Option<String>,
    /// board_name
    pub board_model: Option<String>,
}

/// Running kernel.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Kernel {
    /// uname -s ("Linux")
    pub name: Option<String>,
    /// uname -r
    pub release: Option<String>,
    /// uname -v
    pub version: Option<String>,
    /// uname -m ("x86_64", "aarch64")
    pub architecture: Option<String>,
    /// from the version text: the word after its last ~ when it starts with # (a distribution back-port tag), else its second word
    pub codename: Option<String>,
}

/// Time since boot.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Uptime {
    /// seconds since boot, the first figure of /proc/uptime, fraction dropped
    pub total_seconds: Option<u64>,
    /// the same as "3 days, 4 hours, 5 minutes", "4 hours, 5 minutes", "5 minutes" or "42 seconds" (a day is shown from 86400 s on, an hour from 3600 s, a minute from 60 s)
    pub formatted: Option<String>,
    /// boot time from the btime line of /proc/stat, as "2026-12-22T14:12:31Z"
    pub boot_time_iso: Option<String>,
    /// the same text as formatted
    pub last_boot: Option<String>,
}

/// Boot time stamp (UTC) and the uptime text.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct BootTime {
    /// as uptime.boot_time_iso
    pub iso: Option<String>,
    /// as uptime.formatted: the uptime, not a date
    pub formatted: Option<String>,
}

/// Package managers and counts.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Packages {
    /// "dpkg: 800, flatpak: 3": each package manager found, in the order dpkg, rpm, pacman, flatpak, apk, xbps, emerge, opkg, snap, brew, flatpak-user, with its count. dpkg: every stanza of /var/lib/dpkg/status (a Package: line), whatever its state; 0 when the file exists but cannot be read; only its first 64 MiB are read. rpm: the rows of the Packages table (its name in any case) of /var/lib/rpm/rpmdb.sqlite, read as an SQLite file without a library, with the committed frames of its write-ahead log rpmdb.sqlite-wal where the database is in that mode, as SQLite reads them (a database that fails any check of its pages, is larger than 2^20 pages, has a hot rollback journal rpmdb.sqlite-journal, changed during each of two reads, or an older Berkeley DB one without that file, leaves rpm out: no number rather than a wrong one; a read counts only when the identity, size, times and first bytes of the database, its log and the log's index rpmdb.sqlite-shm are the same after it as before and the log holds no commit that it did not read, so that a count is of the state before a writer's commit or checkpoint or of the state after, never of a mixture). pacman: the package directories of /var/lib/pacman/local. flatpak: the applications, the entries of /var/lib/flatpak/app. apk: the lines beginning P: of /lib/apk/db/installed. xbps: the <key>pkgver</key> keys of /var/db/xbps/pkgdb-*.plist (the last such name where several are left). emerge: the CATEGORY/PACKAGE-VERSION directories of /var/db/pkg, two levels and no deeper; past 1,024 entries in /var/db/pkg or 32,768 in both levels together (hidden ones too, . and .. not), emerge is left out rather than counted in part. opkg: the Package: lines of /usr/lib/opkg/status. snap: the entries of /snap but bin and README. brew: the formulae, the entries of /home/linuxbrew/.linuxbrew/Cellar. flatpak-user: the entries of $HOME/.local/share/flatpak/app. The later seven count only regular files and directories (a link is not a package) and read files only when they are regular; the files of apk, xbps and opkg are read whole, however long their lines, in pieces, up to 256 MiB: a longer one, or one that grows past that while it is read, leaves its manager out rather than counted in part
    pub managers: Option<String>,
    /// the sum of the counts; 0 when no manager is found
    pub total: u64,
}

/// Login shell.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Shell {
    /// the last part of SHELL ("bash"); without SHELL, SHELL_BASENAME
    pub name: Option<String>,
    /// SHELL as it stands
    pub path: Option<String>,
    /// not read: it would mean running the shell
    pub version: Option<String>,
}

/// Screen resolution.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Resolution {
    /// the first entry of displays; without one, the first figure of /sys/class/graphics/fb0/virtual_size ("1920,1080")
    pub width: Option<u64>,
    /// the same
    pub height: Option<u64>,
    /// the first entry's refresh rate, to the nearest whole number
    pub refresh_hz: Option<u64>,
    /// every connected connector whose size is known, at most 8 (below)
    pub displays: Vec<Display>,
}

/// One connected display and its preferred mode, which the mode in use may differ from.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Display {
    /// the connector's name without its card ("eDP-1", "HDMI-A-1")
    pub connector: Option<String>,
    /// the first detailed timing of the connector's edid (bytes 54–71 of its 128-byte base block, which alone is read, whatever the file's size): the active pixels; interlaced timings give the frame's lines. An EDID that is shorter than 128 bytes, has a bad header or checksum, or a timing of zeros is no source: then the first line of modes ("1920x1080")
    pub width: u64,
    /// the same: the active lines
    pub height: u64,
    /// the timing's pixel clock (10 kHz units) over its total pixels (active and blanking, across and down), to a tenth (59.9); only a rate a display can have, from 10 to 1000 Hz, from a timing with blanking across and down
    pub refresh_hz: Option<f64>,
    /// the EDID's monitor name descriptor (tag 0xFC, up to 13 printable characters)
    pub name: Option<String>,
}

/// Desktop environment.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct De {
    /// the first name of XDG_CURRENT_DESKTOP ("GNOME" of "GNOME:GNOME-Classic")
    pub name: Option<String>,
}

/// Window manager.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Wm {
    /// as de.name
    pub name: Option<String>,
}

/// Terminal program.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Terminal {
    /// TERM_PROGRAM whole; else TERM up to its first - ("xterm" of "xterm-256color")
    pub name: Option<String>,
    /// no source
    pub version: Option<String>,
}

/// Terminal font.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct TerminalFont {
    /// no source
    pub name: Option<String>,
    /// no source
    pub size: Option<String>,
}

/// Processor, topology, speeds and load.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Cpu {
    /// the first model name line ("AMD EPYC 7B13"; a 32-bit ARM kernel that writes "ARMv7 Processor rev 4 (v7l)" there keeps it). Without any model name line: ARM's core types from CPU implementer and CPU part through a table of published part numbers ("Cortex-A72"; several types in order of first appearance, joined by " + ", as "Cortex-A510 + Cortex-X3"); else the line the architecture uses (Processor on older 32-bit ARM, cpu model on MIPS, Model Name on LoongArch, cpu on POWER and SPARC, uarch on RISC-V); else an ARM implementer known by name with the part in hex ("Qualcomm 0x805")
    pub model: Option<String>,
    /// the last physical id value listed; "0" when there is none
    pub physical_id: Option<String>,
    /// cpu family (x86)
    pub family: Option<u64>,
    /// model (x86) or cpu model
    pub model_number: Option<u64>,
    /// stepping
    pub stepping: Option<u64>,
    /// the number of words on the first flags line (x86 feature flags); without one, of the first Features or features line (ARM, LoongArch, s390), or the comma-separated items of a cpucaps line (SPARC) or of a features value with commas (ia64). RISC-V's isa line is one word and is not counted
    pub flags_count: Option<u64>,
    /// distinct physical id values (counted up to 32). Without any physical id line: the distinct topology/package_cpus_list (or core_siblings_list) texts of the processors in /sys/devices/system/cpu/online that /proc/cpuinfo lists; on ARM and RISC-V only where a processor's topology/cluster_id is not -1 (kernels that export no clusters give each cluster as a package). 1 when none of these reads. Never more than physical_cores
    pub sockets: Option<u64>,
    /// distinct pairs of physical id and core id. Without any core id line: the distinct topology/core_cpus_list (or thread_siblings_list) texts of the online processors that /proc/cpuinfo lists; logical_cores when none reads. Never more than logical_cores
    pub physical_cores: Option<u64>,
    /// processor lines; without any, the processors of /sys/devices/system/cpu/online; without that list (a chroot or a container without /sys), as the C library counts them: the cpuN lines of /proc/stat, else the calling thread's affinity mask
    pub logical_cores: Option<u64>,
    /// the lowest current clock of the cpu MHz lines, whole MHz
    pub speed_min_mhz: Option<u64>,
    /// the highest **current** clock of those lines: not the processor's rated maximum
    pub speed_max_mhz: Option<u64>,
    /// their mean
    pub speed_avg_mhz: Option<f64>,
    /// busy share of the whole machine over the 200 ms: each counter's step is max(0, after − before) (the kernel's iowait can fall, a processor taken offline restarts its counters), the interval is the sum of the steps, idle the idle and iowait steps (steal counts as busy); always within 0–100
    pub usage_percent: Option<f64>,
    /// the same per processor, in the order of /proc/stat (at most 128); 0.0 for a processor whose counters did not move
    pub per_core_percent: Vec<Option<f64>>,
    /// the processor's maker as the kernel states it: the first vendor_id (x86: "GenuineIntel", "AuthenticAMD", "HygonGenuine", "CentaurHauls"; s390: "IBM/S390"); else the first CPU implementer's name (ARM: "ARM", "Apple", "Qualcomm"..., "0xNN" for a code the table lacks); else "IBM" where the cpu line names a POWER processor; else RISC-V's mvendorid as written ("0x489")
    pub vendor: Option<String>,
    /// the words of the line flags_count counts, in its order (blanks and commas separate them), at most 512 words in 4 KiB of text: the words past either are left out, never cut. A word "unknown" (no kernel names a feature so) is left out, as the typed view would read it as no value
    pub flags: Vec<String>,
    /// the first processor's caches, /sys/devices/system/cpu/cpu0/cache/index0, index1, ... in that order, at most 16 (below)
    pub caches: Vec<CpuCache>,
    /// the lowest speed the first processor can run at: cpu0/cpufreq/cpuinfo_min_freq (kHz) in whole MHz, rounded to the nearest
    pub speed_rated_min_mhz: Option<u64>,
    /// the highest, cpuinfo_max_freq, the same way: the processor's rated maximum beside the current speed_max_mhz
    pub speed_rated_max_mhz: Option<u64>,
    /// the first processor's cpufreq governor, cpu0/cpufreq/scaling_governor ("powersave", "performance", "schedutil")
    pub governor: Option<String>,
}

/// One cache of the first processor: its level, its kind, its size and how many processors share it.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct CpuCache {
    /// level (1, 2, 3)
    pub level: Option<u64>,
    /// type: "Data", "Instruction" or "Unified"
    pub r#type: Option<String>,
    /// size ("48K") in bytes: K is 1024 bytes, M 1024 K, G 1024 M
    pub size_bytes: Option<u64>,
    /// the processors of shared_cpu_list that share this cache, counted as every list of processors is
    pub shared_by: Option<u64>,
}

/// Processor temperature in degrees Celsius; -1.0 without a sensor.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct CpuTemp {
    /// the first processor sensor with a reading above 0: thermal zones 0 to 31 under /sys/class/thermal whose type contains "cpu" or "soc" or is "x86_pkg_temp" or "bcm2835_thermal" (the Raspberry Pi's) (temp in millidegrees), then hardware monitors under /sys/class/hwmon whose name contains "cpu" or is "k10temp", "coretemp" or "fam15h_power" (temp1_input)
    pub celsius: Option<f64>,
}

/// One display adapter.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct GpuEntry {
    /// the PCI vendor number as the kernel writes it ("0x10de")
    pub vendor: Option<String>,
    /// "PCI 0x10de:0x2484 (driver: nvidia)": vendor and device numbers and the bound driver ("????" for a missing number)
    pub model: Option<String>,
    /// what the driver states: device/mem_info_vram_total (bytes, amdgpu and others), in whole MiB
    pub vram_mb: Option<u64>,
    /// the bound driver's **name** (its driver/module/driver text, else the driver link's last part), not a version
    pub driver_version: Option<String>,
    /// the card's connectors (cardN-* entries), connected or not
    pub output_count: Option<u64>,
    /// the vendor's name in the PCI ID database ("NVIDIA Corporation"): the first of /usr/share/misc/pci.ids and /usr/share/hwdata/pci.ids that exists, read line by line up to the end of the vendor's block (at most 16 MiB of it)
    pub vendor_name: Option<String>,
    /// the device's name in the vendor's block ("GA104 [GeForce RTX 3070]")
    pub device_name: Option<String>,
}

/// Main memory.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Memory {
    /// MemTotal − MemAvailable; kernels without MemAvailable (before 3.14): MemTotal − MemFree − Buffers − Cached + Shmem
    pub used_mb: Option<u64>,
    /// MemTotal
    pub total_mb: Option<u64>,
    /// used over total, from the kB figures
    pub percent: Option<f64>,
    /// MemAvailable
    pub available_mb: Option<u64>,
    /// the same figure as used_mb (swap is not included: see swap)
    pub virtual_used_mb: Option<u64>,
    /// MemTotal exactly (the kernel's kB are KiB: × 1024)
    pub total_bytes: Option<u64>,
    /// MemAvailable exactly
    pub available_bytes: Option<u64>,
    /// the used figure of used_mb exactly
    pub used_bytes: Option<u64>,
    /// the size of a memory page, sysconf(_SC_PAGESIZE) (4096 on most x86-64 machines, 16384 or 65536 on some ARM and POWER kernels): the unit of /proc/PID/statm, of mmap's alignment and of the kernel's page counters
    pub page_size_bytes: Option<u64>,
    /// MemFree: memory nothing uses, the free of free -b and psutil's virtual_memory().free
    pub free_bytes: Option<u64>,
    /// Buffers: block device buffers, free -w -b's buffers and psutil's buffers
    pub buffers_bytes: Option<u64>,
    /// Cached + SReclaimable: the page cache and the slab the kernel can reclaim, free -w -b's cache and psutil's cached; Cached alone without an SReclaimable line
    pub cached_bytes: Option<u64>,
    /// Shmem: shared memory and tmpfs files, free -b's shared and psutil's shared
    pub shared_bytes: Option<u64>,
    /// Slab: the kernel's own objects, reclaimable or not, psutil's slab
    pub slab_bytes: Option<u64>,
    /// HugePages_Total: the pool of huge pages of the default size
    pub hugepages_total: Option<u64>,
    /// HugePages_Free: the pages of the pool not yet given out
    pub hugepages_free: Option<u64>,
    /// Hugepagesize × 1024: the default huge page size (2097152 on x86-64)
    pub hugepage_size_bytes: Option<u64>,
}

/// Swap space, its areas (at most 32) and the pages swapped since boot.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Swap {
    /// the sum of the areas' Used column (read from the end of each line, so a swap file of any name counts)
    pub used_mb: Option<u64>,
    /// the sum of their Size column
    pub total_mb: Option<u64>,
    /// used over size from the kB figures; 0.0 without swap
    pub percent: Option<f64>,
    /// the Size sum exactly (the kernel's kB are KiB: × 1024); 0 without swap
    pub total_bytes: Option<u64>,
    /// the Used sum exactly
    pub used_bytes: Option<u64>,
    /// total_bytes − used_bytes, the free swap of free -b and psutil's swap_memory().free
    pub free_bytes: Option<u64>,
    /// one entry per area, in the order of /proc/swaps (the order they were switched on), at most 32 (below): more than the kernel allows (MAX_SWAPFILES, 32 less the types it keeps for itself). The sums above count every area, those past 32 too
    pub devices: Vec<SwapDevice>,
    /// pswpin of /proc/vmstat (its first such line): pages read back from swap since boot, a counter; × memory.page_size_bytes for bytes. psutil's swap_memory().sin is it × 4096 whatever the page size
    pub swapped_in_pages: Option<u64>,
    /// pswpout: pages written out to swap since boot; psutil's sout is it × 4096
    pub swapped_out_pages: Option<u64>,
}

/// One swap area, a line of /proc/swaps.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct SwapDevice {
    /// the area's path ("/dev/nvme0n1p3", "/var/swap file"), the line's first word with the kernel's escapes (\040 for a space, as in /proc/mounts) decoded, cut at 255 bytes; a swap file deleted while in use ends in " (deleted)"
    pub name: Option<String>,
    /// the Type column: "partition" (a block device) or "file"
    pub kind: Option<String>,
    /// the Size column (KiB) × 1024, as swapon --show --bytes gives it
    pub size_bytes: Option<u64>,
    /// the Used column × 1024
    pub used_bytes: Option<u64>,
    /// the Priority column: the kernel fills areas of higher priority first; areas switched on without one get -2, -3, ... in the order they came (swapon -p gives 0 or more)
    pub priority: i64,
}

/// One battery.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct BatteryEntry {
    /// model_name, else manufacturer
    pub model: Option<String>,
    /// capacity
    pub percent: Option<u64>,
    /// from the mains supplies where there are any (power supplies of type "Mains"): 1 when one is online, 0 when none is. Without a mains supply, from the battery's status: 1 when "Charging" or "Full", 0 when "Discharging"; the case of the letters does not matter
    pub power_plugged: Option<bool>,
    /// status as the kernel writes it
    pub state: Option<String>,
    /// energy_now (µWh) over power_now (µW), in seconds, while discharging
    pub time_remaining_seconds: Option<u64>,
    /// the power supply's directory name ("BAT0"), the power_supply label of the node exporter's node_power_supply_* series
    pub name: Option<String>,
}

/// One mounted file system.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct DiskEntry {
    /// the mount's source, the field after its type ("/dev/nvme0n1p2", "tmpfs"; what /proc/mounts gives first), escapes such as \040 decoded
    pub device: Option<String>,
    /// the mount point (the fifth field), decoded
    pub mount_point: Option<String>,
    /// the name of the link in /dev/disk/by-label that resolves to the file system's block device, udev's escapes (\x20 for a space) decoded; the device is the one of the line's major:minor, or where that is anonymous (major 0: btrfs), the block device its source names. The first matching link in the directory's order where several match; the directory is read up to 256 entries
    pub label: Option<String>,
    /// the type, the field after the - ("ext4")
    pub filesystem: Option<String>,
    /// f_blocks × f_frsize of statvfs; 0.0 when statvfs fails
    pub size_gb: Option<f64>,
    /// (f_blocks − f_bfree) × f_frsize; 0.0 when statvfs fails, or when the file system reports more free blocks than blocks (some network and FUSE file systems)
    pub used_gb: Option<f64>,
    /// used blocks over all blocks
    pub percent: Option<f64>,
    /// f_blocks × f_frsize exactly
    pub size_bytes: Option<u64>,
    /// (f_blocks − f_bfree) × f_frsize exactly (0 where more blocks are free than there are)
    pub used_bytes: Option<u64>,
    /// f_bavail × f_frsize: what an unprivileged user can still write, the reserved blocks left out
    pub available_bytes: Option<u64>,
    /// used over used + available: (f_blocks − f_bfree) / ((f_blocks − f_bfree) + f_bavail) × 100, the share of what users may fill that is filled; one decimal, rounded to the nearest tenth as percent is; 0.0 when used and available are both 0
    pub percent_available: Option<f64>,
    /// f_files of statvfs, df -i's Inodes; 0 for a file system without a fixed number of inodes (btrfs, vfat), as df -i prints it
    pub inodes_total: Option<u64>,
    /// f_files − f_ffree, df -i's IUsed (0 where more are free than there are)
    pub inodes_used: Option<u64>,
    /// f_ffree, df -i's IFree (on Linux f_favail is the same)
    pub inodes_free: Option<u64>,
    /// 1 when the mount's own options (below) begin with "ro": the mount point is mounted read-only, whatever the file system's super options say
    pub read_only: bool,
    /// the mount's own options, the sixth field ("rw,nosuid,nodev,relatime"), as findmnt -o VFS-OPTIONS gives them; the file system's super options (errors=remount-ro, size=...) are not among them
    pub options: Option<String>,
}

/// Network interfaces (at most 16), the local address and the number of interfaces the machine has.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Network {
    /// one entry per interface name of getifaddrs, in its order, at most 16 (below)
    pub interfaces: Vec<Interface>,
    /// the ipv4 address of the interface of the IPv4 default route (/proc/net/route: destination and mask 0, up, the lowest metric); without one, that of the first interface in the list that is up, is not the loopback and has an address other than 0.0.0.0
    pub local_ip: Option<String>,
    /// the number of interface names getifaddrs gives, those past the 16 of interfaces too, as many as ip link lists: more than the entries of interfaces when the list was cut
    pub interface_count: Option<u64>,
}

/// One network interface.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Interface {
    /// the interface name ("eth0")
    pub name: Option<String>,
    /// the first IPv4 address getifaddrs lists for the interface: its primary address (secondary ones follow it)
    pub ipv4: Option<String>,
    /// the first IPv6 address listed that is not link-local (fe80::/10), else the first link-local one
    pub ipv6: Option<String>,
    /// /sys/class/net/NAME/address
    pub mac: Option<String>,
    /// the loopback flag of the interface's first entry
    pub is_loopback: bool,
    /// 1 when any of its entries has the up flag
    pub is_up: bool,
    /// every IPv4 and IPv6 address getifaddrs lists for the interface, in its order (IPv4 first, each family's primary address first), at most 16 (below)
    pub addresses: Vec<InterfaceAddress>,
    /// /sys/class/net/NAME/mtu, psutil's net_if_stats().mtu
    pub mtu: Option<u64>,
    /// /sys/class/net/NAME/operstate as the kernel writes it: "up", "down", "dormant", "lowerlayerdown", "notpresent", "testing" or "unknown" (the kernel's own word for a link that states none, such as the loopback)
    pub operstate: Option<String>,
    /// /sys/class/net/NAME/speed, the link speed the driver states (psutil's net_if_stats().speed, which reads 0 where this reads "unknown")
    pub speed_mbps: Option<u64>,
    /// "full" or "half", from /sys/class/net/NAME/duplex
    pub duplex: Option<String>,
    /// what the link is, from /sys/class/net/NAME: "loopback" (type 772), "wireless" (a wireless/ or phy80211 entry), "bridge" (bridge/), "bond" (bonding/), "vlan" (DEVTYPE=vlan in uevent), "tun" (tun_flags: a TUN or TAP device), "veth" (an Ethernet-type link without a device, whose driver, as the ethtool driver query gives it, is "veth"), "ethernet" (type 1 with a device behind it: a network card, virtual machines' ones too), "virtual" otherwise (dummy, ifb, macvlan, tunnels of other kinds). The first five and "veth" are ip -d link's info_kind
    pub kind: Option<String>,
}

/// One address of a network interface.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct InterfaceAddress {
    /// "ipv4" or "ipv6"
    pub family: String,
    /// the address as inet_ntop writes it ("192.0.2.10", "fe80::1"; without the %eth0 zone psutil's net_if_addrs() adds to a link-local one)
    pub address: Option<String>,
    /// the leading one bits of the entry's netmask, the /24 of ip addr
    pub prefix_length: Option<u64>,
    /// IPv4 from the address: "host" for 127.0.0.0/8, "link" for 169.254.0.0/16, "global" otherwise; IPv6 from the address's class, as the kernel (and so ip addr) gives it: "host" for ::1, "link" for fe80::/10, "site" for the deprecated site-local fec0::/10, "global" otherwise (unique local fc00::/7 too). ip addr shows an IPv4 address's scope as it was added ("global" unless given, "host" for 127.0.0.0/8), which for a 169.254.0.0/16 address added without scope link reads "global" there
    pub scope: String,
}

/// Public address, country and city. The module's own document adds "error" when the lookup failed.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct PublicIp {
    /// the address the service saw the request come from: the first query member of its JSON answer, decoded, when it is an IPv4 or IPv6 address (inet_pton)
    pub ip: Option<String>,
    /// the first country member, read the same way
    pub country: Option<String>,
    /// the first city member, read the same way
    pub city: Option<String>,
    /// present only when the lookup did not give an address: "public_ip: lookup disabled" (TERALUNE_GEOIP_HOST set empty, or a library built without a host), "public_ip: DNS resolution failed for HOST" (also when the name is not resolved within the lookup's 8 s), "public_ip: connect to HOST timed out", "public_ip: send failed", "public_ip: HOST returned an error" (an HTTP status other than 2xx, an error member, or a status of "fail"; all three values then read "unknown") or "public_ip: no IP returned"
    #[serde(default, skip_serializing_if = "Option::is_none")]
    pub error: Option<String>,
}

/// Locale name.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Locale {
    /// the host program's own locale (setlocale(LC_ALL, NULL)) when it is neither "C" nor "POSIX"; a locale set per category ("LC_CTYPE=C.UTF-8;LC_NUMERIC=C;...", as Python sets LC_CTYPE alone at start-up) gives its LC_CTYPE part, the category that decides the text's encoding. Otherwise LANG without its encoding ("de_DE" of "de_DE.UTF-8"). A program that never calls setlocale runs in "C", so LANG decides; the teralune program sets its locale from its environment (LC_ALL, LC_CTYPE, LANG)
    pub name: Option<String>,
}

/// User and host name.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct User {
    /// USER, else LOGNAME, else the name of the effective user's entry in the password database (getpwuid_r), as under cron and services
    pub username: Option<String>,
    /// gethostname
    pub host: Option<String>,
    /// the first comma-separated field of the comment (GECOS) of the effective user's password entry, trimmed
    pub full_name: Option<String>,
}

/// Number of processes.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct ProcessCount {
    /// numeric entries of /proc: the processes of the caller's PID namespace, not threads; 0 when /proc cannot be listed
    pub total: u64,
}

/// The load averages over 1, 5 and 15 minutes and the scheduling entities running and in all.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct LoadAverage {
    /// the load average over 1 minute, written exactly as the kernel writes it, with two decimals (0.07, 1.00)
    pub one: Option<f64>,
    /// over 5 minutes
    pub five: Option<f64>,
    /// over 15 minutes
    pub fifteen: Option<f64>,
    /// scheduling entities runnable now (the first figure of "2/412")
    pub running: Option<u64>,
    /// scheduling entities in all (the second figure)
    pub total: Option<u64>,
}

/// Cumulative processor times in seconds since boot, the machine's scheduling counters, and each processor's times.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct CpuTimes {
    /// time in user mode, guest time included (the kernel counts it here too)
    pub user: Option<f64>,
    /// time in user mode at low priority, guest_nice time included
    pub nice: Option<f64>,
    /// time in the kernel
    pub system: Option<f64>,
    /// idle time
    pub idle: Option<f64>,
    /// idle time waiting for I/O (a figure that may fall)
    pub iowait: Option<f64>,
    /// time serving interrupts
    pub irq: Option<f64>,
    /// time serving soft interrupts
    pub softirq: Option<f64>,
    /// time the hypervisor gave to others
    pub steal: Option<f64>,
    /// time running a guest's processors
    pub guest: Option<f64>,
    /// time running a low-priority guest's processors
    pub guest_nice: Option<f64>,
    /// the ctxt line: context switches since boot
    pub context_switches: Option<u64>,
    /// the first figure of the intr line: interrupts since boot
    pub interrupts: Option<u64>,
    /// the processes line: processes and threads created since boot
    pub processes_created: Option<u64>,
    /// the procs_running line: runnable now
    pub procs_running: Option<u64>,
    /// the procs_blocked line: blocked on I/O now
    pub procs_blocked: Option<u64>,
    /// one entry per cpuN line of the file, in its order, up to 8192 (as many as a kernel can have; the lines beyond are left out)
    pub processors: Vec<CpuTimesProcessor>,
}

/// One processor's cumulative times in seconds.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct CpuTimesProcessor {
    /// the processor's number, the N of its cpuN label (an offline processor has no line)
    pub cpu: u64,
    /// time in user mode, guest time included (the kernel counts it here too)
    pub user: Option<f64>,
    /// time in user mode at low priority, guest_nice time included
    pub nice: Option<f64>,
    /// time in the kernel
    pub system: Option<f64>,
    /// idle time
    pub idle: Option<f64>,
    /// idle time waiting for I/O (a figure that may fall)
    pub iowait: Option<f64>,
    /// time serving interrupts
    pub irq: Option<f64>,
    /// time serving soft interrupts
    pub softirq: Option<f64>,
    /// time the hypervisor gave to others
    pub steal: Option<f64>,
    /// time running a guest's processors
    pub guest: Option<f64>,
    /// time running a low-priority guest's processors
    pub guest_nice: Option<f64>,
}

/// One network interface's cumulative traffic.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct NetworkIoEntry {
    /// the interface's name, before the colon (the kernel's are at most 15 bytes; a longer one is cut to 63)
    pub name: Option<String>,
    /// received
    pub rx_bytes: Option<u64>,
    /// received
    pub rx_packets: Option<u64>,
    /// receive errors
    pub rx_errors: Option<u64>,
    /// the file's receive "drop" column: the kernel's dropped and missed packets together
    pub rx_dropped: Option<u64>,
    /// sent
    pub tx_bytes: Option<u64>,
    /// sent
    pub tx_packets: Option<u64>,
    /// send errors
    pub tx_errors: Option<u64>,
    /// dropped on sending
    pub tx_dropped: Option<u64>,
}

/// One block device's cumulative I/O.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct DiskIoEntry {
    /// the device's name ("nvme0n1", "sda1"; at most 31 bytes, the kernel's limit: a line with a longer one is left out)
    pub name: Option<String>,
    /// "partition" when /sys/class/block/NAME/partition exists, else "disk"
    pub kind: String,
    /// reads completed
    pub reads: Option<u64>,
    /// reads merged
    pub reads_merged: Option<u64>,
    /// sectors read × 512 (the file's sector is always 512 bytes, whatever the device's own)
    pub read_bytes: Option<u64>,
    /// time spent reading
    pub read_time_ms: Option<u64>,
    /// writes completed
    pub writes: Option<u64>,
    /// writes merged
    pub writes_merged: Option<u64>,
    /// sectors written × 512
    pub write_bytes: Option<u64>,
    /// time spent writing
    pub write_time_ms: Option<u64>,
    /// I/Os in flight now
    pub in_progress: Option<u64>,
    /// time the device was busy
    pub io_time_ms: Option<u64>,
    /// busy time weighted by the I/Os in flight
    pub weighted_io_time_ms: Option<u64>,
    /// discards completed
    pub discards: Option<u64>,
    /// sectors discarded × 512
    pub discard_bytes: Option<u64>,
    /// time spent discarding
    pub discard_time_ms: Option<u64>,
    /// flushes completed
    pub flushes: Option<u64>,
    /// time spent flushing
    pub flush_time_ms: Option<u64>,
}

/// Pressure stall information for the processor, memory and I/O.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Pressure {
    /// some and full of /proc/pressure/cpu
    pub cpu: PressureResource,
    /// of /proc/pressure/memory
    pub memory: PressureResource,
    /// of /proc/pressure/io
    pub io: PressureResource,
}

/// The pressure of one resource: some tasks stalled, and all.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct PressureResource {
    /// some tasks stalled on the resource
    pub some: PressureLine,
    /// all non-idle tasks stalled on the resource
    pub full: PressureLine,
}

/// One line of a pressure file: the averages in percent and the total stall time in microseconds.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct PressureLine {
    /// the stalled share of the last 10 s, two decimals as the kernel writes them
    pub avg10: Option<f64>,
    /// the stalled share of the last 60 s
    pub avg60: Option<f64>,
    /// the stalled share of the last 300 s
    pub avg300: Option<f64>,
    /// the stall time since boot (a counter)
    pub total_us: Option<u64>,
}

/// The kind of virtual machine and of container the calling process runs in.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Virtualization {
    /// "none", or one of kvm, qemu, amazon, google, vmware, microsoft, oracle, xen, bochs, parallels, bhyve, qnx, acrn, powervm, apple, uml, zvm, sre, vm-other. In this order: the DMI texts (product_name, sys_vendor, board_vendor, bios_vendor, product_version under /sys/class/dmi/id, by their start: "innotek GmbH"/"VirtualBox" are oracle, "Xen", "Amazon EC2" (unless the firmware's SMBIOS bit or a product ending ".metal" says bare metal), "Parallels" and "Google" win over the processor's leaf, which such guests set to KVM's); vendor_id "User Mode Linux" in /proc/cpuinfo; /proc/xen (not for Xen's control domain); on x86 the hypervisor leaf of cpuid (0x40000000) where the hypervisor bit is set ("KVMKVMKVM", "Microsoft Hv", "VMwareVMware", "XenVMMXenVMM", "TCGTCGTCGTCG" as qemu, "bhyve bhyve ", "ACRNACRNACRN", "QNXQVMBSQG"; another signature is vm-other); the other DMI texts ("QEMU", "KVM", "VMware", "Bochs", "BHYVE", "Apple Virtualization", "Hyper-V", and "Microsoft Corporation" with "Virtual Machine"), or the SMBIOS bit alone as vm-other; /sys/hypervisor/type; on ARM, POWER and RISC-V the device tree (/proc/device-tree/hypervisor/compatible, PowerVM's ibm,partition-name with hmc-managed? or /proc/ppc64/lparcfg, QEMU's fw-cfg node); on s390 the VM00 Control Program of /proc/sysinfo (zvm for "z/VM", else kvm)
    pub vm: Option<String>,
    /// "none", or one of docker, podman, lxc, lxc-libvirt, systemd-nspawn, openvz, wsl, rkt, proot, pouch, container-other. In this order: /proc/vz without /proc/bc (openvz); "Microsoft" or "WSL" in /proc/sys/kernel/osrelease; a tracer (TracerPid of /proc/self/status) whose name begins "proot"; the manager's name in /run/host/container-manager; as process 1 its own container variable (empty: "none"); otherwise /run/systemd/container and the variable of process 1 (/proc/1/environ, readable by root); a name other than those is container-other, and "oci" is decided by the files; /run/.containerenv (podman), then /.dockerenv (docker); a cgroup namespace (container-other); only where none of these names a container, the calling process's own container variable, then a path of /proc/self/cgroup that names docker, libpod (podman) or lxc
    pub container: Option<String>,
}

/// What the calling process's control group lets it use: the tightest limit of the group and its ancestors.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Cgroup {
    /// 1 where the memory controller is on a version-1 hierarchy, 2 where it is on the unified one
    pub version: Option<u64>,
    /// the group's path as /proc/self/cgroup gives it for the memory controller, else the unified one's ("/" inside a cgroup namespace)
    pub path: Option<String>,
    /// version 2 memory.max; version 1 memory.limit_in_bytes, where a value of 2^62 or more is no limit (the kernel writes its maximum rounded to pages: 9223372036854771712 with 4 KiB pages, 9223372036854710272 with 64 KiB)
    pub memory_max_bytes: Option<Limit<u64>>,
    /// version 2 memory.high, the throttling threshold
    pub memory_high_bytes: Option<Limit<u64>>,
    /// version 2 memory.swap.max; version 1 memory.memsw.limit_in_bytes (memory and swap together) less the memory limit
    pub swap_max_bytes: Option<Limit<u64>>,
    /// the group's own memory.current (version 1 memory.usage_in_bytes)
    pub memory_current_bytes: Option<u64>,
    /// version 2 cpu.max "QUOTA PERIOD", version 1 cpu.cfs_quota_us over cpu.cfs_period_us (-1: no limit): the processors' worth of time per period, two decimals (1.50)
    pub cpu_quota: Option<Limit<f64>>,
    /// the group's own cpu.weight (1 to 10000, default 100); version 1 cpu.shares converted as container runtimes convert it: ⌈10^((log₂(s)² + 125 log₂(s)) / 612 − 7/34)⌉, so 2 is 1, the default 1024 is 100 and 262144 is 10000
    pub cpu_weight: Option<u64>,
    /// the processors the group may run on: the nearest cpuset.cpus.effective (version 1 cpuset.effective_cpus) from the group up, as the kernel writes it ("0-3,8")
    pub cpuset_cpus: Option<String>,
    /// their number, each processor once
    pub cpuset_count: Option<u64>,
    /// pids.max
    pub pids_max: Option<Limit<u64>>,
    /// the group's own pids.current
    pub pids_current: Option<u64>,
    /// what the process can really use, as runtimes size their thread pools: the smallest of the online processors, the calling thread's affinity mask, cpuset_count and cpu_quota rounded up (at least 1), of those that are known
    pub cpus_usable: Option<u64>,
    /// what runtimes size their heaps by: the smaller of the machine's MemAvailable and memory_max_bytes − memory_current_bytes (0 when the group is at its limit)
    pub memory_usable_bytes: Option<u64>,
    /// the group's own cpu.pressure, memory.pressure and io.pressure on the unified hierarchy (also on a hybrid machine), as the pressure module writes the machine's
    pub pressure: Pressure,
}

/// The default gateways (at most 32), the name servers (at most 16) and the search domains (at most 16) of the resolver, and the file the servers were read from.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct RoutesDns {
    /// the default routes that leave through a gateway, at most 32 (below): IPv4 from /proc/net/route (destination and mask 0, the up and gateway flags), then IPv6 from /proc/net/ipv6_route (::/0 with the up and gateway flags), each family lowest metric first, the file's order among equal metrics; past 32 the highest are left out
    pub gateways: Vec<Gateway>,
    /// the address of every nameserver line of /etc/resolv.conf that the C library takes (an IPv4 address in any form inet_aton reads, or an IPv6 one with an optional %zone), in the file's order, at most 16 (the C library itself uses the first 3); where one of them is systemd-resolved's local stub 127.0.0.53, those of /run/systemd/resolve/resolv.conf instead, its upstream servers
    pub dns_servers: Vec<DnsServer>,
    /// the domains of the last search or domain line of /etc/resolv.conf (a domain line names one), in order, at most 16 (the C library itself uses the first 6); LOCALDOMAIN, which overrides them for a process, is not read
    pub search_domains: Vec<SearchDomain>,
    /// the file dns_servers was read from: "/etc/resolv.conf", or "/run/systemd/resolve/resolv.conf" for the upstream servers behind the stub (the stub's own where that file cannot be read)
    pub dns_source: Option<String>,
}

/// One default route that leaves through a gateway.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Gateway {
    /// "ipv4" or "ipv6"
    pub family: String,
    /// the gateway's address ("192.0.2.1", "fe80::1")
    pub address: Option<String>,
    /// the route's device ("eth0")
    pub interface: Option<String>,
    /// the route's metric (0 to 4294967295; IPv6 routes have 1024 unless set)
    pub metric: u64,
}

/// One name server of the resolver.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct DnsServer {
    /// the server's address in its standard form ("192.0.2.53", "2001:db8::53"), an IPv6 zone after % as written ("fe80::1%eth0")
    pub address: Option<String>,
}

/// One domain the resolver appends to a short name.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct SearchDomain {
    /// the domain as written ("corp.example.com"), cut to 255 bytes
    pub name: Option<String>,
}

/// The hardware monitors' temperatures, fans, voltages and power draws, and the thermal zones' temperatures.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Sensors {
    /// every temperature: the monitors' first, then the zones', at most 256 (below)
    pub temperatures: Vec<Temperature>,
    /// every fan of the monitors, at most 64 (below)
    pub fans: Vec<Fan>,
    /// every voltage input of the monitors, at most 128 (below)
    pub voltages: Vec<Voltage>,
    /// every power sensor of the monitors, at most 64 (below)
    pub power: Vec<PowerReading>,
}

/// One temperature sensor: a hardware monitor's or a thermal zone's.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Temperature {
    /// "hwmon" for a monitor's sensor, "thermal" for a thermal zone
    pub source: String,
    /// the monitor's name ("coretemp", "k10temp", "nvme"), or the zone's type ("acpitz", "x86_pkg_temp"): psutil's key
    pub chip: Option<String>,
    /// the monitor's tempK_label ("Package id 0", "Tctl"): psutil's label
    pub label: Option<String>,
    /// tempK_input, or the zone's temp, in thousandths of a degree, to one decimal; below 0 as it stands
    pub celsius: Option<f64>,
    /// tempK_max; for a zone, none. As psutil gives it: a limit of 0 or less is none, and where only one of high and critical is stated it stands for both
    pub high: Option<f64>,
    /// tempK_crit; for a zone, the temperature of its first trip point of type "critical" (trip_point_K_type, trip_point_K_temp); as high otherwise
    pub critical: Option<f64>,
    /// the sensor's own name: "temp1" (the files' prefix), or the zone's "thermal_zone0": the node exporter's sensor label
    pub sensor: Option<String>,
}

/// One fan of a hardware monitor.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct Fan {
    /// the monitor's name ("thinkpad", "nct6798")
    pub chip: Option<String>,
    /// fanK_label
    pub label: Option<String>,
    /// fanK_input; a negative reading is no reading
    pub rpm: u64,
    /// "fan1"
    pub sensor: Option<String>,
}

/// One voltage input of a hardware monitor.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Voltage {
    /// the monitor's name
    pub chip: Option<String>,
    /// inK_label ("Vcore")
    pub label: Option<String>,
    /// inK_input in millivolts, as volts with two decimals (rounded)
    pub volts: Option<f64>,
    /// "in0"
    pub sensor: Option<String>,
}

/// One power sensor of a hardware monitor.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct PowerReading {
    /// the monitor's name ("amdgpu")
    pub chip: Option<String>,
    /// powerK_label ("PPT")
    pub label: Option<String>,
    /// powerK_average where the monitor has it, else powerK_input, in microwatts, as watts with two decimals (rounded)
    pub watts: Option<f64>,
    /// "power1"
    pub sensor: Option<String>,
}

/// One user logged in: a user process of the login records.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct SessionsEntry {
    /// the user's login name (ut_user)
    pub name: Option<String>,
    /// the terminal line (ut_line: "pts/0", "tty1")
    pub terminal: Option<String>,
    /// where the user logged in from (ut_host): the remote host or address of a network login ("203.0.113.7"), the display of a graphical one (":0", which psutil writes "localhost")
    pub host: Option<String>,
    /// when the session began (ut_tv, to the second), "2027-01-03T07:40:12Z"; the 32-bit seconds are read unsigned, so they run to 2106
    pub started_iso: Option<String>,
    /// the login process (ut_pid): the shell or the session's leader
    pub pid: Option<u64>,
}

/// Time since boot. Its section of the whole report leaves out last_boot.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct UptimeSection {
    /// seconds since boot, the first figure of /proc/uptime, fraction dropped
    pub total_seconds: Option<u64>,
    /// the same as "3 days, 4 hours, 5 minutes", "4 hours, 5 minutes", "5 minutes" or "42 seconds" (a day is shown from 86400 s on, an hour from 3600 s, a minute from 60 s)
    pub formatted: Option<String>,
    /// boot time from the btime line of /proc/stat, as "2026-12-22T14:12:31Z"
    pub boot_time_iso: Option<String>,
}

/// Boot time stamp (UTC) and the uptime text. Its section of the whole report leaves out formatted.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct BootTimeSection {
    /// as uptime.boot_time_iso
    pub iso: Option<String>,
}

/// Screen resolution. Its section of the whole report leaves out refresh_hz.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct ResolutionSection {
    /// the first entry of displays; without one, the first figure of /sys/class/graphics/fb0/virtual_size ("1920,1080")
    pub width: Option<u64>,
    /// the same
    pub height: Option<u64>,
    /// every connected connector whose size is known, at most 8 (below)
    pub displays: Vec<Display>,
}

/// Terminal font. Its section of the whole report leaves out size.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct TerminalFontSection {
    /// no source
    pub name: Option<String>,
}

/// Public address, country and city. Its section of the whole report never has "error".
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct PublicIpSection {
    /// the address the service saw the request come from: the first query member of its JSON answer, decoded, when it is an IPv4 or IPv6 address (inet_pton)
    pub ip: Option<String>,
    /// the first country member, read the same way
    pub country: Option<String>,
    /// the first city member, read the same way
    pub city: Option<String>,
}

/// User and host name. Its section of the whole report leaves out full_name.
#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]
pub struct UserSection {
    /// USER, else LOGNAME, else the name of the effective user's entry in the password database (getpwuid_r), as under cron and services
    pub username: Option<String>,
    /// gethostname
    pub host: Option<String>,
}

/// The whole report: every module's section (a few carry fewer members
/// than the module's own value) and the generic logo.
#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
pub struct Report {
    pub os: Os,
    pub host: Host,
    pub kernel: Kernel,
    pub uptime: UptimeSection,
    pub boot_time: BootTimeSection,
    pub packages: Packages,
    pub shell: Shell,
    pub resolution: ResolutionSection,
    pub de: De,
    pub wm: Wm,
    pub terminal: Terminal,
    pub terminal_font: TerminalFontSection,
    pub cpu: Cpu,
    pub cpu_temp: CpuTemp,
    pub gpu: Vec<GpuEntry>,
    pub memory: Memory,
    pub swap: Swap,
    pub battery: Vec<BatteryEntry>,
    pub disk: Vec<DiskEntry>,
    pub network: Network,
    pub public_ip: PublicIpSection,
    pub locale: Locale,
    pub user: UserSection,
    pub process_count: ProcessCount,
    pub load_average: LoadAverage,
    pub cpu_times: CpuTimes,
    pub network_io: Vec<NetworkIoEntry>,
    pub disk_io: Vec<DiskIoEntry>,
    pub pressure: Pressure,
    pub virtualization: Virtualization,
    pub cgroup: Cgroup,
    pub routes_dns: RoutesDns,
    pub sensors: Sensors,
    pub sessions: Vec<SessionsEntry>,
    pub logo: String,
}

/// The os module's value: Operating system.
pub fn os() -> Result<Os, Error> {
    value("os")
}

/// The host module's value: Hardware identity.
pub fn host() -> Result<Host, Error> {
    value("host")
}

/// The kernel module's value: Running kernel.
pub fn kernel() -> Result<Kernel, Error> {
    value("kernel")
}

/// The uptime module's value: Time since boot.
pub fn uptime() -> Result<Uptime, Error> {
    value("uptime")
}

/// The boot_time module's value: Boot time stamp (UTC) and the uptime text.
pub fn boot_time() -> Result<BootTime, Error> {
    value("boot_time")
}

/// The packages module's value: Package managers and counts.
pub fn packages() -> Result<Packages, Error> {
    value("packages")
}

/// The shell module's value: Login shell.
pub fn shell() -> Result<Shell, Error> {
    value("shell")
}

/// The resolution module's value: Screen resolution.
pub fn resolution() -> Result<Resolution, Error> {
    value("resolution")
}

/// The de module's value: Desktop environment.
pub fn de() -> Result<De, Error> {
    value("de")
}

/// The wm module's value: Window manager.
pub fn wm() -> Result<Wm, Error> {
    value("wm")
}

/// The terminal module's value: Terminal program.
pub fn terminal() -> Result<Terminal, Error> {
    value("terminal")
}

/// The terminal_font module's value: Terminal font.
pub fn terminal_font() -> Result<TerminalFont, Error> {
    value("terminal_font")
}

/// The cpu module's value: Processor, topology, speeds and load.
/// It samples the load for 200 ms.
pub fn cpu() -> Result<Cpu, Error> {
    value("cpu")
}

/// The cpu_temp module's value: Processor temperature in degrees Celsius; -1.0 without a sensor.
pub fn cpu_temp() -> Result<CpuTemp, Error> {
    value("cpu_temp")
}

/// The gpu module's value: Display adapters.
pub fn gpu() -> Result<Vec<GpuEntry>, Error> {
    value("gpu")
}

/// The memory module's value: Main memory.
pub fn memory() -> Result<Memory, Error> {
    value("memory")
}

/// The swap module's value: Swap space, its areas (at most 32) and the pages swapped since boot.
pub fn swap() -> Result<Swap, Error> {
    value("swap")
}

/// The battery module's value: Batteries.
pub fn battery() -> Result<Vec<BatteryEntry>, Error> {
    value("battery")
}

/// The disk module's value: Mounted data file systems.
pub fn disk() -> Result<Vec<DiskEntry>, Error> {
    value("disk")
}

/// The network module's value: Network interfaces (at most 16), the local address and the number of interfaces the machine has.
pub fn network() -> Result<Network, Error> {
    value("network")
}

/// The public_ip module's value: Public address, country and city. The module's own document adds "error" when the lookup failed.
pub fn public_ip() -> Result<PublicIp, Error> {
    value("public_ip")
}

/// The locale module's value: Locale name.
pub fn locale() -> Result<Locale, Error> {
    value("locale")
}

/// The user module's value: User and host name.
pub fn user() -> Result<User, Error> {
    value("user")
}

/// The process_count module's value: Number of processes.
pub fn process_count() -> Result<ProcessCount, Error> {
    value("process_count")
}

/// The load_average module's value: The load averages over 1, 5 and 15 minutes and the scheduling entities running and in all.
pub fn load_average() -> Result<LoadAverage, Error> {
    value("load_average")
}

/// The cpu_times module's value: Cumulative processor times in seconds since boot, the machine's scheduling counters, and each processor's times.
pub fn cpu_times() -> Result<CpuTimes, Error> {
    value("cpu_times")
}

/// The network_io module's value: Each network interface's traffic, in the order of /proc/net/dev, at most 2048.
pub fn network_io() -> Result<Vec<NetworkIoEntry>, Error> {
    value("network_io")
}

/// The disk_io module's value: Each block device that did any I/O, in the order of /proc/diskstats, at most 4096.
pub fn disk_io() -> Result<Vec<DiskIoEntry>, Error> {
    value("disk_io")
}

/// The pressure module's value: Pressure stall information for the processor, memory and I/O.
pub fn pressure() -> Result<Pressure, Error> {
    value("pressure")
}

/// The virtualization module's value: The kind of virtual machine and of container the calling process runs in.
pub fn virtualization() -> Result<Virtualization, Error> {
    value("virtualization")
}

/// The cgroup module's value: What the calling process's control group lets it use: the tightest limit of the group and its ancestors.
pub fn cgroup() -> Result<Cgroup, Error> {
    value("cgroup")
}

/// The routes_dns module's value: The default gateways (at most 32), the name servers (at most 16) and the search domains (at most 16) of the resolver, and the file the servers were read from.
pub fn routes_dns() -> Result<RoutesDns, Error> {
    value("routes_dns")
}

/// The sensors module's value: The hardware monitors' temperatures, fans, voltages and power draws, and the thermal zones' temperatures.
pub fn sensors() -> Result<Sensors, Error> {
    value("sensors")
}

/// The sessions module's value: The users logged in, from the login records (/var/run/utmp), in their order, at most 256.
pub fn sessions() -> Result<Vec<SessionsEntry>, Error> {
    value("sessions")
}

/// The module names the functions above ask for, in the order of the whole report.
pub const MODULES: &[&str] = &[
    "os",
    "host",
    "kernel",
    "uptime",
    "boot_time",
    "packages",
    "shell",
    "resolution",
    "de",
    "wm",
    "terminal",
    "terminal_font",
    "cpu",
    "cpu_temp",
    "gpu",
    "memory",
    "swap",
    "battery",
    "disk",
    "network",
    "public_ip",
    "locale",
    "user",
    "process_count",
    "load_average",
    "cpu_times",
    "network_io",
    "disk_io",
    "pressure",
    "virtualization",
    "cgroup",
    "routes_dns",
    "sensors",
    "sessions",
];

/// The typed view's 0/1 flags, by member name.
pub(crate) const FLAGS: &[&str] = &["is_loopback", "is_up", "power_plugged", "read_only"];

/// The values that mean no value: (module, member, value).
pub(crate) const SENTINELS: &[(&str, &str, f64)] = &[("cpu_temp", "celsius", -1.0)];
