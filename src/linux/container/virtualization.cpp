// What kind of virtual machine and of container the calling process runs
// in, from the sources a guest can read without privileges: the processor's
// hypervisor leaf, the firmware's DMI texts, the hypervisor and device-tree
// files, and the marker files and variables that container managers leave.
// The sources are weighed in the order systemd-detect-virt weighs them, so
// that both name the same machine alike.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "container/container.h"
#include "mounts.h"
#include "readers.h"
#include "records.h"

namespace {

// The DMI attributes in the order they are weighed.
constexpr const char* const DMI_FILES[] = {"product_name", "sys_vendor", "board_vendor", "bios_vendor",
                                          "product_version"};

struct word_map {
    const char* text;
    const char* word;
};

// Firmware texts of virtual machines, each the start of an attribute.
constexpr word_map DMI_VENDORS[] = {
    {"KVM", "kvm"},          {"OpenStack", "kvm"},     {"KubeVirt", "kvm"},       {"Amazon EC2", "amazon"},
    {"QEMU", "qemu"},        {"VMware", "vmware"},     {"VMW", "vmware"},         {"innotek GmbH", "oracle"},
    {"VirtualBox", "oracle"}, {"Xen", "xen"},          {"Bochs", "bochs"},        {"Parallels", "parallels"},
    {"BHYVE", "bhyve"},      {"Hyper-V", "microsoft"}, {"Apple Virtualization", "apple"},
    {"Google Compute Engine", "google"}, {"Google", "google"},
};

// The names container managers give themselves.
constexpr const char* const CONTAINER_WORDS[] = {"lxc",    "lxc-libvirt", "systemd-nspawn", "docker", "podman",
                                                 "rkt",    "wsl",         "proot",          "pouch"};

bool starts_with(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool exists(const char* path) {
    return access(path, F_OK) == 0;
}

// The first line of the file name inside directory dir, as
// tl_read_first_line reads it.
bool read_first_line_in(const char* dir, const char* name, char* field, size_t size) {
    char path[512];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    return tl_read_first_line(path, field, size);
}

// Whether the device tree has the entry name.
bool device_tree_has(const char* name) {
    char path[512];
    snprintf(path, sizeof path, "%s/%s", TL_PROC_DEVICE_TREE, name);
    return exists(path);
}

// The SMBIOS BIOS characteristics extension byte 2 (byte 19 of the type 0
// structure): its bit 4 says the firmware is a virtual machine's. 1 set, 0
// clear, -1 when the structure cannot be read (it needs root) or is short.
int smbios_vm_bit() {
    int fd = tl_open_regular("/sys/firmware/dmi/entries/0-0/raw");
    if (fd < 0)
        return -1;
    unsigned char raw[32];
    ssize_t n = read(fd, raw, sizeof raw);
    close(fd);
    if (n < 20 || raw[1] < 20)
        return -1;
    return (raw[19] & 0x10) ? 1 : 0;
}

// The DMI vendor's word; "amazon" only for a virtual instance (a bare-metal
// one's product ends in ".metal"), "vm-other" where only the firmware's bit
// says it is one; "none" otherwise.
const char* vm_from_dmi() {
    // Each attribute is read once: some are weighed twice.
    char texts[5][256];
    for (size_t i = 0; i < 5; i++)
        read_first_line_in(TL_DMI_DIR, DMI_FILES[i], texts[i], sizeof texts[i]);
    const char* found = "none";
    for (const char* text : texts) {
        const char* word = text[0] ? tl_vm_from_dmi_text(text) : nullptr;
        if (word) {
            found = word;
            break;
        }
    }
    // Hyper-V's firmware names its maker and "Virtual Machine".
    const char* product = texts[0];
    if (strcmp(found, "none") == 0 && starts_with(texts[1], "Microsoft Corporation") &&
        starts_with(product, "Virtual Machine"))
        found = "microsoft";
    int bit = smbios_vm_bit();
    if (strcmp(found, "amazon") == 0) {
        if (bit >= 0)
            return bit ? "amazon" : "none";
        char name[256];
        tl_copy(name, sizeof name, product);
        tl_trim(name);
        size_t len = strlen(name);
        return len >= 6 && strcmp(name + len - 6, ".metal") == 0 ? "none" : "amazon";
    }
    if (strcmp(found, "none") == 0 && bit == 1)
        return "vm-other";
    return found;
}

// Xen's control domain is the host, not a guest: its features say so
// (XENFEAT_dom0, bit 11), or else its capabilities name "control_d".
bool is_xen_dom0() {
    char features[64];
    if (tl_read_first_line("/sys/hypervisor/properties/features", features, sizeof features)) {
        char* end;
        unsigned long bits = strtoul(features, &end, 16);
        if (end != features)
            return bits & (1UL << 11);
    }
    char caps[256];
    return tl_read_first_line("/proc/xen/capabilities", caps, sizeof caps) && strstr(caps, "control_d");
}

bool is_uml() {
    char value[64];
    if (!tl_read_label(TL_PROC_CPUINFO, "vendor_id", value, sizeof value))
        return false;
    const char* v = value;
    while (*v == ' ' || *v == '\t' || *v == ':')
        v++;
    return starts_with(v, "User Mode Linux");
}

// Boards and POWER machines: the device tree's hypervisor node; PowerVM's
// partition without it; QEMU's firmware configuration node.
const char* vm_from_device_tree() {
    char compatible[128];
    if (read_first_line_in(TL_PROC_DEVICE_TREE, "hypervisor/compatible", compatible, sizeof compatible))
        return tl_vm_from_hypervisor_compatible(compatible);
    if (device_tree_has("ibm,partition-name") && device_tree_has("hmc-managed?") &&
        !device_tree_has("chosen/qemu,graphic-width"))
        return "powervm";
    if (exists("/proc/ppc64/lparcfg") && device_tree_has("ibm,partition-name"))
        return "powervm";
    bool is_qemu = false;
    tl_scan_dir(
        TL_PROC_DEVICE_TREE,
        [](void* context, const char* name) {
            if (!strstr(name, "fw-cfg"))
                return true;
            *static_cast<bool*>(context) = true;
            return false;
        },
        &is_qemu);
    return is_qemu ? "qemu" : "none";
}

// s390: the control program of the first level of virtualization.
const char* vm_from_sysinfo() {
    char program[128];
    return tl_read_label("/proc/sysinfo", "VM00 Control Program:", program, sizeof program)
               ? tl_vm_from_control_program(program)
               : "none";
}

// The variable of process 1's environment, which only its owner and root
// can read.
bool pid1_container_variable(char* field, size_t size) {
    size_t length = 0;
    char* text = tl_read_file("/proc/1/environ", &length);
    if (!text)
        return false;
    bool found = false;
    for (size_t at = 0; at < length && !found; at += strnlen(text + at, length - at) + 1)
        if (strncmp(text + at, "container=", 10) == 0) {
            tl_copy(field, size, text + at + 10);
            found = true;
        }
    free(text);
    return found;
}

// proot runs its guest under ptrace, without a PID namespace: the calling
// process's tracer is then proot itself.
bool is_traced_by_proot() {
    char value[32];
    long tracer = tl_read_label("/proc/self/status", "TracerPid:", value, sizeof value) ? strtol(value, nullptr, 10) : 0;
    if (tracer <= 0)
        return false;
    char path[64], comm[64];
    snprintf(path, sizeof path, "/proc/%ld/comm", tracer);
    return tl_read_first_line(path, comm, sizeof comm) && starts_with(comm, "proot");
}

const char* container_from_files() {
    if (exists("/run/.containerenv"))
        return "podman";
    if (exists("/.dockerenv"))
        return "docker";
    return "none";
}

// A manager's name: "oci" (which many images set) names none, so the files
// decide, else it is some container.
const char* translate(const char* name) {
    if (strcmp(name, "oci") == 0) {
        const char* word = container_from_files();
        return strcmp(word, "none") == 0 ? "container-other" : word;
    }
    return tl_container_word(name);
}

// The hint of the calling process's own groups, the last of the sources.
const char* container_from_cgroups() {
    char buf[4096];
    tl_lines lines;
    if (!tl_lines_open(&lines, TL_PROC_SELF_CGROUP, buf, sizeof buf))
        return "none";
    const char* found = "none";
    tl_line line;
    while (strcmp(found, "none") == 0 && tl_lines_next_head(&lines, &line))
        found = tl_container_from_cgroup_line(line.text);
    tl_lines_close(&lines);
    return found;
}

// Whether /sys/fs/cgroup is the unified hierarchy, as the mount table says:
// the last mount there counts, as it hides those below it.
bool is_cgroup_unified() {
    char* buf = static_cast<char*>(malloc(16384));
    tl_lines lines;
    if (!buf || !tl_lines_open(&lines, PROC_SELF_MOUNTINFO, buf, 16384)) {
        free(buf);
        return false;
    }
    bool is_unified = false;
    tl_line line;
    while (tl_lines_next(&lines, &line)) {
        tl_mount_entry m;
        if (!line.is_continued && line.is_complete && tl_parse_mountinfo_line(line.text, &m) &&
            strcmp(m.mount_point, "/sys/fs/cgroup") == 0)
            is_unified = strcmp(m.fstype, "cgroup2") == 0;
    }
    tl_lines_close(&lines);
    free(buf);
    return is_unified;
}

// A process in a cgroup namespace sees its own group as the root: the
// root's files are then those of a nested group (version 2: cgroup.events,
// with cgroup.type where the kernel has it; version 1: no release_agent in
// the systemd hierarchy).
bool is_in_cgroup_namespace() {
    if (!exists("/proc/self/ns/cgroup"))
        return false;
    if (is_cgroup_unified()) {
        if (!exists("/sys/fs/cgroup/cgroup.events"))
            return false;
        return exists("/sys/fs/cgroup/cgroup.type") || !exists("/sys/kernel/cgroup/features");
    }
    return exists("/sys/fs/cgroup/systemd") && !exists("/sys/fs/cgroup/systemd/release_agent");
}

} // namespace

const char* tl_vm_from_cpuid(const char* signature) {
    static const word_map SIGNATURES[] = {
        {"XenVMMXenVMM", "xen"},    {"KVMKVMKVM", "kvm"},    {"Linux KVM Hv", "kvm"}, {"TCGTCGTCGTCG", "qemu"},
        {"VMwareVMware", "vmware"}, {"Microsoft Hv", "microsoft"}, {"bhyve bhyve ", "bhyve"},
        {"QNXQVMBSQG", "qnx"},      {"ACRNACRNACRN", "acrn"}, {"SRESRESRESRE", "sre"}, {"Apple VZ", "apple"},
    };
    for (const word_map& s : SIGNATURES)
        if (strncmp(signature, s.text, 12) == 0)
            return s.word;
    return "vm-other";
}

const char* tl_vm_from_dmi_text(const char* text) {
    for (const word_map& v : DMI_VENDORS)
        if (starts_with(text, v.text))
            return v.word;
    return nullptr;
}

const char* tl_vm_from_hypervisor_compatible(const char* compatible) {
    if (strcmp(compatible, "linux,kvm") == 0)
        return "kvm";
    if (strstr(compatible, "xen"))
        return "xen";
    if (strstr(compatible, "vmware"))
        return "vmware";
    return "vm-other";
}

const char* tl_vm_from_control_program(const char* value) {
    while (*value == ' ' || *value == '\t')
        value++;
    size_t n = strcspn(value, " \t\n");
    if (n == 0)
        return "none";
    return n == 4 && strncmp(value, "z/VM", 4) == 0 ? "zvm" : "kvm";
}

const char* tl_container_word(const char* name) {
    for (const char* word : CONTAINER_WORDS)
        if (strcmp(name, word) == 0)
            return word;
    return "container-other";
}

// "12:memory:/docker/0123abcd", "0::/machine.slice/libpod-0123.scope",
// "4:cpu:/lxc/web": the manager a group path names.
const char* tl_container_from_cgroup_line(const char* line) {
    const char* colon = strchr(line, ':');
    colon = colon ? strchr(colon + 1, ':') : nullptr;
    if (!colon)
        return "none";
    const char* path = colon + 1;
    if (strstr(path, "/docker/") || strstr(path, "/docker-"))
        return "docker";
    if (strstr(path, "/libpod-") || strstr(path, "/libpod_") || strstr(path, "/libpod/"))
        return "podman";
    if (strstr(path, "/lxc/") || strstr(path, "/lxc.payload"))
        return "lxc";
    return "none";
}

bool tl_read_cpuid_hypervisor(char signature[13]) {
    memset(signature, 0, 13);
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & 0x80000000u))
        return false;
    __cpuid(0x40000000u, eax, ebx, ecx, edx);
    memcpy(signature, &ebx, 4);
    memcpy(signature + 4, &ecx, 4);
    memcpy(signature + 8, &edx, 4);
    return true;
