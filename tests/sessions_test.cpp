#include <fcntl.h>
#include <paths.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>
#include <utmpx.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logins.h"
#include "records.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"

namespace {

// A login record as login programs write it.
struct login {
    short type;
    int pid;
    const char* line;
    const char* id;
    std::string user;
    std::string host;
    unsigned seconds;
};

// The bytes of a login records file that the C library itself wrote, one
// pututxline per record, in a forked child (the C library keeps the file's
// name and its place in static data).
std::string utmp_bytes(const std::vector<login>& records) {
    return run_in_child([&] {
        char path[] = "/tmp/teralune-utmp-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0)
            return std::string("mkstemp failed");
        close(fd);
        utmpxname(path);
        setutxent();
        for (const login& r : records) {
            struct utmpx u;
            memset(&u, 0, sizeof u);
            u.ut_type = r.type;
            u.ut_pid = r.pid;
            strncpy(u.ut_line, r.line, sizeof u.ut_line);
            strncpy(u.ut_id, r.id, sizeof u.ut_id);
            memcpy(u.ut_user, r.user.data(), std::min(r.user.size(), sizeof u.ut_user));
            memcpy(u.ut_host, r.host.data(), std::min(r.host.size(), sizeof u.ut_host));
            u.ut_tv.tv_sec = static_cast<int32_t>(r.seconds);
            if (!pututxline(&u))
                return std::string("pututxline failed");
        }
        endutxent();
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        unlink(path);
        return bytes;
    });
}

// A server's records: the boot and run-level records, a getty waiting on
// tty1, two network logins, a finished one, and a graphical login.
const std::vector<login> SERVER = {
    {BOOT_TIME, 0, "~", "~~", "reboot", "6.1.0-28-amd64", 1798700000},
    {RUN_LVL, 53, "~", "~~", "runlevel", "6.1.0-28-amd64", 1798700004},
    {LOGIN_PROCESS, 812, "tty1", "tty1", "LOGIN", "", 1798700009},
    {USER_PROCESS, 2231, "pts/0", "ts/0", "alice", "203.0.113.7", 1798753212},
    {USER_PROCESS, 3310, "pts/1", "ts/1", "deploy", "2001:db8::42", 1798761030},
    {DEAD_PROCESS, 2990, "pts/2", "ts/2", "", "", 1798758000},
    {USER_PROCESS, 4120, "tty7", ":0", "bob", ":0", 1798702311},
};
const char* const SERVER_SESSIONS = "alice|pts/0|203.0.113.7|2026-12-31T21:40:12Z|2231\n"
                                    "deploy|pts/1|2001:db8::42|2026-12-31T23:50:30Z|3310\n"
                                    "bob|tty7|:0|2026-12-31T07:31:51Z|4120\n";

std::string field(const char* text) {
    return text[0] ? text : "?";
}

// The sessions a parse or the probe hands out, kept.
struct sessions {
    tl_sessions_list list;
    std::vector<tl_session_entry> entries;
    sessions() {
        list.sink = {[](void* context, const void* entry) {
                         static_cast<sessions*>(context)->entries.push_back(*static_cast<const tl_session_entry*>(entry));
                         return true;
                     },
                     this};
    }
    sessions(const sessions&) = delete;
};

// The sessions, one a line: name|terminal|host|started|pid, "?" for what is
// unknown.
std::string listed(const sessions& got) {
    std::string text;
    for (const tl_session_entry& e : got.entries)
        text += field(e.name) + "|" + field(e.terminal) + "|" + field(e.host) + "|" + field(e.started_iso) + "|" +
                (e.pid < 0 ? "?" : std::to_string(e.pid)) + "\n";
    return text;
}

std::unique_ptr<sessions> parsed(const std::string& bytes) {
    auto got = std::make_unique<sessions>();
    got->list.total = 0;
    tl_parse_utmp(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &got->list);
    return got;
}

std::unique_ptr<sessions> probed() {
    auto got = std::make_unique<sessions>();
    tl_impl_sessions(&got->list);
    return got;
}

TEST(Sessions, TheUserProcessesOfTheRecordsAreListed) {
    const std::string full_user(32, 'u'), full_host(256, 'h'), full_line(32, 'p');
    struct {
        const char* what;
        std::vector<login> records;
        const char* expected;
    } cases[] = {
        {"a server's records", SERVER, SERVER_SESSIONS},
        {"full fields have no NUL and are kept whole",
         {{USER_PROCESS, 5001, full_line.c_str(), "full", full_user, full_host, 1798753212}},
         nullptr},
        {"a user process without a name is no session",
         {{USER_PROCESS, 900, "pts/4", "ts/4", "", "198.51.100.3", 1798753212},
          {USER_PROCESS, 901, "pts/5", "ts/5", "carol", "", 1798753212}},
         "carol|pts/5|?|2026-12-31T21:40:12Z|901\n"},
        {"no terminal, no time and no process are unknown",
         {{USER_PROCESS, 0, "", "x", "dave", "", 0}},
         "dave|?|?|?|?\n"},
        {"seconds past 2038 read unsigned, the calendar's leap days and ends",
         {{USER_PROCESS, 77, "pts/6", "ts/6", "erin", "", 3000000000u},
          {USER_PROCESS, 78, "pts/7", "ts/7", "frank", "", 1709164799u},
          {USER_PROCESS, 79, "pts/8", "ts/8", "grace", "", 951782400u},
          {USER_PROCESS, 80, "pts/9", "ts/9", "heidi", "", 4294967295u},
          {USER_PROCESS, 81, "pts/10", "ts/10", "ivan", "", 1}},
         "erin|pts/6|?|2065-01-24T05:20:00Z|77\n"
         "frank|pts/7|?|2024-02-28T23:59:59Z|78\n"
         "grace|pts/8|?|2000-02-29T00:00:00Z|79\n"
         "heidi|pts/9|?|2106-02-07T06:28:15Z|80\n"
         "ivan|pts/10|?|1970-01-01T00:00:01Z|81\n"},
    };
    for (const auto& c : cases) {
        std::string bytes = utmp_bytes(c.records);
        ASSERT_EQ(bytes.size(), c.records.size() * TL_UTMP_RECORD_SIZE) << c.what << ": " << bytes;
        auto got = parsed(bytes);
        std::string expected = c.expected ? c.expected
                                          : full_user + "|" + full_line + "|" + full_host + "|2026-12-31T21:40:12Z|5001\n";
        EXPECT_EQ(listed(*got), expected) << c.what;
        EXPECT_EQ(got->list.total, static_cast<long long>(got->entries.size())) << c.what;
    }
}

// Start times over the whole 32-bit range, each as the C library's gmtime
// writes it.
TEST(Sessions, StartTimesAreTheCalendarsOfTheCLibrary) {
    struct utmp u;
    memset(&u, 0, sizeof u);
    u.ut_type = USER_PROCESS;
    strcpy(u.ut_user, "alice");
    for (uint64_t seconds = 1; seconds <= UINT32_MAX; seconds += 86400ull * 97 + 3599) {
        u.ut_tv.tv_sec = static_cast<int32_t>(static_cast<uint32_t>(seconds));
        tl_session_entry e;
        ASSERT_TRUE(tl_parse_utmp_record(reinterpret_cast<const unsigned char*>(&u), &e));
        time_t when = static_cast<time_t>(seconds);
        struct tm utc;
        char expected[32];
        ASSERT_TRUE(gmtime_r(&when, &utc));
        strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", &utc);
        ASSERT_STREQ(e.started_iso, expected) << seconds;
    }
}

// A record cut short (the file read while a login program writes it) is
// left out; whole ones before it stay.
TEST(Sessions, ATornLastRecordIsLeftOut) {
    std::string bytes = utmp_bytes(SERVER);
    for (size_t cut : {size_t{1}, TL_UTMP_RECORD_SIZE / 2, TL_UTMP_RECORD_SIZE - 1}) {
        auto list = parsed(bytes.substr(0, bytes.size() - cut));
        EXPECT_EQ(listed(*list), "alice|pts/0|203.0.113.7|2026-12-31T21:40:12Z|2231\n"
                                 "deploy|pts/1|2001:db8::42|2026-12-31T23:50:30Z|3310\n")
            << cut;
    }
    EXPECT_EQ(parsed(bytes.substr(0, TL_UTMP_RECORD_SIZE - 1))->list.total, 0);
}

// Beyond the list's capacity sessions are counted (the metrics' gauge),
// not listed.
TEST(Sessions, SessionsBeyondTheCapAreCountedOnly) {
    std::vector<login> records;
    std::vector<std::string> ids;
    for (int i = 0; i < TL_MAX_SESSIONS + 44; i++)
        ids.push_back(std::to_string(i));
    for (int i = 0; i < TL_MAX_SESSIONS + 44; i++)
        records.push_back({USER_PROCESS, 10000 + i, "pts/9", ids[i].c_str(), "user" + ids[i], "", 1798753212});
    Machine m;
    m.writable_root = true;
    m.files["/var/run/utmp"] = utmp_bytes(records);
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        std::string doc = teralune_sessions(), metrics = teralune_metrics();
        size_t at = metrics.find("\nteralune_sessions ");
        size_t listed = 0;
        for (size_t from = 0; (from = doc.find("\"name\":", from)) != std::string::npos; from++)
            listed++;
        return json_error(doc) + std::to_string(listed) + " " + doc.substr(doc.rfind("\"name\":"), 16) + " " +
               (at == std::string::npos ? "no gauge" : metrics.substr(at + 1, metrics.find('\n', at + 1) - at - 1));
    });
    EXPECT_EQ(out, "256 \"name\":\"user255\" teralune_sessions 300");
}

