// Fixture machines: run a piece of a test in a child process that sees small
// fixture trees at the real paths (/proc, /sys, /etc, /var/lib, ...), in a
// private mount namespace. The library itself has no knob for this: it reads
// its usual paths and finds the fixtures there.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct Machine {
    // Directories hidden under a fresh, empty tmpfs; fixture entries below
    // them are then created on it.
    std::vector<std::string> covers;
    // Files to create (absolute paths under a cover), or to lay over an
    // existing file such as /proc/version when no cover holds them.
    std::map<std::string, std::string> files;
    std::vector<std::string> dirs;
    // Symbolic links: path -> target.
    std::map<std::string, std::string> links;
    // Special and oversized sources: FIFOs made at these paths (under a
    // cover, or laid over an existing file), existing files laid over paths
    // (path -> source, such as /dev/zero), and files of `files` grown to a
    // size with zero bytes (path -> bytes; no disk is used).
    std::vector<std::string> fifos;
    std::map<std::string, std::string> binds;
    std::map<std::string, long long> sizes;
    // Files that exist but cannot be read: created (or laid over an existing
    // file) with mode 000, and the child gives up its power to read them
    // anyway, which root has.
    std::vector<std::string> unreadable;
    // A private network namespace with only the loopback interface, up;
    // setup commands (ip ...) then run inside it. With fresh_sysfs, /sys is
    // mounted anew so that /sys/class/net shows the namespace's interfaces.
    bool private_network = false;
    std::vector<std::string> setup;
    bool fresh_sysfs = false;
    // A root of the child's own: a fresh tmpfs whose top-level directories
    // show the real ones through an overlay (mounts such as /proc, /sys and
    // /dev are bound as they are), so that fixture files and directories can
    // be made anywhere, also where no directory exists (/snap, /.dockerenv,
    // /usr/lib/opkg), and nothing of it reaches the real file systems.
    bool writable_root = false;
    // With writable_root: paths removed from the child's root before the
    // fixture is made (mounts on them detached), so that what the real
    // machine has there is absent.
    std::vector<std::string> absent;
    // Environment for the child: variables set, and variables removed.
    std::map<std::string, std::string> env;
    std::vector<std::string> unset_env;
};

// Runs body on the fixture machine and returns what it returned; nullopt when
// this machine cannot make a private mount namespace (the caller skips). As
// root the namespaces are made directly; a normal user makes them inside a
// user namespace of its own where the kernel allows that.
std::optional<std::string> run_on_machine(const Machine& m, const std::function<std::string()>& body);

// Why no fixture machine could be made here: the reason a skipped test gives.
const char* no_namespace_reason();

// What a shell command prints on its standard output.
std::string command_output(const std::string& command);

// Runs body in a forked child with no fixtures (for tests that change
// process-wide state such as the locale or the environment).
std::string run_in_child(const std::function<std::string()>& body);

#define RUN_ON_MACHINE_OR_SKIP(result, machine, ...)                                  \
    auto result##_opt = run_on_machine(machine, __VA_ARGS__);                         \
    if (!result##_opt)                                                                \
        GTEST_SKIP() << no_namespace_reason();                                       \
    const std::string result = *result##_opt
