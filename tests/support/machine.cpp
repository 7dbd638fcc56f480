/*
 * Forks a child, gives it private namespaces, lays the fixtures of a Machine over the paths it
 * sees, runs the test body there and brings the returned text back through a pipe. The parent
 * stays in the real file system, where it holds the staging directory under /tmp and removes it
 * afterwards. The steps in the child build on each other: namespaces first, then the root, the
 * covers, the files and what alters them, and the environment last. A machine that allows no
 * namespace leads to nullopt, while a broken fixture is a test failure.
 */
#include "machine.h"

#include "build.h"
#include "json_check.h"

#include <dirent.h>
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

// Makes each prefix in turn: for /var/lib/x it tries /var, /var/lib and then the whole path, where
// find gives npos and ends the loop. What exists already is accepted.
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
    // A slash at 0 means a file directly in the root, such as /.dockerenv, which has no parent to
    // make.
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
    // The match must end at a path boundary: /proc holds /proc/stat but not /process. Roots are
    // therefore written without a trailing slash.
    for (const auto& root : roots)
        if (path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/'))
            return true;
    return false;
}

// A pipe may take only part of a long text at a time, so the rest is offered again.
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
    // The child works on a copy of the test's memory. A variable it changes or an expectation that
    // fails in it does not reach the parent; only the text in the pipe does.
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string message;
        std::string result = prepare_and_run(&message);
        // A message already starts with its own S or E. The R goes out even before an empty
        // result, which lets the parent tell it from a child that said nothing.
        write_all(fds[1], message.empty() ? "R" + result : message);
        close(fds[1]);
        // Leaves without exit handlers and without flushing stdio buffers inherited from the
        // parent, which would print their contents twice.
        _exit(0);
    }
    // The read below ends only when no write end is open, so the parent has to give up its own
    // first.
    close(fds[1]);
    // Read before waiting: a child with more to say than the pipe holds would block, and the
    // parent would wait for it forever.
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
    // Done in the parent because the child's covers or private root could hide the log's path.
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
    // Read before unshare, since in a new namespace without a map the ids no longer show as the
    // user's own.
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
    // The order matters: the kernel lets an unprivileged process write gid_map only after
    // setgroups is denied. For uid 1000 the map is 0 1000 1, a single id that is 0 inside and 1000
    // outside.
    return write_text("/proc/self/setgroups", "deny") &&
           write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") &&
           write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n");
}