// Texts that are not UTF-8 (a name written in another encoding, a host cut
// in a character) are written as the other texts are: valid JSON, a byte
// that starts no character as \ufffd.
TEST(Sessions, BadTextsMakeAValidDocument) {
    std::string bytes = utmp_bytes({{USER_PROCESS, 5002, "pts/3", "ts/3", "caf\xe9", "h\xc3", 1798753212},
                                    {USER_PROCESS, 5003, "pts/4", "ts/4", "quote\"back\\slash\ttab", "", 1798753212}});
    Machine m;
    m.writable_root = true;
    m.files["/var/run/utmp"] = bytes;
    RUN_ON_MACHINE_OR_SKIP(doc, m, [] { return std::string(teralune_sessions()); });
    EXPECT_EQ(json_error(doc), "") << doc;
    EXPECT_NE(doc.find("\"name\":\"caf\\ufffd\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("\"host\":\"h\\ufffd\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("quote\\\"back\\\\slash\\ttab"), std::string::npos) << doc;
}

// psutil's users() on the same fixture machine at the same moment, one a
// line as listed() writes ours, the start in seconds since the epoch. A
// user process without a name, which psutil lists with the name "", is no
// session here (as who has it).
std::string psutil_users() {
    return command_output(
        "/usr/bin/python3 -c '\n"
        "import psutil\n"
        "for u in [u for u in psutil.users() if u.name]:\n"
        "    print(\"|\".join([u.name or \"?\", u.terminal or \"?\", u.host or \"?\", \"%d\" % u.started, str(u.pid)]))\n"
        "' 2>&1");
}