#else
    return false;
#endif
}

// The order: DMI vendors that other hypervisors' leaves would hide (Oracle,
// Xen, Amazon, Parallels, Google); User Mode Linux; Xen, unless this is its control
// domain; the hypervisor leaf; the rest of DMI; the hypervisor's sysfs
// type; the device tree; s390's control program. A source that says only
// "some virtual machine" is kept until none names one.
void tl_detect_vm(tl_vm_arch arch, const char* cpuid_signature, char* out, size_t size) {
    bool is_other = false;
    auto finish = [&](const char* word) {
        tl_copy(out, size, strcmp(word, "none") == 0 && is_other ? "vm-other" : word);
    };
    const char* dmi = arch == tl_vm_arch::X86 || arch == tl_vm_arch::ARM || arch == tl_vm_arch::LOONGARCH
                          ? vm_from_dmi()
                          : "none";
    static const char* const STRONG[] = {"oracle", "xen", "amazon", "parallels", "google"};
    for (const char* strong : STRONG)
        if (strcmp(dmi, strong) == 0)
            return finish(dmi);
    if (is_uml())
        return finish("uml");
    bool is_dom0 = false;
    if (exists("/proc/xen")) {
        is_dom0 = is_xen_dom0();
        if (!is_dom0)
            return finish("xen");
    }
    if (arch == tl_vm_arch::X86 && cpuid_signature) {
        const char* word = tl_vm_from_cpuid(cpuid_signature);
        if (strcmp(word, "vm-other") == 0)
            is_other = true;
        else
            return finish(word);
    }
    if (is_dom0)
        return finish("none");
    if (strcmp(dmi, "vm-other") == 0)
        is_other = true;
    else if (strcmp(dmi, "none") != 0)
        return finish(dmi);
    char type[64];
    if (tl_read_first_line("/sys/hypervisor/type", type, sizeof type)) {
        if (strcmp(type, "xen") == 0)
            return finish("xen");
        is_other = true;
    }
    if (arch == tl_vm_arch::ARM || arch == tl_vm_arch::POWER || arch == tl_vm_arch::RISCV) {
        const char* word = vm_from_device_tree();
        if (strcmp(word, "vm-other") == 0)
            is_other = true;
        else if (strcmp(word, "none") != 0)
            return finish(word);
    }
    if (arch == tl_vm_arch::S390)
        return finish(vm_from_sysinfo());
    finish("none");
}

