#include <locale.h>
#include <stdlib.h>
#include <stdio.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "readers.h"
#include "records.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"

namespace {

const char* const VARIABLES[] = {"SHELL", "SHELL_BASENAME", "XDG_CURRENT_DESKTOP", "TERM_PROGRAM", "TERM",
                                 "USER", "LOGNAME", "LANG"};

// Runs the export in a child with exactly these variables of the ones the
// environment modules read.
std::string with_env(const std::map<std::string, std::string>& env, const char* (*document)(void)) {
    return run_in_child([&] {
        for (const char* v : VARIABLES)
            unsetenv(v);
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        return std::string(document());
    });
}

TEST(Shell, FromShellOrItsBaseName) {
    const struct {
        std::map<std::string, std::string> env;
        const char* doc;
    } cases[] = {
        {{{"SHELL", "/usr/bin/zsh"}}, "{\"shell\":{\"name\":\"zsh\",\"path\":\"/usr/bin/zsh\",\"version\":\"unknown\"}}"},
        {{{"SHELL", "fish"}}, "{\"shell\":{\"name\":\"fish\",\"path\":\"fish\",\"version\":\"unknown\"}}"},
        {{{"SHELL", "/bin/"}}, "{\"shell\":{\"name\":\"unknown\",\"path\":\"/bin/\",\"version\":\"unknown\"}}"},
        {{{"SHELL_BASENAME", "ksh"}}, "{\"shell\":{\"name\":\"ksh\",\"path\":\"unknown\",\"version\":\"unknown\"}}"},
        {{{"SHELL", ""}, {"SHELL_BASENAME", "dash"}},
         "{\"shell\":{\"name\":\"dash\",\"path\":\"unknown\",\"version\":\"unknown\"}}"},
        {{}, "{\"shell\":{\"name\":\"unknown\",\"path\":\"unknown\",\"version\":\"unknown\"}}"},
        {{{"SHELL", "/x/\"q\"\xc3"}},
         "{\"shell\":{\"name\":\"\\\"q\\\"\\ufffd\",\"path\":\"/x/\\\"q\\\"\\ufffd\",\"version\":\"unknown\"}}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_env(c.env, teralune_shell), c.doc);
}

TEST(Shell, LongValuesAreCut) {
    std::string dir(300, 'd');
    std::string name(200, 'n');
    std::string doc = with_env({{"SHELL", "/" + dir + "/" + name}}, teralune_shell);
    EXPECT_NE(doc.find("\"name\":\"" + name.substr(0, 127) + "\""), std::string::npos);
    EXPECT_NE(doc.find("\"path\":\"/" + dir.substr(0, 254) + "\""), std::string::npos);
}

TEST(Desktop, FirstNameForBothModules) {
    const struct {
        const char* value; // null: unset
        const char* name;
    } cases[] = {
        {"GNOME:GNOME-Classic", "GNOME"}, {"KDE", "KDE"}, {":X", "unknown"}, {"", "unknown"}, {nullptr, "unknown"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env;
        if (c.value)
            env["XDG_CURRENT_DESKTOP"] = c.value;
        EXPECT_EQ(with_env(env, teralune_desktop_environment), std::string("{\"de\":{\"name\":\"") + c.name + "\"}}");
        EXPECT_EQ(with_env(env, teralune_window_manager), std::string("{\"wm\":{\"name\":\"") + c.name + "\"}}");
    }
}

TEST(Terminal, ProgramOrTypeBaseName) {
    const struct {
        std::map<std::string, std::string> env;
        const char* name;
    } cases[] = {
        {{{"TERM", "xterm-256color"}}, "xterm"},
        {{{"TERM_PROGRAM", "my-term"}, {"TERM", "xterm-256color"}}, "my-term"},
        {{{"TERM_PROGRAM", ""}, {"TERM", "linux"}}, "linux"},
        {{{"TERM", "-x"}}, "unknown"},
        {{}, "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_env(c.env, teralune_terminal),
                  std::string("{\"terminal\":{\"name\":\"") + c.name + "\",\"version\":\"unknown\"}}");
}

TEST(Locale, HostLocaleThenLang) {
    const struct {
        const char* lang;        // null: unset
        bool host_sets_locale;
        const char* name;
    } cases[] = {
        {"de_DE.UTF-8", false, "de_DE"},
        {".UTF-8", false, "unknown"},
        {"C.UTF-8", false, "C"},
        {"0123456789012345678901234567890123456789", false, "0123456789012345678901234567890"},
        {nullptr, false, "unknown"},
        {"", false, "unknown"},
        {"C.UTF-8", true, "C.UTF-8"},
    };
    for (const auto& c : cases) {
        std::string out = run_in_child([&] {
            unsetenv("LC_ALL");
            if (c.lang)
                setenv("LANG", c.lang, 1);
            else
                unsetenv("LANG");
            if (c.host_sets_locale && !setlocale(LC_ALL, ""))
                return std::string("setlocale failed");
            return std::string(teralune_locale());
        });
        EXPECT_EQ(out, std::string("{\"locale\":{\"name\":\"") + c.name + "\"}}") << (c.lang ? c.lang : "unset");
    }
}

TEST(Locale, SetPerCategoryIsItsCtypePart) {
    const struct {
        const char* all;
        const char* name;
    } cases[] = {
        {"C", "C"},
        {"de_DE.UTF-8", "de_DE.UTF-8"},
        // Python's state after start-up: LC_CTYPE alone set from the environment.
        {"LC_CTYPE=C.UTF-8;LC_NUMERIC=C;LC_TIME=C;LC_COLLATE=C;LC_MONETARY=C;LC_MESSAGES=C;LC_PAPER=C;LC_NAME=C;"
         "LC_ADDRESS=C;LC_TELEPHONE=C;LC_MEASUREMENT=C;LC_IDENTIFICATION=C",
         "C.UTF-8"},
        {"LC_NUMERIC=C;LC_CTYPE=en_GB.UTF-8;LC_TIME=C", "en_GB.UTF-8"},
        {"LC_NUMERIC=de_DE.UTF-8;LC_TIME=C", "C"},
        {"XLC_CTYPE=fr_FR;LC_TIME=C", "C"},
        {"LC_CTYPE=" "0123456789012345678901234567890123456789;LC_TIME=C", "0123456789012345678901234567890"},
    };
    for (const auto& c : cases) {
        char name[32];
        tl_locale_name(c.all, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.all;
    }
    // A host that set only the text category, as Python does.
    std::string out = run_in_child([] {
        unsetenv("LANG");
        setlocale(LC_ALL, "C");
        if (!setlocale(LC_CTYPE, "C.UTF-8"))
            return std::string("no C.UTF-8");
        return std::string(teralune_locale());
    });
    EXPECT_EQ(out, "{\"locale\":{\"name\":\"C.UTF-8\"}}");
}

// The program sets its locale from its environment, as a program run by a
// user is expected to.
TEST(Locale, TheProgramTakesItsEnvironmentsLocale) {
    std::string out = run_in_child([] {
        unsetenv("LANG");
        setenv("LC_ALL", "C.UTF-8", 1);
        return command_output(TERALUNE_CLI_PATH " locale");
    });
    EXPECT_EQ(out, "{\"locale\":{\"name\":\"C.UTF-8\"}}\n");
}

TEST(User, GecosFullName) {
    const struct {
        const char* gecos;
        const char* name;
    } cases[] = {{"Ada Lovelace,Room 1,555-0100,,", "Ada Lovelace"}, {"Grace Hopper", "Grace Hopper"},
                 {",,,", ""}, {"", ""}, {"  Spaced Out  ,x", "Spaced Out"}};
    for (const auto& c : cases) {
        char name[128];
        tl_gecos_full_name(c.gecos, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.gecos;
    }
}

// USER, else LOGNAME, else the password entry of the effective user, as
// under cron and services; the full name from that entry's comment.
TEST(User, NamesUnderEveryEnvironment) {
    const struct {
        const char* what;
        std::map<std::string, std::string> env;
        const char* gecos;
        const char* username;
        const char* full_name;
    } cases[] = {
        {"USER", {{"USER", "alice"}, {"LOGNAME", "bob"}}, "Charlie Root,Lab 3,,", "alice", "Charlie Root"},
        {"LOGNAME alone", {{"LOGNAME", "bob"}}, "Charlie Root", "bob", "Charlie Root"},
        {"cron: neither", {}, "Charlie Root,,,", "fixture-root", "Charlie Root"},
        {"USER empty, no comment", {{"USER", ""}}, "", "fixture-root", "unknown"},
    };
    for (const auto& c : cases) {
        Machine m;
        m.covers = {"/etc"};
        m.files["/etc/nsswitch.conf"] = "passwd: files\ngroup: files\n";
        m.files["/etc/passwd"] = std::string("fixture-root:x:") + std::to_string(geteuid()) + ":0:" + c.gecos +
                                 ":/root:/bin/sh\n";
        for (const char* v : {"USER", "LOGNAME"})
            if (!c.env.count(v))
                m.unset_env.push_back(v);
        m.env = c.env;
        RUN_ON_MACHINE_OR_SKIP(out, m, [] {
            char host[256] = "";
            gethostname(host, sizeof host);
            return std::string(host) + "\n" + teralune_user();
        });
        std::string host = out.substr(0, out.find('\n'));
        EXPECT_EQ(out.substr(out.find('\n') + 1), std::string("{\"user\":{\"username\":\"") + c.username +
                                                      "\",\"host\":\"" + host + "\",\"full_name\":\"" + c.full_name +
                                                      "\"}}")
            << c.what;
    }
}

TEST(User, LoginAndHostName) {
    std::string doc = with_env({{"USER", std::string(200, 'u')}}, teralune_user);
    EXPECT_NE(doc.find("\"username\":\"" + std::string(127, 'u') + "\""), std::string::npos);
    // 100 two-byte characters: the cut at 127 bytes drops the one it would split.
    std::string two_byte;
    for (int i = 0; i < 100; i++)
        two_byte += "\xc3\xa9";
    doc = with_env({{"USER", two_byte}}, teralune_user);
    EXPECT_NE(doc.find("\"username\":\"" + two_byte.substr(0, 126) + "\""), std::string::npos) << doc;
    EXPECT_EQ(doc.find("\\ufffd"), std::string::npos) << doc;
}

TEST(Readers, CutsEndOnACharacterBoundary) {
    const struct {
        const char* text;
        size_t size;
        const char* kept;
    } cases[] = {
        {"abc", 3, "ab"},
        {"a\xc3\xa9", 3, "a"},           // two-byte character split
        {"a\xc3\xa9", 4, "a\xc3\xa9"},    // fits whole
        {"ab\xe2\x82\xac", 4, "ab"},      // three-byte character split after its second byte
        {"\xf0\x9f\x98\x80x", 4, ""},      // four-byte character split
        {"\xf0\x9f\x98\x80x", 5, "\xf0\x9f\x98\x80"},
        {"ab\x80\x80\x80\x80", 5, "ab\x80\x80"}, // stray continuation bytes are not a character
        {"abcd\xff", 5, "abcd"},
    };
    for (const auto& c : cases) {
        char field[8];
        tl_copy(field, c.size, c.text);
        EXPECT_STREQ(field, c.kept) << c.text << " in " << c.size;
    }
    char os[16];
    ASSERT_TRUE(tl_parse_kv("NAME=\"Caf\xc3\xa9 Linux \xc3\xa9\xc3\xa9\xc3\xa9\"\n", "NAME", os, sizeof os));
    EXPECT_STREQ(os, "Caf\xc3\xa9 Linux \xc3\xa9");
}

TEST(ProcessCount, NumericEntriesOfProc) {
    Machine m;
    m.covers = {"/proc"};
    m.dirs = {"/proc/1", "/proc/22", "/proc/3x", "/proc/self", "/proc/sys"};
    m.files["/proc/4"] = "";
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_process_count()); });
    EXPECT_EQ(out, "{\"process_count\":{\"total\":4}}");
    tl_process_count_info here;
    tl_impl_process_count(&here);
    EXPECT_GT(here.total, 1);
    EXPECT_EQ(json_error(teralune_process_count()), "");
}

TEST(Resolution, AlwaysUnknown) {
    tl_resolution_info r;
    tl_impl_resolution(&r);
    EXPECT_EQ(r.width, -1);
    EXPECT_EQ(r.height, -1);
    EXPECT_EQ(r.refresh_hz, -1);
}

} // namespace
