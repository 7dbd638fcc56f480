/*
 * Checks how the library names the virtual machine and container around a process and how it reads
 * the process's control group. Word and line parsers are called directly on table rows; the
 * exported documents are produced on a fixture machine, where a Machine holds the files,
 * directories and variables that the readers will find. The helpers build such machines from short
 * descriptions and pull single members out of the JSON for comparison. Many virtualization rows
 * are also compared with systemd-detect-virt run on the same fixture, so expected words must hold
 * for both programs. The last test works on the real system instead: it makes a control group,
 * runs the command-line program inside it and removes the group again.
 */
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <valgrind/valgrind.h>

#include "container/container.h"
#include "mounts.h"
#include "readers.h"
#include "records.h"
#include "shares.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"

namespace {

// A member's text where it is a plain word ("kvm"); "<absent>" otherwise.
std::string json_string_member(const std::string& doc, const std::string& key) {
    // The value's opening quote is part of the search, so a number or an object under this key
    // counts as absent. The first match anywhere in the document is taken, whatever object it lies
    // in.
    size_t at = doc.find("\"" + key + "\":\"");
    if (at == std::string::npos)
        return "<absent>";
    // Skips the key, its two quotes, the colon and the value's opening quote. In "vm":"kvm" the
    // key has 2 characters, so the value starts 6 after the match.
    at += key.size() + 4;
    // The value ends at the next quote and escapes are not undone, which is enough for the plain
    // words compared here.
    return doc.substr(at, doc.find('"', at) - at);
}

// ---- virtualization: the words of each source --------------------------------

TEST(Virtualization, WordsOfEachSource) {
    // Each row carries the function it tests, so one loop serves six functions of the same
    // signature. They differ in how they say that nothing was recognised: the DMI function gives
    // null, the CPUID and device-tree ones "vm-other", the control-program and cgroup-line ones
    // "none", and the container one "container-other". The DMI texts are matched with regard to
    // case: "QEMU" has a word and "qemu" has none.
    const struct {
        const char* (*word)(const char*);
        const char* text;
        const char* expected; // null: no word
    } cases[] = {
        {tl_vm_from_cpuid, "KVMKVMKVM\0\0\0", "kvm"},
        {tl_vm_from_cpuid, "Linux KVM Hv", "kvm"},
        {tl_vm_from_cpuid, "Microsoft Hv", "microsoft"},
        {tl_vm_from_cpuid, "VMwareVMware", "vmware"},
        {tl_vm_from_cpuid, "XenVMMXenVMM", "xen"},
        {tl_vm_from_cpuid, "TCGTCGTCGTCG", "qemu"},
        {tl_vm_from_cpuid, "bhyve bhyve ", "bhyve"},
        {tl_vm_from_cpuid, "ACRNACRNACRN", "acrn"},
        {tl_vm_from_cpuid, "QNXQVMBSQG\0\0", "qnx"},
        {tl_vm_from_cpuid, "Apple VZ\0\0\0\0", "apple"},
        {tl_vm_from_cpuid, " lrpepyh  vr", "vm-other"},
        {tl_vm_from_cpuid, "", "vm-other"},
        {tl_vm_from_dmi_text, "QEMU", "qemu"},
        {tl_vm_from_dmi_text, "KVM", "kvm"},
        {tl_vm_from_dmi_text, "Amazon EC2", "amazon"},
        {tl_vm_from_dmi_text, "Google Compute Engine", "google"},
        {tl_vm_from_dmi_text, "Google", "google"},
        {tl_vm_from_dmi_text, "VMware, Inc.", "vmware"},
        {tl_vm_from_dmi_text, "VMW-4.5", "vmware"},
        {tl_vm_from_dmi_text, "innotek GmbH", "oracle"},
        {tl_vm_from_dmi_text, "VirtualBox", "oracle"},
        {tl_vm_from_dmi_text, "Xen", "xen"},
        {tl_vm_from_dmi_text, "Bochs", "bochs"},
        {tl_vm_from_dmi_text, "Parallels Software International Inc.", "parallels"},
        {tl_vm_from_dmi_text, "BHYVE", "bhyve"},
        {tl_vm_from_dmi_text, "Apple Virtualization", "apple"},
        {tl_vm_from_dmi_text, "Dell Inc.", nullptr},
        {tl_vm_from_dmi_text, "qemu", nullptr},
        {tl_vm_from_hypervisor_compatible, "linux,kvm", "kvm"},
        {tl_vm_from_hypervisor_compatible, "xen,xen-4.16", "xen"},
        {tl_vm_from_hypervisor_compatible, "vmware", "vmware"},
        {tl_vm_from_hypervisor_compatible, "acme,hv", "vm-other"},
        {tl_vm_from_control_program, " z/VM    7.2.0", "zvm"},
        {tl_vm_from_control_program, "\tKVM/Linux", "kvm"},
        {tl_vm_from_control_program, "   ", "none"},
        {tl_container_word, "docker", "docker"},
        {tl_container_word, "lxc-libvirt", "lxc-libvirt"},
        {tl_container_word, "systemd-nspawn", "systemd-nspawn"},
        {tl_container_word, "wsl", "wsl"},
        {tl_container_word, "Docker", "container-other"},
        {tl_container_word, "flatpak", "container-other"},
        {tl_container_from_cgroup_line, "12:memory:/docker/0123abcd", "docker"},
        {tl_container_from_cgroup_line, "0::/system.slice/docker-0123.scope", "docker"},
        {tl_container_from_cgroup_line, "0::/machine.slice/libpod-0123.scope/container", "podman"},
        {tl_container_from_cgroup_line, "4:cpu:/lxc/web", "lxc"},
        {tl_container_from_cgroup_line, "0::/lxc.payload.web", "lxc"},
        {tl_container_from_cgroup_line, "0::/system.slice/docker.service", "none"},
        {tl_container_from_cgroup_line, "0::/user.slice", "none"},
        {tl_container_from_cgroup_line, "docker", "none"},
    };
    for (const auto& c : cases) {
        const char* word = c.word(c.text);
        // EXPECT_STREQ accepts two null pointers as equal and tells null from an empty string, so
        // rows that expect no word need no branch of their own.
        EXPECT_STREQ(word, c.expected) << c.text;
    }
}

// ---- virtualization on fixture machines, beside systemd-detect-virt ----------

std::string detect_virt(const char* option) {
    // The option is pasted into a shell command, so pass a literal such as --vm or --container.
    // Error output is dropped to keep the result down to the word itself.
    std::string out = command_output(std::string("systemd-detect-virt ") + option + " 2>/dev/null");
    // The word is compared whole with a JSON member, so the line end that the tool prints must go
    // first.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

bool has_detect_virt() {
    // The shell's command -v prints where a command was found and prints nothing when there is
    // none, so empty output means that there is no tool to compare with.
    return !command_output("command -v systemd-detect-virt").empty();
}

// Under valgrind the probe runs on valgrind's synthetic processor, which
// has no hypervisor leaf, while systemd-detect-virt runs on the real one.
bool is_processor_emulated() {
    // The macro gives 0 on a real processor and a positive count under valgrind, which the return
    // type turns into a bool.
    return RUNNING_ON_VALGRIND;
}

// The machine's own hypervisor leaf, as the probe reads it.
std::string cpuid_word() {
    // Twelve characters of signature and a terminator. The array is read only when the call
    // reports a hypervisor; otherwise it has no defined contents and the word is "none".
    char signature[13];
    return tl_read_cpuid_hypervisor(signature) ? tl_vm_from_cpuid(signature) : "none";
}

// A machine whose firmware texts are the given ones and no others: covering both sysfs trees keeps
// the real machine's DMI entries out of the result. The map's keys are file names under
// /sys/class/dmi/id, and an empty map stands for a machine without DMI.
Machine dmi_machine(const std::map<std::string, std::string>& dmi) {
    Machine m;
    m.covers = {"/sys/class", "/sys/firmware"};
    // Sysfs ends its texts with a line end, so one is added here and the rows can stay bare.
    for (const auto& [name, text] : dmi)
        m.files["/sys/class/dmi/id/" + name] = text + "\n";
    return m;
}

// The firmware's texts decide as they decide for systemd-detect-virt: the
// vendors that another hypervisor's leaf would hide win, the others only
// where the processor names no hypervisor.
TEST(Virtualization, VirtualMachinesAsSystemdSeesThem) {
    if (!has_detect_virt())
        GTEST_SKIP() << "systemd-detect-virt (Debian's systemd) is not installed";
    // Fixture files cannot change what the CPUID instruction answers, so the real processor's word
    // enters the expectations. For the QEMU row a host without a hypervisor must give "qemu",
    // while a host that is itself a KVM guest must give "kvm". The VirtualBox row gives "oracle"
    // on both.
    const std::string leaf = cpuid_word();
    const struct {
        const char* what;
        std::map<std::string, std::string> dmi;
        std::string expected; // on this machine, given its own hypervisor leaf
    } cases[] = {
        {"VirtualBox", {{"sys_vendor", "innotek GmbH"}, {"product_name", "VirtualBox"}}, "oracle"},
        {"Parallels", {{"sys_vendor", "Parallels Software International Inc."}}, "parallels"},
        {"EC2", {{"sys_vendor", "Amazon EC2"}, {"product_name", "m5.large"}}, "amazon"},
        {"EC2 bare metal", {{"sys_vendor", "Amazon EC2"}, {"product_name", "m5.metal"}}, leaf},
        {"Google", {{"sys_vendor", "Google"}, {"product_name", "Google Compute Engine"}}, "google"},
        {"Xen HVM", {{"sys_vendor", "Xen"}, {"product_name", "HVM domU"}}, "xen"},
        {"QEMU", {{"sys_vendor", "QEMU"}, {"product_name", "Standard PC (Q35 + ICH9, 2009)"}},
         leaf == "none" ? "qemu" : leaf},
        {"VMware", {{"sys_vendor", "VMware, Inc."}}, leaf == "none" ? "vmware" : leaf},
        {"Bochs", {{"bios_vendor", "Bochs"}}, leaf == "none" ? "bochs" : leaf},
        {"bhyve", {{"bios_vendor", "BHYVE"}}, leaf == "none" ? "bhyve" : leaf},
        {"a workstation", {{"sys_vendor", "Dell Inc."}, {"product_name", "Precision 5570"}}, leaf},
        {"no DMI", {}, leaf},
    };
    for (const auto& c : cases) {
        RUN_ON_MACHINE_OR_SKIP(out, dmi_machine(c.dmi), [] {
            // Both programs run inside the same fixture and come back as one text: the document on
            // the first line, the tool's word after it.
            return std::string(teralune_virtualization()) + "\n" + detect_virt("--vm");
        });
        // Splitting at the first line end relies on the document being a single line.
        std::string doc = out.substr(0, out.find('\n')), theirs = out.substr(out.find('\n') + 1);
        // The table's word is checked on every run. The tool's answer is a second opinion that
        // counts only when both programs saw the same processor.
        EXPECT_EQ(json_string_member(doc, "vm"), c.expected) << c.what;
        if (!is_processor_emulated())
            EXPECT_EQ(json_string_member(doc, "vm"), theirs) << c.what;
    }
}

// One row for tl_detect_vm. The architecture and the signature are arguments of that function and
// not read from the host, so the ARM, POWER and s390 sources can be tested on any processor.
struct VmCase {
    const char* what;
    tl_vm_arch arch;
    const char* signature; // the hypervisor leaf; null: no hypervisor bit
    std::map<std::string, std::string> files;
    std::vector<std::string> dirs;
    const char* expected;
};

// The function the probe uses, with a chosen hypervisor leaf and the
// sources of other architectures.
TEST(Virtualization, EachSourceAndItsOrder) {
    // The rows fix which source wins. DMI texts of Parallels, VirtualBox and Google beat a KVM
    // signature, but QEMU's DMI text loses to it. A /proc/xen directory beats the signature too,
    // unless its capabilities file says control_d, when the signature counts again. Strings built
    // with an explicit length hold zero bytes: "linux,kvm" with its terminator is 10 bytes, and
    // without the length the string would end at the first zero.
    const VmCase cases[] = {
        {"the leaf alone", tl_vm_arch::X86, "VMwareVMware", {}, {}, "vmware"},
        {"Hyper-V's leaf", tl_vm_arch::X86, "Microsoft Hv", {}, {}, "microsoft"},
        {"an unknown leaf", tl_vm_arch::X86, "FooBarBazQux", {}, {}, "vm-other"},
        {"Parallels behind a KVM leaf", tl_vm_arch::X86, "KVMKVMKVM\0\0\0",
         {{"/sys/class/dmi/id/sys_vendor", "Parallels Software International Inc.\n"}}, {}, "parallels"},
        {"VirtualBox behind a KVM leaf", tl_vm_arch::X86, "KVMKVMKVM\0\0\0",
         {{"/sys/class/dmi/id/product_name", "VirtualBox\n"}}, {}, "oracle"},
        {"Google behind a KVM leaf", tl_vm_arch::X86, "KVMKVMKVM\0\0\0",
         {{"/sys/class/dmi/id/product_name", "Google Compute Engine\n"}}, {}, "google"},
        {"the leaf before QEMU's DMI", tl_vm_arch::X86, "KVMKVMKVM\0\0\0",
         {{"/sys/class/dmi/id/sys_vendor", "QEMU\n"}}, {}, "kvm"},
        {"QEMU's DMI without a leaf", tl_vm_arch::X86, nullptr, {{"/sys/class/dmi/id/sys_vendor", "QEMU\n"}}, {},
         "qemu"},
        {"Hyper-V's DMI without a leaf", tl_vm_arch::ARM, nullptr,
         {{"/sys/class/dmi/id/sys_vendor", "Microsoft Corporation\n"},
          {"/sys/class/dmi/id/product_name", "Virtual Machine\n"}},
         {}, "microsoft"},
        {"a Microsoft laptop", tl_vm_arch::X86, nullptr,
         {{"/sys/class/dmi/id/sys_vendor", "Microsoft Corporation\n"}, {"/sys/class/dmi/id/product_name", "Surface Pro\n"}},
         {}, "none"},
        {"the firmware's virtual-machine bit", tl_vm_arch::X86, nullptr,
         {{"/sys/firmware/dmi/entries/0-0/raw", std::string("\x00\x18\x00\x00\x01\x02\xe8\x03\x00\x08\x00\x00\x00\x00"
                                                            "\x00\x00\x00\x00\x03\x1c\x00\x00\x00\x00",
                                                            24)}},
         {}, "vm-other"},
        {"EC2 with the bit clear", tl_vm_arch::X86, nullptr,
         {{"/sys/class/dmi/id/sys_vendor", "Amazon EC2\n"},
          {"/sys/firmware/dmi/entries/0-0/raw", std::string("\x00\x18\x00\x00\x01\x02\xe8\x03\x00\x08\x00\x00\x00\x00"
                                                            "\x00\x00\x00\x00\x03\x0c\x00\x00\x00\x00",
                                                            24)}},
         {}, "none"},
        {"Xen's guest", tl_vm_arch::X86, "KVMKVMKVM\0\0\0", {}, {"/proc/xen"}, "xen"},
        {"Xen's control domain", tl_vm_arch::X86, nullptr, {{"/proc/xen/capabilities", "control_d\n"}}, {}, "none"},
        {"Xen's control domain nested in KVM", tl_vm_arch::X86, "KVMKVMKVM\0\0\0",
         {{"/proc/xen/capabilities", "control_d\n"}}, {}, "kvm"},
        {"Xen by its sysfs type", tl_vm_arch::X86, nullptr, {{"/sys/hypervisor/type", "xen\n"}}, {}, "xen"},
        {"another sysfs type", tl_vm_arch::X86, nullptr, {{"/sys/hypervisor/type", "acme\n"}}, {}, "vm-other"},
        {"User Mode Linux", tl_vm_arch::X86, nullptr,
         {{"/proc/cpuinfo", "processor\t: 0\nvendor_id\t: User Mode Linux\nmodel name\t: UML\n"}}, {}, "uml"},
        {"KVM in the device tree", tl_vm_arch::ARM, nullptr,
         {{"/proc/device-tree/hypervisor/compatible", std::string("linux,kvm\0", 10)}}, {}, "kvm"},
        {"Xen in the device tree", tl_vm_arch::ARM, nullptr,
         {{"/proc/device-tree/hypervisor/compatible", std::string("xen,xen-4.16\0xen,xen\0", 21)}}, {}, "xen"},
        {"QEMU's firmware node", tl_vm_arch::ARM, nullptr, {}, {"/proc/device-tree/fw-cfg@9020000"}, "qemu"},
        {"an ARM board", tl_vm_arch::ARM, nullptr, {{"/proc/device-tree/model", "Raspberry Pi 4\n"}}, {}, "none"},
        {"QEMU's DMI on ARM", tl_vm_arch::ARM, nullptr, {{"/sys/class/dmi/id/sys_vendor", "QEMU\n"}}, {}, "qemu"},
        {"the device tree is not read on x86", tl_vm_arch::X86, nullptr,
         {{"/proc/device-tree/hypervisor/compatible", "linux,kvm"}}, {}, "none"},
        {"PowerVM's partition", tl_vm_arch::POWER, nullptr,
         {{"/proc/device-tree/ibm,partition-name", "lpar1"}, {"/proc/device-tree/hmc-managed?", ""}}, {}, "powervm"},
        {"PowerVM by its partition configuration", tl_vm_arch::POWER, nullptr,
         {{"/proc/device-tree/ibm,partition-name", "lpar1"}, {"/proc/ppc64/lparcfg", "lparcfg 1.9\n"}}, {}, "powervm"},
        {"KVM's pseries guest", tl_vm_arch::POWER, nullptr,
         {{"/proc/device-tree/hypervisor/compatible", "linux,kvm"}, {"/proc/device-tree/ibm,partition-name", "x"},
          {"/proc/device-tree/hmc-managed?", ""}},
         {}, "kvm"},
        {"z/VM", tl_vm_arch::S390, nullptr,
         {{"/proc/sysinfo", "Manufacturer:         IBM\nVM00 Name:            LINUX1\nVM00 Control Program: z/VM    7.2.0\n"}},
         {}, "zvm"},
        {"KVM on s390", tl_vm_arch::S390, nullptr, {{"/proc/sysinfo", "VM00 Control Program: KVM/Linux\n"}}, {}, "kvm"},
        {"an LPAR", tl_vm_arch::S390, nullptr, {{"/proc/sysinfo", "Manufacturer:         IBM\nLPAR Name: X\n"}}, {},
         "none"},
    };
    for (const auto& c : cases) {
        // A fresh machine for each row, so that no file of one row is still there for the next.
        Machine m;
        // Both trees are covered whole, because the sources lie all over them: DMI and Xen's type
        // in /sys, the device tree, cpuinfo and sysinfo in /proc. A source of the host that showed
        // through would decide the row.
        m.covers = {"/proc", "/sys"};
        m.files = c.files;
        m.dirs = c.dirs;
        // The lambda captures a copy of this pointer; the row it points to lives in the table,
        // which outlasts the call.
        const VmCase* current = &c;
        RUN_ON_MACHINE_OR_SKIP(out, m, [current] {
            // Starts empty, so a call that wrote no word would fail the comparison instead of
            // passing on leftover bytes.
            char word[32] = "";
            char signature[13] = {0};
            // Copies exactly 12 bytes, zero padding included, where a string copy would stop at
            // the first zero. Every signature in the table must therefore span at least 12 bytes;
            // the array's thirteenth stays zero as the terminator.
            if (current->signature)
                memcpy(signature, current->signature, 12);
            // A null signature means that the processor reports no hypervisor, which is not the
            // same as an unknown one: the unknown "FooBarBazQux" gives "vm-other", while null lets
            // the other sources decide, down to "none".
            tl_detect_vm(current->arch, current->signature ? signature : nullptr, word, sizeof word);
            return std::string(word);
        });
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

// A machine without the real one's markers, with a /proc of its own for
// both detectors: no process 1 of the real machine, no cgroup namespace, a
// plain kernel release; no container variable.
Machine container_machine(const std::map<std::string, std::string>& files, const std::vector<std::string>& dirs) {
    Machine m;
    m.writable_root = true;
    // A test run inside a container would find these markers and answer for the host. A row can
    // still supply one of them itself, as docker's row does with /.dockerenv.
    m.absent = {"/.dockerenv", "/run/.containerenv", "/run/systemd/container", "/run/host"};
    m.unset_env = {"container"};
    m.covers = {"/proc"};
    // Neutral defaults, set before the row's own files are copied over them. The order matters:
    // the WSL rows replace this kernel release, and the rows on group paths replace the cgroup
    // line below.
    m.files["/proc/sys/kernel/osrelease"] = "6.1.0-18-amd64\n";
    m.files["/proc/self/cgroup"] = "0::/\n";
    for (const auto& [path, text] : files)
        m.files[path] = text;
    // Replaces the directory list as a whole, so a caller that needs more directories adds them to
    // the returned machine.
    m.dirs = dirs;
    return m;
}

// The container managers' marker files and variables, beside
// systemd-detect-virt where it reads the same.
TEST(Virtualization, ContainersAsSystemdSeesThem) {
    if (!has_detect_virt())
        GTEST_SKIP() << "systemd-detect-virt (Debian's systemd) is not installed";
    // Entries in /proc/PID/environ end in zero bytes, hence the explicit length: "container=lxc"
    // and its zero make 14, "HOME=/" and its zero make 7, together 21.
    const std::string pid1 = std::string("container=lxc\0HOME=/\0", 21);
    // Some rows depend on two facts at once. The word oci names no manager, so it gives "podman"
    // only beside podman's file and "container-other" alone. /proc/vz means OpenVZ only without
    // /proc/bc, which marks its host. The proot row leads from TracerPid 42 in the status file to
    // the name in /proc/42/comm, and the same path ending in gdb gives "none".
    const struct {
        const char* what;
        std::map<std::string, std::string> files;
        std::vector<std::string> dirs;
        const char* expected;
        bool is_theirs_too; // systemd-detect-virt reads this source as well
    } cases[] = {
        {"nothing", {}, {}, "none", true},
        {"systemd's file", {{"/run/systemd/container", "systemd-nspawn\n"}}, {}, "systemd-nspawn", true},
        {"libvirt's LXC", {{"/run/systemd/container", "lxc-libvirt\n"}}, {}, "lxc-libvirt", true},
        {"a manager of another name", {{"/run/systemd/container", "flatpak\n"}}, {}, "container-other", true},
        {"oci with podman's file", {{"/run/systemd/container", "oci\n"}, {"/run/.containerenv", ""}}, {}, "podman", true},
        {"oci alone", {{"/run/systemd/container", "oci\n"}}, {}, "container-other", true},
        {"the manager's own file", {{"/run/host/container-manager", "podman\n"}}, {}, "podman", true},
        {"podman", {{"/run/.containerenv", ""}}, {}, "podman", true},
        {"docker", {{"/.dockerenv", ""}}, {}, "docker", true},
        {"podman's file before docker's", {{"/run/.containerenv", ""}, {"/.dockerenv", ""}}, {}, "podman", true},
        {"WSL before the files", {{"/proc/sys/kernel/osrelease", "5.15.90.1-microsoft-standard-WSL2\n"}, {"/.dockerenv", ""}},
         {}, "wsl", true},
        {"WSL 1", {{"/proc/sys/kernel/osrelease", "4.4.0-19041-Microsoft\n"}}, {}, "wsl", true},
        {"OpenVZ", {}, {"/proc/vz"}, "openvz", true},
        {"OpenVZ's host", {}, {"/proc/vz", "/proc/bc"}, "none", true},
        {"process 1's variable", {{"/proc/1/environ", pid1}}, {}, "lxc", true},
        {"traced by proot", {{"/proc/self/status", "Name:\tsh\nTracerPid:\t42\n"}, {"/proc/42/comm", "proot\n"}}, {},
         "proot", true},
        {"traced by a debugger", {{"/proc/self/status", "Name:\tsh\nTracerPid:\t42\n"}, {"/proc/42/comm", "gdb\n"}},
         {}, "none", true},
        {"the groups' paths", {{"/proc/self/cgroup", "0::/system.slice/docker-0123abcd.scope\n"}}, {}, "docker", false},
    };
    for (const auto& c : cases) {
        RUN_ON_MACHINE_OR_SKIP(out, container_machine(c.files, c.dirs), [] {
            return std::string(teralune_virtualization()) + "\n" + detect_virt("--container");
        });
        std::string doc = out.substr(0, out.find('\n')), theirs = out.substr(out.find('\n') + 1);
        EXPECT_EQ(json_string_member(doc, "container"), c.expected) << c.what;
        // Only the row on the groups' paths is left out of this comparison: there the library
        // answers "docker" from /proc/self/cgroup, a source that the flag marks as not read by the
        // tool.
        if (c.is_theirs_too)
            EXPECT_EQ(json_string_member(doc, "container"), theirs) << c.what;
    }
    // The calling process's own variable, which systemd-detect-virt reads
    // only as process 1.
    Machine own;
    // Built by hand, because container_machine asks for the variable to be unset and this case
    // needs it set. The same markers are taken away, since each of them would speak before the
    // variable.
    own.writable_root = true;
    own.absent = {"/.dockerenv", "/run/.containerenv", "/run/systemd/container", "/run/host"};
    own.env["container"] = "docker";
    RUN_ON_MACHINE_OR_SKIP(own_out, own, [] { return std::string(teralune_virtualization()); });
    EXPECT_EQ(json_string_member(own_out, "container"), "docker");
}

// The calling process's own variable, which systemd-detect-virt reads only
// as process 1, speaks only where none of its sources names a container:
// wherever it prints a container's word, that word.
TEST(Virtualization, TheCallersOwnVariableSpeaksLast) {
    if (!has_detect_virt())
        GTEST_SKIP() << "systemd-detect-virt (Debian's systemd) is not installed";
    // A cgroup namespace: /proc/self/ns/cgroup, and version 1's systemd
    // hierarchy without release_agent (a nested group, as the namespace
    // shows it).
    const std::map<std::string, std::string> namespaced = {{"/proc/self/ns/cgroup", ""}};
    // The variable names another manager than the stronger source beside it, so a wrong order
    // shows as a wrong word: docker's file with the variable "podman" must give "docker". The two
    // expected words differ only in rows where the tool finds nothing and prints "none"; there the
    // library goes on to the variable, and it takes the variable before the groups' paths.
    const struct {
        const char* what;
        const char* variable;
        std::map<std::string, std::string> files;
        bool is_namespaced;
        const char* expected;
        const char* theirs;
    } cases[] = {
        {"docker's file", "podman", {{"/.dockerenv", ""}}, false, "docker", "docker"},
        {"podman's file", "docker", {{"/run/.containerenv", ""}}, false, "podman", "podman"},
        {"process 1's variable", "podman", {{"/proc/1/environ", std::string("container=lxc\0", 14)}}, false, "lxc",
         "lxc"},
        {"systemd's file", "docker", {{"/run/systemd/container", "systemd-nspawn\n"}}, false, "systemd-nspawn",
         "systemd-nspawn"},
        {"a cgroup namespace", "podman", namespaced, true, "container-other", "container-other"},
        {"a cgroup namespace before the groups' paths (an empty variable is none)", "",
         {{"/proc/self/ns/cgroup", ""}, {"/proc/self/cgroup", "0::/docker/0123\n"}}, true, "container-other",
         "container-other"},
        {"no other source", "podman", {}, false, "podman", "none"},
        {"no other source, a manager of another name", "flatpak", {}, false, "container-other", "none"},
        {"no other source, oci", "oci", {}, false, "container-other", "none"},
        {"before the groups' paths", "podman", {{"/proc/self/cgroup", "0::/system.slice/docker-0123.scope\n"}},
         false, "podman", "none"},
    };
    for (const auto& c : cases) {
        Machine m = container_machine(c.files, {});
        // Covering /sys/fs/cgroup hides the host's own hierarchy, so the bare systemd directory is
        // what both programs find. Rows without a namespace leave that tree alone and list no
        // /proc/self/ns/cgroup.
        if (c.is_namespaced) {
            m.covers.push_back("/sys/fs/cgroup");
            m.dirs.push_back("/sys/fs/cgroup/systemd");
        }
        // container_machine asks for this variable to be unset. That request is withdrawn before
        // the variable is set, so the machine does not carry two contrary orders for one name.
        m.unset_env.clear();
        // Set in every row, even where the value is empty: the row with "" shows that an empty
        // variable names no container.
        m.env["container"] = c.variable;
        RUN_ON_MACHINE_OR_SKIP(out, m, [] {
            return std::string(teralune_virtualization()) + "\n" + detect_virt("--container");
        });
        std::string doc = out.substr(0, out.find('\n')), theirs = out.substr(out.find('\n') + 1);
        EXPECT_EQ(json_string_member(doc, "container"), c.expected) << c.what;
        // The tool's word has an expectation of its own, so the test also notices when
        // systemd-detect-virt stops behaving as the order of sources assumes.
        EXPECT_EQ(theirs, c.theirs) << c.what;
    }
}

// The one comparison with no fixture at all: both programs look at the real machine, whatever it
// is, and the test holds no expected word of its own.
TEST(Virtualization, ThisMachineAgreesWithSystemd) {
    if (!has_detect_virt())
        GTEST_SKIP() << "systemd-detect-virt (Debian's systemd) is not installed";
    std::string doc = teralune_virtualization();
    EXPECT_EQ(json_error(doc), "");
    // Compared before the skip below, because the container's word does not come from the
    // processor and so can be checked under valgrind as well.
    EXPECT_EQ(json_string_member(doc, "container"), detect_virt("--container"));
    if (is_processor_emulated())
        GTEST_SKIP() << "not in this build: valgrind's processor has no hypervisor leaf (the container was compared)";
    EXPECT_EQ(json_string_member(doc, "vm"), detect_virt("--vm"));
}

// ---- cgroup: the parsers -------------------------------------------------------

TEST(Cgroup, LinesOfTheProcessGroupsAndMounts) {
    // The first two colons divide a line and later ones belong to the path, so "0::/a:b" has the
    // path /a:b. An empty controller list is accepted only for hierarchy 0, the unified one, which
    // is why "10::/" is refused. A path must begin with a slash.
    const struct {
        const char* line;
        const char* expected; // "controllers|path|unified", or null: no such line
    } groups[] = {
        {"0::/user.slice/user-1000.slice/session-2.scope", "|/user.slice/user-1000.slice/session-2.scope|1"},
        {"4:memory:/docker/0123", "memory|/docker/0123|0"},
        {"2:cpu,cpuacct:/", "cpu,cpuacct|/|0"},
        {"1:name=systemd:/init.scope", "name=systemd|/init.scope|0"},
        {"0::/a:b", "|/a:b|1"},
        {"10::/", nullptr},
        {"x:memory:/", nullptr},
        {":memory:/", nullptr},
        {"4:memory", nullptr},
        {"4:memory:relative", nullptr},
        {"", nullptr},
    };
    for (const auto& c : groups) {
        // Each row is copied into a string of its own, because data() hands the parser a writable
        // buffer and a literal must not be written to.
        std::string line = c.line;
        tl_cgroup_entry e;
        bool ok = tl_parse_cgroup_line(line.data(), &e);
        // The fields are joined into one text, so a single comparison covers them all and a
        // failure prints the whole entry. The entry is read only after success, since it has no
        // defined contents before.
        std::string got = ok ? std::string(e.controllers) + "|" + e.path + "|" + (e.is_unified ? "1" : "0") : "none";
        EXPECT_EQ(got, c.expected ? c.expected : "none") << c.line;
    }
    // The number of optional fields before the lone dash varies, and the rows have none, one and
    // two of them, so the parser must look for the dash and not count columns. Octal escapes are
    // undone: \040 becomes a space and \011 a tab. A line without the dash, without super options
    // or with a relative root is refused.
    const struct {
        const char* line;
        const char* expected; // "root|mount point|type|super options"
    } mounts[] = {
        {"36 27 0:32 / /sys/fs/cgroup rw,nosuid,nodev shared:9 - cgroup2 cgroup2 rw,nsdelegate,memory_recursiveprot",
         "/|/sys/fs/cgroup|cgroup2|rw,nsdelegate,memory_recursiveprot"},
        {"40 36 0:36 /docker/0123 /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory",
         "/docker/0123|/sys/fs/cgroup/memory|cgroup|rw,memory"},
        {"41 36 0:37 / /sys/fs/cgroup/cpu,cpuacct rw shared:1 master:2 - cgroup cgroup rw,cpu,cpuacct",
         "/|/sys/fs/cgroup/cpu,cpuacct|cgroup|rw,cpu,cpuacct"},
        {"50 1 0:40 /a\\040b /mnt/with\\040space\\011tab rw - cgroup2 none rw", "/a b|/mnt/with space\ttab|cgroup2|rw"},
        {"50 1 0:40 / /mnt rw shared:1", nullptr},
        {"50 1 0:40 / /mnt rw - cgroup2", nullptr},
        {"50 1 0:40 relative /mnt rw - cgroup2 none rw", nullptr},
        {"", nullptr},
    };
    for (const auto& c : mounts) {
        std::string line = c.line;
        tl_mount_entry e;
        bool ok = tl_parse_mountinfo_line(line.data(), &e);
        std::string got = ok ? std::string(e.root) + "|" + e.mount_point + "|" + e.fstype + "|" + e.super_options : "none";
        EXPECT_EQ(got, c.expected ? c.expected : "none") << c.line;
    }
}

TEST(Cgroup, QuotasAndWeights) {
    // Quotas are hundredths of a processor, quota times 100 over period, rounded down: 100000 over
    // 300000 gives 33, and 1000 over 300000 gives 0. Text that cannot be read gives -1, and so
    // does a zero period or a "max" with no period after it. The last rows guard the arithmetic:
    // two equal values near the 64-bit limit must give 100 although their product with 100 does
    // not fit, while the same quota over a period of 1 is refused.
    const struct {
        const char* text;
        long long hundredths;
    } quotas[] = {{"150000 100000", 150}, {"50000 100000", 50}, {"max 100000", TL_LIMIT_MAX}, {"1000 300000", 0},
                  {"100000 300000", 33}, {"250000 100000\n", 250}, {"max", -1}, {"-1 100000", -1},
                  {"50000 0", -1}, {"", -1}, {"junk 100000", -1}, {"1515 9085795151951929633", 0},
                  {"9223372036854775806 1", -1}, {"9223372036854775806 9223372036854775806", 100}};
    for (const auto& c : quotas)
        EXPECT_EQ(tl_parse_cpu_max(c.text), c.hundredths) << c.text;
    // Version 1's shares as version 2's weights, as container runtimes
    // convert them: exactly their rounding, for every share.
    const struct {
        // Shares from 2 to 262144 map to weights from 1 to 10000. Values just outside that range
        // get the nearest end's weight, and 0 is no valid share and gives -1.
        long long shares, weight;
    } weights[] = {{2, 1}, {1024, 100}, {262144, 10000}, {1, 1}, {262145, 10000}, {0, -1}, {512, 59}, {2048, 174}};
    for (const auto& c : weights)
        EXPECT_EQ(tl_shares_to_weight(c.shares), c.weight) << c.shares;
    // Mismatches are counted and checked once after the loop, so a broken conversion gives one
    // failure instead of up to 262,141 messages. The two ends of the range are in the table above.
    int differences = 0;
    for (long long s = 3; s < 262144; s++) {
        double l = std::log2(static_cast<double>(s));
        // The reference curve, rounded up. For 1024 shares l is 10, so the exponent is 1350/612 -
        // 7/34 = 2 and the weight 100. For 512 shares l is 9, the power is about 58.2 and the
        // weight 59.
        long long expected = static_cast<long long>(std::ceil(std::pow(10.0, (l * l + 125 * l) / 612.0 - 7.0 / 34.0)));
        differences += tl_shares_to_weight(s) != expected;
    }
    EXPECT_EQ(differences, 0);
}

// ---- cgroup on fixture machines -----------------------------------------------

struct CgroupFixture {
    std::string groups;     // /proc/self/cgroup
    std::string mounts;     // /proc/self/mountinfo
    std::map<std::string, std::string> files; // under /sys/fs/cgroup
};

Machine cgroup_machine(const CgroupFixture& f) {
    Machine m;
    m.covers = {"/sys/fs/cgroup"};
    m.files["/proc/self/cgroup"] = f.groups;
    // The root file system's line comes first in every fixture, so the reader must pass over
    // mounts of other types, and the row without a cgroup file system still has a mount table to
    // read.
    m.files["/proc/self/mountinfo"] = "24 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n" + f.mounts;
    // MemAvailable is the ceiling for memory_usable_bytes where no group limit is lower: 8000000
    // kB times 1024 is the 8192000000 that the tables below expect.
    m.files["/proc/meminfo"] = "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    8000000 kB\n";
    for (const auto& [path, text] : f.files)
        m.files["/sys/fs/cgroup/" + path] = text + "\n";
    return m;
}

// The processors this process may run on, which bound cpus_usable.
long long usable_here(long long bound) {
    // cpus_usable depends on the machine that runs the test, so its expectation is worked out
    // here: the smallest of the group's bound, the processors this process may use and those
    // online. With a bound of 2 the result is 2 on a large machine and 1 on a single processor. If
    // the affinity cannot be read, the bound takes its place and does not lower the result.
    cpu_set_t set;
    long long affinity = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : bound;
    long long online = sysconf(_SC_NPROCESSORS_ONLN);
    return std::min({bound, affinity, online});
}

// No line end after the second line, because cgroup_machine adds one to every file.
const char PRESSURE_CPU[] = "some avg10=1.00 avg60=0.50 avg300=0.25 total=12345\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0";
// The pressure member as it reads when the group has no pressure files. It ends with the member's
// own brace and leaves out the two that close the document, so a comparison must cut those off
// first.
const char NO_PRESSURE[] =
    "\"pressure\":{\"cpu\":{\"some\":{\"avg10\":\"unknown\",\"avg60\":\"unknown\",\"avg300\":\"unknown\",\"total_us\":\"unknown\"},"
    "\"full\":{\"avg10\":\"unknown\",\"avg60\":\"unknown\",\"avg300\":\"unknown\",\"total_us\":\"unknown\"}},"
    "\"memory\":{\"some\":{\"avg10\":\"unknown\",\"avg60\":\"unknown\",\"avg300\":\"unknown\",\"total_us\":\"unknown\"},"
    "\"full\":{\"avg10\":\"unknown\",\"avg60\":\"unknown\",\"avg300\":\"unknown\",\"total_us\":\"unknown\"}},"
    "\"io\":{\"some\":{\"avg10\":\"unknown\",\"avg60\":\"unknown\",\"avg300\":\"unknown\",\"total_us\":\"unknown\"},"
    "\"full\":{\"avg10\":\"unknown\",\"avg60\":\"unknown\",\"avg300\":\"unknown\",\"total_us\":\"unknown\"}}}";

// The unified hierarchy: the tightest limit along the path (a parent's
// memory.max below the group's, a quota on the pod and none on the
// container), the group's own counts, weight, processors and pressure.
TEST(Cgroup, UnifiedHierarchyTakesTheTightestAncestor) {
    // Three levels, with limits placed so that no single level holds them all. The pod's
    // memory.max of 536870912 is below the container's 1073741824 and binds; the quota of 1.50 is
    // the pod's as well; pids.max comes from the container, whose 1024 is below the slice's 4096.
    // A level that says "max" never loosens a limit found at another one.
    const CgroupFixture f = {
        "0::/kubepods.slice/pod1/ctr\n",
        "30 1 0:26 / /sys/fs/cgroup rw,nosuid,nodev - cgroup2 cgroup2 rw,nsdelegate\n",
        {{"cgroup.controllers", "cpuset cpu io memory pids"},
         {"cpuset.cpus.effective", "0-15"},
         {"kubepods.slice/memory.max", "max"},
         {"kubepods.slice/memory.high", "max"},
         {"kubepods.slice/cpu.max", "max 100000"},
         {"kubepods.slice/pids.max", "4096"},
         {"kubepods.slice/pod1/memory.max", "536870912"},
         {"kubepods.slice/pod1/memory.high", "max"},
         {"kubepods.slice/pod1/memory.swap.max", "max"},
         {"kubepods.slice/pod1/cpu.max", "150000 100000"},
         {"kubepods.slice/pod1/pids.max", "max"},
         {"kubepods.slice/pod1/ctr/memory.max", "1073741824"},
         {"kubepods.slice/pod1/ctr/memory.high", "805306368"},
         {"kubepods.slice/pod1/ctr/memory.swap.max", "0"},
         {"kubepods.slice/pod1/ctr/memory.current", "104857600"},
         {"kubepods.slice/pod1/ctr/cpu.max", "max 100000"},
         {"kubepods.slice/pod1/ctr/cpu.weight", "79"},
         {"kubepods.slice/pod1/ctr/cpuset.cpus.effective", "0-3,8"},
         {"kubepods.slice/pod1/ctr/pids.max", "1024"},
         {"kubepods.slice/pod1/ctr/pids.current", "12"},
         {"kubepods.slice/pod1/ctr/cpu.pressure", PRESSURE_CPU}}};
    RUN_ON_MACHINE_OR_SKIP(out, cgroup_machine(f), [] { return std::string(teralune_cgroup()); });
    EXPECT_EQ(json_error(out), "");
    // The whole document is compared, which also fixes the order of members and the form of
    // numbers. The derived ones: the list 0-3,8 has 5 processors; the quota of 1.50 rounds up to 2
    // usable ones, fewer than those 5; usable memory is the binding limit less current use,
    // 536870912 - 104857600 = 432013312.
    const std::string expected =
        "{\"cgroup\":{\"version\":2,\"path\":\"/kubepods.slice/pod1/ctr\",\"memory_max_bytes\":536870912,"
        "\"memory_high_bytes\":805306368,\"swap_max_bytes\":0,\"memory_current_bytes\":104857600,\"cpu_quota\":1.50,"
        "\"cpu_weight\":79,\"cpuset_cpus\":\"0-3,8\",\"cpuset_count\":5,\"pids_max\":1024,\"pids_current\":12,"
        "\"cpus_usable\":" +
        std::to_string(usable_here(2)) +
        ",\"memory_usable_bytes\":432013312,\"pressure\":{\"cpu\":{\"some\":{\"avg10\":1.00,\"avg60\":0.50,"
        "\"avg300\":0.25,\"total_us\":12345},\"full\":{\"avg10\":0.00,\"avg60\":0.00,\"avg300\":0.00,\"total_us\":0}},"
        "\"memory\":{\"some\":{\"avg10\":\"unknown\",\"avg60\":\"unknown\",\"avg300\":\"unknown\",\"total_us\":\"unknown\"},"
        "\"full\":{\"avg10\":\"unknown\",\"avg60\":\"unknown\",\"avg300\":\"unknown\",\"total_us\":\"unknown\"}},"
        "\"io\":{\"some\":{\"avg10\":\"unknown\",\"avg60\":\"unknown\",\"avg300\":\"unknown\",\"total_us\":\"unknown\"},"
        "\"full\":{\"avg10\":\"unknown\",\"avg60\":\"unknown\",\"avg300\":\"unknown\",\"total_us\":\"unknown\"}}}}}";
    EXPECT_EQ(out, expected);
}

// A row of expectations in pieces, since part of the document depends on the host. The fixed
// members are one text, while the processor bound goes through usable_here first; a bound of 1 <<
// 30 stands for a group that sets none.
struct LimitsCase {
    const char* what;
    CgroupFixture fixture;
    std::string expected; // the members from version to pids_current
    long long cpus_bound; // cpus_usable before the machine's own processors
    const char* memory_usable;
};

// Version 1 in a container (the mount's root is the group), a hybrid
// machine, a group inside a cgroup namespace, and no cgroup file system.
TEST(Cgroup, HierarchiesOfEachKind) {
    const std::string v1_groups = "12:memory:/docker/0123\n11:cpu,cpuacct:/docker/0123\n5:cpuset:/docker/0123\n"
                                  "3:pids:/docker/0123\n1:name=systemd:/docker/0123\n0::/\n";
    // Each mount's root is the group's own path, so the group's files lie directly at the mount
    // point: memory.limit_in_bytes is looked for in /sys/fs/cgroup/memory and not in a docker/0123
    // directory below it.
    const std::string v1_mounts =
        "40 36 0:36 /docker/0123 /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n"
        "41 36 0:37 /docker/0123 /sys/fs/cgroup/cpu,cpuacct ro,nosuid - cgroup cgroup rw,cpu,cpuacct\n"
        "42 36 0:38 /docker/0123 /sys/fs/cgroup/cpuset ro,nosuid - cgroup cgroup rw,cpuset\n"
        "43 36 0:39 /docker/0123 /sys/fs/cgroup/pids ro,nosuid - cgroup cgroup rw,pids\n";
    // Even numbers only, so that no two neighbours form a range and the list stays long: 0,2,4 up
    // to 1998 is 1000 processors in 4,444 characters.
    std::string every_other;
    for (int cpu = 0; cpu < 2000; cpu += 2)
        every_other += (cpu ? "," : "") + std::to_string(cpu);
    // On version 2 an absent limit file means "max" and an absent count "unknown"; a limit that is
    // there but unreadable is "unknown", never "max". Version 1 writes no limit as the largest
    // multiple of the page size, 2^63 - 4096 or 2^63 - 65536, and both must read as "max". Its
    // swap limit is a difference: 805306368 for memory and swap less 536870912 for memory leaves
    // 268435456. Without the combined file, swap is "max" if memory is, and "unknown" if memory
    // has a limit.
    const LimitsCase cases[] = {
        {"a processor list too long for the member: counted, its text left out",
         {"0::/a\n", "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", {{"a/cpuset.cpus.effective", every_other}}},
         "\"version\":2,\"path\":\"/a\",\"memory_max_bytes\":\"max\",\"memory_high_bytes\":\"max\","
         "\"swap_max_bytes\":\"max\",\"memory_current_bytes\":\"unknown\",\"cpu_quota\":\"max\",\"cpu_weight\":\"unknown\","
         "\"cpuset_cpus\":\"unknown\",\"cpuset_count\":1000,\"pids_max\":\"max\",\"pids_current\":\"unknown\"",
         1000, "8192000000"},
        {"version 1 without limits (the kernel's maximum with 4 KiB pages)",
         {v1_groups, v1_mounts,
          {{"memory/memory.limit_in_bytes", "9223372036854771712"},
           {"memory/memory.memsw.limit_in_bytes", "9223372036854771712"},
           {"memory/memory.usage_in_bytes", "5000000"},
           {"cpu,cpuacct/cpu.cfs_quota_us", "-1"},
           {"cpu,cpuacct/cpu.cfs_period_us", "100000"},
           {"cpu,cpuacct/cpu.shares", "1024"},
           {"cpuset/cpuset.effective_cpus", "0-1"},
           {"pids/pids.max", "max"},
           {"pids/pids.current", "3"}}},
         "\"version\":1,\"path\":\"/docker/0123\",\"memory_max_bytes\":\"max\",\"memory_high_bytes\":\"unknown\","
         "\"swap_max_bytes\":\"max\",\"memory_current_bytes\":5000000,\"cpu_quota\":\"max\",\"cpu_weight\":100,"
         "\"cpuset_cpus\":\"0-1\",\"cpuset_count\":2,\"pids_max\":\"max\",\"pids_current\":3",
         2, "8192000000"},
        {"version 1 with limits (64 KiB pages' maximum for memory and swap)",
         {v1_groups, v1_mounts,
          {{"memory/memory.limit_in_bytes", "536870912"},
           {"memory/memory.memsw.limit_in_bytes", "805306368"},
           {"memory/memory.usage_in_bytes", "536870912"},
           {"cpu,cpuacct/cpu.cfs_quota_us", "50000"},
           {"cpu,cpuacct/cpu.cfs_period_us", "100000"},
           {"cpu,cpuacct/cpu.shares", "2"},
           {"cpuset/cpuset.effective_cpus", "2,4-5"},
           {"pids/pids.max", "100"}}},
         "\"version\":1,\"path\":\"/docker/0123\",\"memory_max_bytes\":536870912,\"memory_high_bytes\":\"unknown\","
         "\"swap_max_bytes\":268435456,\"memory_current_bytes\":536870912,\"cpu_quota\":0.50,\"cpu_weight\":1,"
         "\"cpuset_cpus\":\"2,4-5\",\"cpuset_count\":3,\"pids_max\":100,\"pids_current\":\"unknown\"",
         1, "0"},
        {"the kernel's maximum with 64 KiB pages",
         {"4:memory:/\n", "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
          {{"memory/memory.limit_in_bytes", "9223372036854710272"}}},
         "\"version\":1,\"path\":\"/\",\"memory_max_bytes\":\"max\",\"memory_high_bytes\":\"unknown\","
         "\"swap_max_bytes\":\"max\",\"memory_current_bytes\":\"unknown\",\"cpu_quota\":\"unknown\",\"cpu_weight\":\"unknown\","
         "\"cpuset_cpus\":\"unknown\",\"cpuset_count\":\"unknown\",\"pids_max\":\"unknown\",\"pids_current\":\"unknown\"",
         1 << 30, "8192000000"},
        {"a hybrid machine: memory on version 1, the unified hierarchy beside it",
         {"4:memory:/user.slice\n1:name=systemd:/user.slice/session-1.scope\n0::/user.slice/session-1.scope\n",
          "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
          "46 36 0:42 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw,nsdelegate\n",
          {{"memory/user.slice/memory.limit_in_bytes", "2147483648"},
           {"memory/user.slice/memory.usage_in_bytes", "1073741824"},
           {"unified/user.slice/session-1.scope/cpu.max", "200000 100000"},
           {"unified/user.slice/session-1.scope/pids.max", "512"}}},
         "\"version\":1,\"path\":\"/user.slice\",\"memory_max_bytes\":2147483648,\"memory_high_bytes\":\"unknown\","
         "\"swap_max_bytes\":\"unknown\",\"memory_current_bytes\":1073741824,\"cpu_quota\":2.00,\"cpu_weight\":\"unknown\","
         "\"cpuset_cpus\":\"unknown\",\"cpuset_count\":\"unknown\",\"pids_max\":512,\"pids_current\":\"unknown\"",
         2, "1073741824"},
        {"inside a cgroup namespace: 0::/ and the mount's root the group",
         {"0::/\n", "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
          {{"memory.max", "268435456"}, {"memory.current", "1000"}, {"cpu.max", "50000 100000"}}},
         "\"version\":2,\"path\":\"/\",\"memory_max_bytes\":268435456,\"memory_high_bytes\":\"max\","
         "\"swap_max_bytes\":\"max\",\"memory_current_bytes\":1000,\"cpu_quota\":0.50,\"cpu_weight\":\"unknown\","
         "\"cpuset_cpus\":\"unknown\",\"cpuset_count\":\"unknown\",\"pids_max\":\"max\",\"pids_current\":\"unknown\"",
         1, "268434456"},
        {"an unreadable limit is unknown, not max",
         {"0::/a\n", "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
          {{"a/memory.max", "lots"}, {"a/pids.max", "-5"}, {"a/cpu.max", "max"}}},
         "\"version\":2,\"path\":\"/a\",\"memory_max_bytes\":\"unknown\",\"memory_high_bytes\":\"max\","
         "\"swap_max_bytes\":\"max\",\"memory_current_bytes\":\"unknown\",\"cpu_quota\":\"unknown\","
         "\"cpu_weight\":\"unknown\",\"cpuset_cpus\":\"unknown\",\"cpuset_count\":\"unknown\",\"pids_max\":\"unknown\","
         "\"pids_current\":\"unknown\"",
         1 << 30, "8192000000"},
        {"no cgroup file system",
         {"0::/\n", "", {}},
         "\"version\":\"unknown\",\"path\":\"/\",\"memory_max_bytes\":\"unknown\",\"memory_high_bytes\":\"unknown\","
         "\"swap_max_bytes\":\"unknown\",\"memory_current_bytes\":\"unknown\",\"cpu_quota\":\"unknown\","
         "\"cpu_weight\":\"unknown\",\"cpuset_cpus\":\"unknown\",\"cpuset_count\":\"unknown\",\"pids_max\":\"unknown\","
         "\"pids_current\":\"unknown\"",
         1 << 30, "8192000000"},
    };
    for (const auto& c : cases) {
        RUN_ON_MACHINE_OR_SKIP(out, cgroup_machine(c.fixture), [] { return std::string(teralune_cgroup()); });
        EXPECT_EQ(json_error(out), "") << c.what;
        size_t pressure = out.find(",\"pressure\":");
        // The head stops before cpus_usable, the first member whose value depends on the host. If
        // that member were gone, the head would be the whole document and the comparison would
        // show it.
        std::string head = out.substr(0, out.find(",\"cpus_usable\":"));
        EXPECT_EQ(head, "{\"cgroup\":{" + c.expected) << c.what;
        // The separating commas belong to the search text, so a number has to match to its last
        // digit: an expected 1 is not found in 16.
        EXPECT_NE(out.find("\"cpus_usable\":" + std::to_string(usable_here(c.cpus_bound)) +
                           ",\"memory_usable_bytes\":" + c.memory_usable + ","),
                  std::string::npos)
            << c.what << ": " << out;
        // The hybrid row is recognised by the word "hybrid" in its label, so renaming that label
        // brings the check back for it.
        if (!strstr(c.what, "hybrid"))
            EXPECT_EQ(out.substr(pressure + 1, out.size() - pressure - 3), NO_PRESSURE) << c.what;
    }
}

// The group's place below a mount's root: both paths are the kernel's,
// relative to the reader's cgroup namespace, so the root must be the path
// or an ancestor of it, name for name.
TEST(Cgroup, WhatAMountShowsOfTheGroup) {
    // The answer is what remains of the path after the root: an empty text when the two are equal,
    // the whole path when the root is a plain slash. Names are compared whole, so /docker/0123 is
    // no ancestor of /docker/01234 although the characters agree. Leading .. names are the
    // kernel's way to show groups above a namespace and may match; the same name further inside a
    // path is refused.
    const struct {
        const char* root;
        const char* path;
        const char* below; // null: the mount does not show the group
    } cases[] = {
        {"/", "/", ""},
        {"/", "/user.slice/session-2.scope", "/user.slice/session-2.scope"},
        {"/docker/0123", "/docker/0123", ""},
        {"/docker/0123", "/docker/0123/inner", "/inner"},
        {"/../..", "/../../system.slice/sshd.service", "/system.slice/sshd.service"},
        {"/../..", "/../..", ""},
        // The mount's root above a namespace's: the names between are not given.
        {"/../..", "/", nullptr},
        {"/..", "/../../x", nullptr},
        // A group outside the namespace's view, under a mount made inside it.
        {"/", "/../../x", nullptr},
        // The mount shows a group below the process's.
        {"/kubepods/pod9/ctr", "/", nullptr},
        {"/docker/0123", "/docker/01234", nullptr},
        {"/docker/0123", "/docker", nullptr},
        // Not as the kernel writes them.
        {"/", "/a/../../etc", nullptr},
        {"/", "/a/./b", nullptr},
        {"/", "/a//b", nullptr},
        {"/", "/a/", nullptr},
        {"/", "a", nullptr},
        {"/a/", "/a/b", nullptr},
        {"", "/a", nullptr},
    };
    for (const auto& c : cases) {
        const char* below = tl_cgroup_below(c.root, c.path);
        // Empty and null mean opposite things here, the mount point itself or no place at all, and
        // EXPECT_STREQ keeps them apart.
        EXPECT_STREQ(below, c.below) << c.root << " " << c.path;
    }
}

// The members a case names, as "key=value key=value".
std::string members_of(const std::string& doc, const std::vector<std::string>& keys) {
    // Values keep their quotes, so the text "unknown" cannot be taken for a number. The result
    // follows the order of the keys asked for, and expected texts must be written in that order.
    std::string out;
    for (const auto& key : keys) {
        size_t at = doc.find("\"" + key + "\":");
        std::string value = "<absent>";
        if (at != std::string::npos) {
            // Skips the key, its two quotes and the colon, which lands on the first character of
            // the value.
            at += key.size() + 3;
            // A quoted value runs to its closing quote, so a comma inside it, as in a processor
            // list 0-3,8, does not cut it. Other values end at the next comma or brace, which
            // suits numbers but not nested objects.
            size_t end = doc[at] == '"' ? doc.find('"', at + 1) + 1 : doc.find_first_of(",}", at);
            value = doc.substr(at, end - at);
        }
        out += (out.empty() ? "" : " ") + key + "=" + value;
    }
    return out;
}

// Views where the mount shows another group than the process's, or more
// of its path than was read: the group's own figures, or "unknown"; never
// another group's, never "max" for a level that was not read.
TEST(Cgroup, OnlyTheGroupsOwnFigures) {
    const std::string unified = "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
    // 70 levels, the only limit on the first.
    std::string deep;
    // Builds /l1/l2 and so on down to /l70. The first level has the limit and the last one the
    // usage, so a walk that gives up before reaching the top would report "max".
    for (int level = 1; level <= 70; level++)
        deep += "/l" + std::to_string(level);
    // A path of 1,206 characters (names of 200, as long as a file system
    // takes), and the sibling that a directory's name cut to 1,023
    // characters would be.
    std::string long_path;
    // A different letter for each of the six names, so that no two levels can be confused: 6 times
    // 201 characters, slashes included.
    for (int level = 0; level < 6; level++)
        long_path += "/" + std::string(200, static_cast<char>('a' + level));
    // The mount point takes 14 of the 1,023 characters and leaves 1,009 for the path: five full
    // names and the start of the sixth, "/fff". The fixture gives that directory limits of 1, so a
    // name cut short on the way to a file shows as 1 instead of 536870912.
    const std::string cut = long_path.substr(0, 1023 - strlen("/sys/fs/cgroup"));
    // Written in the order of the keys list below, since members_of joins the members in that
    // order.
    const std::string all_unknown = "memory_max_bytes=\"unknown\" memory_current_bytes=\"unknown\" "
                                    "cpu_quota=\"unknown\" cpuset_count=\"unknown\" pids_max=\"unknown\"";
    // Several rows plant figures where a wrong lookup would find them. For the process moved out
    // of the namespace's view, the mount root holds 134217728 bytes and 15 processors, and
    // reporting either would describe a group that is not its own. Where the mount's root is
    // /../.. and the path continues from it, the group can be found, and its parent's 536870912
    // binds.
    const struct {
        const char* what;
        CgroupFixture fixture;
        std::string expected;
    } cases[] = {
        {"70 levels deep: the limit on the first level binds",
         {"0::" + deep + "\n", unified,
          {{"l1/memory.max", "268435456"}, {"l1/cpu.max", "100000 100000"}, {deep.substr(1) + "/memory.current", "5"}}},
         "memory_max_bytes=268435456 memory_current_bytes=5 cpu_quota=1.00 cpuset_count=\"unknown\" pids_max=\"max\""},
        {"a path longer than the record's member: its own group's limit, the path left out",
         {"0::" + long_path + "\n", unified,
          {{long_path.substr(1) + "/memory.max", "536870912"}, {long_path.substr(1) + "/pids.max", "64"},
           {cut.substr(1) + "/memory.max", "1"}, {cut.substr(1) + "/pids.max", "1"}}},
         "memory_max_bytes=536870912 memory_current_bytes=\"unknown\" cpu_quota=\"max\" cpuset_count=\"unknown\" "
         "pids_max=64 path=\"unknown\""},
        {"moved outside the namespace's view (nsenter): the mount root is not its group",
         {"0::/../../system.slice/other\n", unified,
          {{"memory.max", "134217728"}, {"cpuset.cpus.effective", "0-14"}, {"system.slice/other/memory.max", "1"}}},
         all_unknown + " path=\"/../../system.slice/other\""},
        {"outside the namespace's view, under the host's mount: found below it",
         {"0::/../../system.slice/other\n", "30 1 0:26 /../.. /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
          {{"cpuset.cpus.effective", "0-14"},
           {"system.slice/memory.max", "536870912"},
           {"system.slice/other/memory.max", "max"},
           {"system.slice/other/cpu.max", "100000 100000"},
           {"system.slice/other/cpuset.cpus.effective", "3"}}},
         "memory_max_bytes=536870912 memory_current_bytes=\"unknown\" cpu_quota=1.00 cpuset_count=1 pids_max=\"max\""},
        {"inside a cgroup namespace whose mount root lies above the group: not the hierarchy root's",
         {"0::/\n", "30 1 0:26 /../.. /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
          {{"cpuset.cpus.effective", "0-14"}, {"kubepods/ctr/memory.max", "536870912"}}},
         all_unknown + " path=\"/\""},
        {"inside a cgroup namespace whose mount shows a group below it",
         {"0::/\n", "30 1 0:26 /kubepods/burstable/pod9/ctr /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
          {{"memory.max", "268435456"}, {"cpu.max", "50000 100000"}}},
         all_unknown + " path=\"/\""},
        {"a group whose directory is not there",
         {"0::/gone\n", unified, {{"memory.max", "268435456"}}}, all_unknown},
        {"a path that climbs out of the mount",
         {"0::/a/../../x\n", unified, {{"a/memory.max", "1"}}}, all_unknown},
        {"memory on a version-1 hierarchy that is not mounted: not the unified one's",
         {"4:memory:/user.slice\n0::/user.slice\n", unified, {{"user.slice/pids.max", "99"}}},
         "memory_max_bytes=\"unknown\" memory_current_bytes=\"unknown\" cpu_quota=\"max\" cpuset_count=\"unknown\" "
         "pids_max=99 version=\"unknown\""},
        {"a version-1 line too long to hold: not the unified one's",
         {"4:memory:/" + std::string(5000, 'm') + "\n0::/\n",
          "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
          "46 36 0:42 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n",
          {{"memory/memory.limit_in_bytes", "9223372036854771712"}, {"unified/cgroup.controllers", ""}}},
         "memory_max_bytes=\"unknown\" memory_current_bytes=\"unknown\" cpu_quota=\"max\" cpuset_count=\"unknown\" "
         "pids_max=\"max\" path=\"unknown\""},
    };
    const std::vector<std::string> keys = {"memory_max_bytes", "memory_current_bytes", "cpu_quota", "cpuset_count",
                                           "pids_max"};
    for (const auto& c : cases) {
        std::vector<std::string> asked = keys;
        // The path and version are compared only in rows whose expected text names them. The
        // leading space works because neither comes first in a row, and a row that named both
        // would have to put the path before the version.
        for (const char* extra : {"path", "version"})
            if (c.expected.find(std::string(" ") + extra + "=") != std::string::npos)
                asked.push_back(extra);
        RUN_ON_MACHINE_OR_SKIP(out, cgroup_machine(c.fixture), [] { return std::string(teralune_cgroup()); });
        EXPECT_EQ(json_error(out), "") << c.what;
        EXPECT_EQ(members_of(out, asked), c.expected) << c.what;
    }
}

// ---- cgroup: a group made on this machine -------------------------------------

bool write_text(const std::string& path, const std::string& text) {
    // Opened without O_CREAT: the kernel makes a group's control files, and one that is not there
    // means that the limit cannot be set here, which the caller learns as false.
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The text goes out in a single write because a control file takes each write as a complete
    // value. A short count is treated as a failure and not continued.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

std::string read_text(const std::string& path) {
    // A file that cannot be opened reads as an empty text. For the caller, a subtree_control that
    // it cannot read then looks like one that lists no controllers, and the test is skipped.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where this machine mounts the memory and cpu controllers: version 1's
// hierarchies, else the unified one.
struct Controllers {
    // Mount points, empty when none was found. With is_v1 set they are two version-1 hierarchies;
    // otherwise both hold the same unified mount point, and a test needs only one directory.
    std::string memory, cpu;
    bool is_v1 = false;
};

Controllers controllers_here() {
    Controllers found;
    std::string unified;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        tl_mount_entry e;
        // A mount of some inner group has another root, and a directory made there would not have
        // the path that the test expects. Only mounts that show the hierarchy from its top are
        // used.
        if (!tl_parse_mountinfo_line(line.data(), &e) || strcmp(e.root, "/") != 0)
            continue;
        // Commas at both ends let a controller be found as a whole word: ",cpu," is in
        // ",rw,cpu,cpuacct," but not in ",rw,cpuset,".
        std::string options = std::string(",") + e.super_options + ",";
        if (strcmp(e.fstype, "cgroup2") == 0 && unified.empty())
            unified = e.mount_point;
        if (strcmp(e.fstype, "cgroup") == 0 && options.find(",memory,") != std::string::npos)
            found.memory = e.mount_point;
        if (strcmp(e.fstype, "cgroup") == 0 && options.find(",cpu,") != std::string::npos)
            found.cpu = e.mount_point;
    }
    // Version 1 counts only when both controllers are found there. With just one of them the
    // unified hierarchy is used for both, so the two members never mix versions.
    found.is_v1 = !found.memory.empty() && !found.cpu.empty();
    if (!found.is_v1)
        found.memory = found.cpu = unified;
    return found;
}

// As root: a group of its own under the memory and cpu controllers, with
// 256 MiB and half a processor, and the program run in it: the document
// and the summary's line.
TEST(Cgroup, AGroupMadeOnThisMachine) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making a control group needs root";
    Controllers here = controllers_here();
    if (here.memory.empty())
        GTEST_SKIP() << "no cgroup file system with the memory and cpu controllers is mounted here";
    // On the unified hierarchy a new group has memory.max and cpu.max only if its parent hands
    // those controllers down in cgroup.subtree_control. A version-1 hierarchy gives its files to
    // every group, so nothing needs checking there.
    if (!here.is_v1) {
        std::string handed = read_text(here.memory + "/cgroup.subtree_control");
        if (handed.find("memory") == std::string::npos || handed.find("cpu") == std::string::npos)
            GTEST_SKIP() << "the unified hierarchy's root hands no memory and cpu controllers to its groups ("
                         << here.memory << "/cgroup.subtree_control: " << handed << ")";
    }
    // The process number keeps test runs at the same time from using each other's group.
    const std::string name = "/teralune-test-" + std::to_string(getpid());
    // The first directory is the memory controller's; the second exists only on version 1. The
    // limits below are written by these positions.
    std::vector<std::string> dirs = {here.memory + name};
    if (here.is_v1)
        dirs.push_back(here.cpu + name);
    for (const auto& dir : dirs)
        if (mkdir(dir.c_str(), 0755) != 0) {
            // Kept before the clean-up, because a failing rmdir sets errno anew and the message
            // would give the wrong reason. The loop also tries directories that were not made yet,
            // where rmdir simply fails.
            int error = errno;
            for (const auto& made : dirs)
                rmdir(made.c_str());
            GTEST_SKIP() << "no group can be made here: mkdir " << dir << ": " << strerror(error);
        }
    // 268435456 bytes are 256 MiB, and 50000 of every 100000 microseconds are half a processor.
    // The first write that is refused ends the chain, and the child is then not started.
    bool is_set = here.is_v1 ? write_text(dirs[0] + "/memory.limit_in_bytes", "268435456") &&
                                   write_text(dirs[1] + "/cpu.cfs_period_us", "100000") &&
                                   write_text(dirs[1] + "/cpu.cfs_quota_us", "50000")
                             : write_text(dirs[0] + "/memory.max", "268435456") &&
                                   write_text(dirs[0] + "/cpu.max", "50000 100000");
    std::string out;
    if (is_set) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            // The program's output goes into the pipe. Both original descriptors are closed after
            // the copy, so the program holds the pipe only as its standard output.
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            // Writing 0 moves the process that writes, so this is done in the child, before exec:
            // the program starts inside the group and the test process stays outside. On version 1
            // the child joins one group in each hierarchy.
            for (const auto& dir : dirs)
                if (!write_text(dir + "/cgroup.procs", "0"))
                    _exit(3);
            // One shell runs both commands in the group, the summary only after the document
            // succeeded, so the output is the document's line followed by the summary's.
            execl("/bin/sh", "sh", "-c", TERALUNE_CLI_PATH " cgroup && " TERALUNE_CLI_PATH " --summary",
                  static_cast<char*>(nullptr));
            _exit(4);
        }
        // The parent must close its writing end first, or the read below would never see the end
        // of the output.
        close(fds[1]);
        char buf[4096];
        // Reads to the end before waiting for the child: a program blocked on a full pipe would
        // never exit, and the wait would not return.
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        // The child has to be gone before the groups are removed, because a group that still holds
        // a process refuses rmdir.
        waitpid(pid, &status, 0);
        // A refusal is noted as a text and not skipped on the spot, because the skip returns from
        // the test and would leave the groups behind.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            out = "cannot move a process into the group";
    }
    // Clean-up comes before the two skips and the expectations, so the groups are removed on each
    // of those ways out. A control group's directory goes with a plain rmdir although it shows
    // files.
    for (const auto& dir : dirs)
        EXPECT_EQ(rmdir(dir.c_str()), 0) << dir << ": " << strerror(errno);
    if (!is_set)
        GTEST_SKIP() << "the group's limits cannot be set here";
    if (out == "cannot move a process into the group")
        GTEST_SKIP() << out;
    std::cout << out;
    // The first line is the JSON document; what follows is the summary's text, which is not JSON.
    EXPECT_EQ(json_error(out.substr(0, out.find('\n'))), "");
    // The comma after each number makes the match cover all its digits, so a longer number that
    // begins the same way is not accepted.
    EXPECT_NE(out.find("\"memory_max_bytes\":268435456,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"cpu_quota\":0.50,"), std::string::npos) << out;
    // Half a processor rounds up to one usable processor. One is also the least that any machine
    // has, so this needs no usable_here.
    EXPECT_NE(out.find("\"cpus_usable\":1,"), std::string::npos) << out;
    // The group was made directly under a mount that shows its hierarchy's top, so its path is
    // just its name.
    EXPECT_NE(out.find("\"path\":\"" + name + "\""), std::string::npos) << out;
    // The summary shows the same two limits in readable units, without the document's second
    // decimal: 0.50 is printed as 0.5.
    EXPECT_NE(out.find("Limits: 0.5 CPUs, 256 MiB\n"), std::string::npos) << out;
}

} // namespace
