// The parts of the container group's probes that the tests reach: the
// virtual machine's and the container's detection with the sources' words,
// and the readers of the process's control groups and their mounts.
#ifndef TERALUNE_CONTAINER_H
#define TERALUNE_CONTAINER_H

#include <stddef.h>

#include "records.h"

// The processor architectures whose sources differ: DMI on x86, ARM and
// LoongArch; the hypervisor leaf on x86; the device tree on ARM, POWER and
// RISC-V; the control program on s390.
enum class tl_vm_arch { X86, ARM, POWER, RISCV, S390, LOONGARCH, OTHER };

#if defined(__x86_64__) || defined(__i386__)
constexpr tl_vm_arch TL_VM_ARCH = tl_vm_arch::X86;
#elif defined(__aarch64__) || defined(__arm__)
constexpr tl_vm_arch TL_VM_ARCH = tl_vm_arch::ARM;
#elif defined(__powerpc__) || defined(__powerpc64__)
constexpr tl_vm_arch TL_VM_ARCH = tl_vm_arch::POWER;
#elif defined(__riscv)
constexpr tl_vm_arch TL_VM_ARCH = tl_vm_arch::RISCV;
#elif defined(__s390__) || defined(__s390x__)
constexpr tl_vm_arch TL_VM_ARCH = tl_vm_arch::S390;
#elif defined(__loongarch64)
constexpr tl_vm_arch TL_VM_ARCH = tl_vm_arch::LOONGARCH;
#else
constexpr tl_vm_arch TL_VM_ARCH = tl_vm_arch::OTHER;
#endif

// The hypervisor leaf's twelve characters where the processor says it runs
// under a hypervisor; false elsewhere (and off x86).
bool tl_read_cpuid_hypervisor(char signature[13]);
// The virtual machine's word on a machine of that architecture, with the
// hypervisor leaf's signature (null: no hypervisor bit).
void tl_detect_vm(tl_vm_arch arch, const char* cpuid_signature, char* out, size_t size);
void tl_detect_container(char* out, size_t size);

// The words of each source: a hypervisor leaf's signature ("vm-other" for
// an unknown one), the start of a DMI text (null for none), a device
// tree's hypervisor compatible, s390's control program ("z/VM 7.1.0"), a
// manager's name ("container-other" for an unknown one), a line of
// /proc/self/cgroup ("none" where its path names no manager).
const char* tl_vm_from_cpuid(const char* signature);
const char* tl_vm_from_dmi_text(const char* text);
const char* tl_vm_from_hypervisor_compatible(const char* compatible);
const char* tl_vm_from_control_program(const char* value);
const char* tl_container_word(const char* name);
const char* tl_container_from_cgroup_line(const char* line);

// The group's path below a cgroup mount's root, both as mountinfo and
// /proc/self/cgroup write them ("" for the root itself, "/b" for "/a/b"
// under "/a"); null where the mount does not show the group.
const char* tl_cgroup_below(const char* root, const char* path);

// The control groups' texts: a line of /proc/self/cgroup (false for one
// that is not such a line); a cpu.max
// text and a quota over its period as hundredths of a processor
// (TL_LIMIT_MAX for "max", -1 for no such text).
bool tl_parse_cgroup_line(char* line, tl_cgroup_entry* out);
long long tl_parse_cpu_max(const char* text);
long long tl_quota_hundredths(long long quota, long long period);

#endif
