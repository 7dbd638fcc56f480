#include "machine.h"

#include "build.h"
#include "json_check.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

bool mkdir_p(const std::string& path) {
    for (size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool write_file(const std::string& path, const std::string& text) {
    size_t slash = path.rfind('/');
    if (slash > 0 && !mkdir_p(path.substr(0, slash)))
        return false;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

bool is_under(const std::string& path, const std::vector<std::string>& roots) {
    for (const auto& root : roots)
        if (path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/'))
            return true;
    return false;
}

void write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

// The child reports with one status byte: 'R' and the result, 'S' when no
// namespace could be made, 'E' and a message when the fixture failed.
std::optional<std::string> run_child(const std::function<std::string(std::string*)>& prepare_and_run) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return "";
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string message;
        std::string result = prepare_and_run(&message);
        write_all(fds[1], message.empty() ? "R" + result : message);
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string out = read_all(fds[0]);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the fixture child died (status " << status << ")";
        return "";
    }
    if (out.empty()) {
        ADD_FAILURE() << "the fixture child said nothing";
        return "";
    }
    record_document(out.substr(1));
    if (out[0] == 'S')
        return std::nullopt;
    if (out[0] == 'E') {
        ADD_FAILURE() << "fixture: " << out.substr(1);
        return "";
    }
    return out.substr(1);
}

// A normal user makes the namespaces inside a user namespace of its own, in
// which it is root: its own uid and gid map to 0 there.
bool enter_user_namespace() {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid == 0)
        return true;
    if (unshare(CLONE_NEWUSER) != 0)
        return false;
    auto write_text = [](const char* path, const std::string& text) {
        int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return ok;
    };
    return write_text("/proc/self/setgroups", "deny") &&
           write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") &&
           write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n");
}

} // namespace

const char* no_namespace_reason() {
    // The kernel makes a user namespace only for a single-threaded process,
    // and ThreadSanitizer's runtime starts a thread of its own in every child.
    if (IS_THREAD_SANITIZED && geteuid() != 0)
        return "not in this build: ThreadSanitizer's own thread rules out a user namespace; as root these tests run";
    return "no private mount namespace: needs root or unprivileged user namespaces";
}

std::optional<std::string> run_on_machine(const Machine& m, const std::function<std::string()>& body) {
    char staging_template[] = "/tmp/teralune-fixture-XXXXXX";
    const char* staging = mkdtemp(staging_template);
    if (!staging) {
        ADD_FAILURE() << "mkdtemp failed";
        return "";
    }
    const std::string stage = staging;
    auto result = run_child([&](std::string* message) -> std::string {
        if (!enter_user_namespace() || unshare(CLONE_NEWNS) != 0 || mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
            *message = "S";
            return "";
        }
        auto fail = [&](const std::string& what) {
            *message = "E" + what + ": " + strerror(errno);
            return std::string();
        };
        if (m.private_network || !m.setup.empty()) {
            if (unshare(CLONE_NEWNET) != 0) {
                *message = "S";
                return std::string();
            }
            std::vector<std::string> commands = {"ip link set lo up"};
            commands.insert(commands.end(), m.setup.begin(), m.setup.end());
            for (const auto& command : commands)
                if (system((command + " >/dev/null 2>&1").c_str()) != 0)
                    return fail("setup: " + command);
        }
        if (m.fresh_sysfs && mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
            return fail("sysfs");
        for (const auto& cover : m.covers) {
            if (!mkdir_p(cover) || mount("tmpfs", cover.c_str(), "tmpfs", 0, "mode=755") != 0)
                return fail("cover " + cover);
        }
        for (const auto& dir : m.dirs)
            if (!mkdir_p(dir))
                return fail("dir " + dir);
        int n = 0;
        for (const auto& [path, text] : m.files) {
            if (is_under(path, m.covers)) {
                if (!write_file(path, text))
                    return fail("file " + path);
                continue;
            }
            std::string staged = stage + "/" + std::to_string(n++);
            if (!write_file(staged, text) || mount(staged.c_str(), path.c_str(), "none", MS_BIND, nullptr) != 0)
                return fail("bind " + path);
        }
        for (const auto& [path, size] : m.sizes)
            if (truncate(path.c_str(), size) != 0)
                return fail("size " + path);
        for (const auto& path : m.fifos) {
            std::string target = is_under(path, m.covers) ? path : stage + "/" + std::to_string(n++);
            if (!mkdir_p(target.substr(0, target.rfind('/'))) || mkfifo(target.c_str(), 0644) != 0 ||
                (target != path && mount(target.c_str(), path.c_str(), "none", MS_BIND, nullptr) != 0))
                return fail("fifo " + path);
        }
        for (const auto& [path, source] : m.binds) {
            if (is_under(path, m.covers) && !write_file(path, ""))
                return fail("file " + path);
            if (mount(source.c_str(), path.c_str(), "none", MS_BIND, nullptr) != 0)
                return fail("bind " + path);
        }
        for (const auto& path : m.unreadable) {
            std::string target = path;
            if (!is_under(path, m.covers)) {
                target = stage + "/" + std::to_string(n++);
                if (!write_file(target, "") || mount(target.c_str(), path.c_str(), "none", MS_BIND, nullptr) != 0)
                    return fail("bind " + path);
            } else if (!write_file(target, "secret\n")) {
                return fail("file " + path);
            }
            if (chmod(target.c_str(), 0) != 0)
                return fail("chmod " + path);
        }
        if (!m.unreadable.empty()) {
            __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2];
            if (syscall(SYS_capget, &header, data) != 0)
                return fail("capget");
            data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            if (syscall(SYS_capset, &header, data) != 0)
                return fail("capset");
        }
        for (const auto& [path, target] : m.links) {
            size_t slash = path.rfind('/');
            if (!mkdir_p(path.substr(0, slash)) || symlink(target.c_str(), path.c_str()) != 0)
                return fail("link " + path);
        }
        for (const auto& [name, value] : m.env)
            setenv(name.c_str(), value.c_str(), 1);
        for (const auto& name : m.unset_env)
            unsetenv(name.c_str());
        return body();
    });
    std::string cleanup = "rm -rf '" + stage + "'";
    if (system(cleanup.c_str()) != 0)
        ADD_FAILURE() << "could not remove " << stage;
    return result;
}

std::string run_in_child(const std::function<std::string()>& body) {
    auto result = run_child([&](std::string*) { return body(); });
    return result.value_or("");
}

std::string command_output(const std::string& command) {
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            text.append(buf, n);
        pclose(p);
    }
    return text;
}