// Ours in psutil's terms: it writes a graphical login's ":0" as
// "localhost", a local login's host as "" and no terminal as None, and
// its start time passes through a single-precision float (to 128 s at
// today's times), so the starts agree within 64 s.
std::string agreement(const std::string& ours, const std::string& theirs) {
    auto lines = [](const std::string& text) {
        std::vector<std::vector<std::string>> rows;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            std::vector<std::string> row;
            for (size_t from = 0;;) {
                size_t bar = line.find('|', from);
                row.push_back(line.substr(from, bar - from));
                if (bar == std::string::npos)
                    break;
                from = bar + 1;
            }
            rows.push_back(row);
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return rows;
    };
    auto a = lines(ours), b = lines(theirs);
    if (a.size() != b.size())
        return "different sessions:\n" + ours + "--\n" + theirs;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].size() != 5 || b[i].size() != 5)
            return "not a session line:\n" + ours + "--\n" + theirs;
        std::string host = a[i][2] == ":0" || a[i][2] == ":0.0" ? "localhost" : a[i][2];
        struct tm utc = {};
        long long when = strptime(a[i][3].c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc) ? timegm(&utc) : -1;
        long long gap = when - atoll(b[i][3].c_str());
        if (a[i][0] != b[i][0] || a[i][1] != b[i][1] || host != b[i][2] || a[i][4] != b[i][4] || gap < -64 ||
            gap > 64)
            return "session " + std::to_string(i) + " differs:\n" + ours + "--\n" + theirs;
    }
    return "";
}