// The order: OpenVZ (/proc/vz without /proc/bc, which only its host has);
// WSL's kernel release; a proot tracer; the manager's own file in
// /run/host; for process 1 its own variable (empty: no container); else
// the file systemd's process 1 leaves and process 1's variable; the marker
// files (podman's before docker's, which can end up in any image); a
// cgroup namespace, which only some container gives. These are the sources
// systemd-detect-virt weighs, in its order. Only where none of them names a
// container: the calling process's own variable, then the groups' paths.
void tl_detect_container(char* out, size_t size) {
    if (exists("/proc/vz") && !exists("/proc/bc"))
        return tl_copy(out, size, "openvz");
    char text[256];
    if (tl_read_first_line("/proc/sys/kernel/osrelease", text, sizeof text) &&
        (strstr(text, "Microsoft") || strstr(text, "WSL")))
        return tl_copy(out, size, "wsl");
    if (is_traced_by_proot())
        return tl_copy(out, size, "proot");
    if (tl_read_first_line("/run/host/container-manager", text, sizeof text) && text[0])
        return tl_copy(out, size, translate(text));
    bool is_pid1 = getpid() == 1;
    const char* variable = getenv("container");
    if (is_pid1) {
        if (variable && !variable[0])
            return tl_copy(out, size, "none");
        if (variable)
            return tl_copy(out, size, translate(variable));
    } else {
        if (tl_read_first_line("/run/systemd/container", text, sizeof text) && text[0])
            return tl_copy(out, size, translate(text));
        if (pid1_container_variable(text, sizeof text) && text[0])
            return tl_copy(out, size, translate(text));
    }
    const char* word = container_from_files();
    if (strcmp(word, "none") == 0 && is_in_cgroup_namespace())
        word = "container-other";
    if (strcmp(word, "none") == 0 && !is_pid1 && variable && variable[0])
        word = translate(variable);
    if (strcmp(word, "none") == 0)
        word = container_from_cgroups();
    tl_copy(out, size, word);
}

void tl_impl_virtualization(tl_virtualization_info* out) {
    tl_preset_virtualization(out);
    char signature[13];
    bool has_hypervisor = tl_read_cpuid_hypervisor(signature);
    tl_detect_vm(TL_VM_ARCH, has_hypervisor ? signature : nullptr, out->vm, sizeof out->vm);
    tl_detect_container(out->container, sizeof out->container);
}