// Builds the child's own root at dir and enters it: each top-level
// directory of the real root that lies on the root file system becomes an
// overlay with its writes on a tmpfs, a mount point is bound recursively,
// and links and files are made again. Empty on success, else what failed.
std::string enter_writable_root(const std::string& dir) {
    struct stat root_st;
    if (mkdir(dir.c_str(), 0755) != 0 || mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=755") != 0 ||
        stat("/", &root_st) != 0)
        return "root tmpfs";
    // Holds the upper and work directories of the overlays, which must share one file system; here
    // that is the new tmpfs.
    const std::string layers = dir + "/.layers";
    if (mkdir(layers.c_str(), 0700) != 0)
        return "layers";
    DIR* top = opendir("/");
    if (!top)
        return "opendir /";
    std::string failed;
    while (const struct dirent* entry = readdir(top)) {
        const std::string name = entry->d_name;
        // After the first failure the remaining entries are only read past, so that the directory
        // is still closed and the first message survives.
        if (name == "." || name == ".." || !failed.empty())
            continue;
        const std::string real = "/" + name, mine = dir + "/" + name;
        struct stat st;
        // lstat keeps a link such as /bin a link, which then resolves inside the new root. An
        // entry that cannot be examined is left out.
        if (lstat(real.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // readlink adds no terminator, hence the byte held back for it.
            ssize_t n = readlink(real.c_str(), target, sizeof target - 1);
            if (n > 0) {
                target[n] = '\0';
                if (symlink(target, mine.c_str()) != 0)
                    failed = "link " + real;
            }
        } else if (S_ISDIR(st.st_mode)) {
            if (mkdir(mine.c_str(), st.st_mode & 07777) != 0)
                failed = "mkdir " + mine;
            else if (st.st_dev != root_st.st_dev) {
                // Another device number than the root's marks a mount point. The recursive bind
                // brings along what is mounted below it, such as /dev/pts.
                if (mount(real.c_str(), mine.c_str(), "none", MS_BIND | MS_REC, nullptr) != 0)
                    failed = "bind " + real;
            } else {
                const std::string upper = layers + "/" + name + ".upper", work = layers + "/" + name + ".work";
                const std::string options = "lowerdir=" + real + ",upperdir=" + upper + ",workdir=" + work;
                if (mkdir(upper.c_str(), 0755) != 0 || mkdir(work.c_str(), 0755) != 0 ||
                    mount("overlay", mine.c_str(), "overlay", 0, options.c_str()) != 0)
                    failed = "overlay " + real;
            }
        } else if (S_ISREG(st.st_mode)) {
            // A file can only be bound onto an existing file, so an empty one is made first.
            int fd = open(mine.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
            if (fd < 0 || mount(real.c_str(), mine.c_str(), "none", MS_BIND, nullptr) != 0)
                failed = "file " + real;
            if (fd >= 0)
                close(fd);
        }
    }
    closedir(top);
    if (!failed.empty())
        return failed;
    // Without the chdir the working directory would still lie outside the new root.
    if (chroot(dir.c_str()) != 0 || chdir("/") != 0)
        return "chroot";
    return "";
}

} // namespace

// Judges by the build and the user alone and tries nothing, so the text only means something after
// run_on_machine has returned nullopt.
const char* no_namespace_reason() {
    // The kernel makes a user namespace only for a single-threaded process,
    // and ThreadSanitizer's runtime starts a thread of its own in every child.
    if (IS_THREAD_SANITIZED && geteuid() != 0)
        return "not in this build: ThreadSanitizer's own thread rules out a user namespace; as root these tests run";
    return "no private mount namespace: needs root or unprivileged user namespaces";
}

std::optional<std::string> run_on_machine(const Machine& m, const std::function<std::string()>& body) {
    // An array, because mkdtemp writes the final name over the X characters.
    char staging_template[] = "/tmp/teralune-fixture-XXXXXX";
    const char* staging = mkdtemp(staging_template);
    if (!staging) {
        ADD_FAILURE() << "mkdtemp failed";
        return "";
    }
    const std::string stage = staging;
    auto result = run_child([&](std::string* message) -> std::string {
        // The user namespace comes first, as it grants the right to the other two steps. Making
        // all mounts private keeps the later ones from spreading back to the real machine.
        if (!enter_user_namespace() || unshare(CLONE_NEWNS) != 0 || mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
            *message = "S";
            return "";
        }
        // Made where it stands (under a cover, or anywhere on a root of the
        // child's own but the kernel's own file systems), rather than laid
        // over an existing file.
        auto is_writable = [&](const std::string& path) {
            return is_under(path, m.covers) || (m.writable_root && !is_under(path, {"/proc", "/sys", "/dev"}));
        };
        // The body's result is unused once a message is set; run_child goes by the message.
        auto fail = [&](const std::string& what) {
            *message = "E" + what + ": " + strerror(errno);
            return std::string();
        };
        // Setup commands imply the private network even if the flag is not set, so that they do
        // not touch the real interfaces.
        if (m.private_network || !m.setup.empty()) {
            if (unshare(CLONE_NEWNET) != 0) {
                *message = "S";
                return std::string();
            }
            // Loopback starts down in a new network namespace.
            std::vector<std::string> commands = {"ip link set lo up"};
            commands.insert(commands.end(), m.setup.begin(), m.setup.end());
            for (const auto& command : commands)
                if (system((command + " >/dev/null 2>&1").c_str()) != 0)
                    return fail("setup: " + command);
        }
        // Has to precede every fixture, since what was laid down before the chroot would stay
        // behind in the old tree.
        if (m.writable_root) {
            std::string failed = enter_writable_root(stage + "/root");
            if (!failed.empty())
                return fail("writable root: " + failed);
            for (const auto& path : m.absent) {
                // Mounts can be stacked on one path; each turn takes one off, until umount2 fails
                // because none is left.
                while (umount2(path.c_str(), MNT_DETACH) == 0) {
                }
                struct stat st;
                if (lstat(path.c_str(), &st) == 0 && system(("rm -rf -- '" + path + "'").c_str()) != 0)
                    return fail("absent " + path);
            }
        }
        // A sysfs shows the network namespace of the process that mounts it, so this follows the
        // unshare. It precedes the covers, which it would hide if they lay below /sys.
        if (m.fresh_sysfs && mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
            return fail("sysfs");
        // Mounted in list order: a cover inside another must come after it, or the outer one hides
        // it.
        for (const auto& cover : m.covers) {
            if (!mkdir_p(cover) || mount("tmpfs", cover.c_str(), "tmpfs", 0, "mode=755") != 0)
                return fail("cover " + cover);
        }
        for (const auto& dir : m.dirs)
            if (!mkdir_p(dir))
                return fail("dir " + dir);
        // Numbers the staged files, shared by the loops below so that no two use the same name.
        int n = 0;
        for (const auto& [path, text] : m.files) {
            if (is_writable(path)) {
                if (!write_file(path, text))
                    return fail("file " + path);
                continue;
            }
            std::string staged = stage + "/" + std::to_string(n++);
            // The bind needs something at the path already, so without a cover only existing files
            // can be replaced.
            if (!write_file(staged, text) || mount(staged.c_str(), path.c_str(), "none", MS_BIND, nullptr) != 0)
                return fail("bind " + path);
        }
        // After the files, because truncate needs them to exist. Through a bind it resizes the
        // staged copy.
        for (const auto& [path, size] : m.sizes)
            if (truncate(path.c_str(), size) != 0)
                return fail("size " + path);
        for (const auto& path : m.fifos) {
            std::string target = is_writable(path) ? path : stage + "/" + std::to_string(n++);
            if (!mkdir_p(target.substr(0, target.rfind('/'))) || mkfifo(target.c_str(), 0644) != 0 ||
                (target != path && mount(target.c_str(), path.c_str(), "none", MS_BIND, nullptr) != 0))
                return fail("fifo " + path);
        }
        for (const auto& [path, source] : m.binds) {
            // At a writable path an empty file is made as the mount point; elsewhere the path has
            // to exist.
            if (is_writable(path) && !write_file(path, ""))
                return fail("file " + path);
            if (mount(source.c_str(), path.c_str(), "none", MS_BIND, nullptr) != 0)
                return fail("bind " + path);
        }
        for (const auto& path : m.unreadable) {
            std::string target = path;
            if (!is_writable(path)) {
                target = stage + "/" + std::to_string(n++);
                if (!write_file(target, "") || mount(target.c_str(), path.c_str(), "none", MS_BIND, nullptr) != 0)
                    return fail("bind " + path);
            } else if (!write_file(target, "secret\n")) {
                return fail("file " + path);
            }
            if (chmod(target.c_str(), 0) != 0)
                return fail("chmod " + path);
        }
        // Mode 000 does not stop a process with these two capabilities. They go after the mounts
        // and the chmod above, and stay off while the body runs.
        if (!m.unreadable.empty()) {
            __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2];
            if (syscall(SYS_capget, &header, data) != 0)
                return fail("capget");
            // Both capabilities have numbers below 32, so they sit in the first of the two words;
            // the second goes back as it was read.
            data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            if (syscall(SYS_capset, &header, data) != 0)
                return fail("capset");
        }
        for (const auto& [path, target] : m.links) {
            size_t slash = path.rfind('/');
            // symlink replaces nothing, so a path that is also in files fails here.
            if (!mkdir_p(path.substr(0, slash)) || symlink(target.c_str(), path.c_str()) != 0)
                return fail("link " + path);
        }
        // Set first, removed second: a name in both lists ends up unset. The setup commands have
        // already run with the inherited environment.
        for (const auto& [name, value] : m.env)
            setenv(name.c_str(), value.c_str(), 1);
        for (const auto& name : m.unset_env)
            unsetenv(name.c_str());
        return body();
    });
    // The child's mounts went away with its namespace, so what is left here are the plain staged
    // files and an empty mount point.
    std::string cleanup = "rm -rf '" + stage + "'";
    if (system(cleanup.c_str()) != 0)
        ADD_FAILURE() << "could not remove " << stage;
    return result;
}

std::string run_in_child(const std::function<std::string()>& body) {
    // This body has no way to set a message, so the optional is always filled; a child that dies
    // gives an empty string and a test failure.
    auto result = run_child([&](std::string*) { return body(); });
    return result.value_or("");
}

// Neither the exit status nor a failed start is reported; a command that could not run looks like
// one that printed nothing.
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