bool has_psutil() {
    return system("/usr/bin/python3 -c 'import psutil' >/dev/null 2>&1") == 0;
}

TEST(Sessions, AFixtureMachineAgreesWithPsutil) {
    if (!has_psutil())
        GTEST_SKIP() << "python3-psutil is not installed";
    char path[] = "/tmp/teralune-utmp-fixture-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string bytes = utmp_bytes(SERVER);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    Machine m;
    m.writable_root = true;
    m.binds["/var/run/utmp"] = path;
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        auto got = probed();
        std::string theirs = psutil_users();
        std::string metrics = teralune_metrics();
        size_t at = metrics.find("\nteralune_sessions ");
        return listed(*got) + "--\n" + theirs + "--\n" + json_error(teralune_sessions()) +
               (at == std::string::npos ? "no gauge" : metrics.substr(at + 1, metrics.find('\n', at + 1) - at - 1));
    });
    unlink(path);
    std::string ours = out.substr(0, out.find("--\n"));
    std::string theirs = out.substr(ours.size() + 3, out.find("--\n", ours.size() + 3) - ours.size() - 3);
    EXPECT_EQ(ours, SERVER_SESSIONS);
    EXPECT_EQ(agreement(ours, theirs), "");
    EXPECT_EQ(out.substr(out.rfind("--\n") + 3), "teralune_sessions 3");
}

// This machine's own records (often none: a container, a machine nobody
// logged in to) beside psutil's at the same moment.
TEST(Sessions, ThisMachineAgreesWithPsutil) {
    if (!has_psutil())
        GTEST_SKIP() << "python3-psutil is not installed";
    auto got = probed();
    std::string theirs = psutil_users();
    if (!agreement(listed(*got), theirs).empty()) { // someone logged in or out in between: once more
        got = probed();
        theirs = psutil_users();
    }
    EXPECT_EQ(agreement(listed(*got), theirs), "");
    EXPECT_EQ(json_error(teralune_sessions()), "");
}

// Hostile login records: a FIFO (no hang), a directory, a file that cannot
// be read, a huge file: each an empty list or the records within the bound,
// in a complete document.
TEST(Sessions, HostileRecordsMakeACompleteDocument) {
    std::string session = utmp_bytes({SERVER[3]});
    std::string beyond = std::string(TL_UTMP_MAX_RECORDS * TL_UTMP_RECORD_SIZE, '\0') + session;
    struct {
        const char* what;
        Machine m;
        const char* expected; // the total (-1: no records), then the document
    } cases[] = {
        {"a FIFO", {}, "-1 {\"sessions\":[]}"},
        {"a directory", {}, "-1 {\"sessions\":[]}"},
        {"unreadable", {}, "-1 {\"sessions\":[]}"},
        {"1 GiB of zero records", {}, "0 {\"sessions\":[]}"},
        {"a session beyond the records read", {}, "0 {\"sessions\":[]}"},
        {"a session at the end of the records read", {},
         "1 {\"sessions\":[{\"name\":\"alice\",\"terminal\":\"pts/0\",\"host\":\"203.0.113.7\","
         "\"started_iso\":\"2026-12-31T21:40:12Z\",\"pid\":2231}]}"},
    };
    for (auto& c : cases)
        c.m.writable_root = true;
    cases[0].m.fifos = {"/var/run/utmp"};
    cases[1].m.dirs = {"/var/run/utmp"};
    cases[2].m.unreadable = {"/var/run/utmp"};
    cases[3].m.files["/var/run/utmp"] = "";
    cases[3].m.sizes["/var/run/utmp"] = 1LL << 30;
    cases[4].m.files["/var/run/utmp"] = beyond;
    cases[5].m.files["/var/run/utmp"] = beyond.substr(TL_UTMP_RECORD_SIZE);
    for (const auto& c : cases) {
        RUN_ON_MACHINE_OR_SKIP(out, c.m, [] {
            std::string doc = teralune_sessions();
            return std::to_string(probed()->list.total) + " " + doc + (json_error(doc).empty() ? "" : " (not JSON)");
        });
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

} // namespace
