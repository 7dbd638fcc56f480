/*
 * Checks the JSON documents that the shell, desktop, terminal, locale, user, process count and
 * resolution exports return, and the parsing and copying helpers of those modules. Tests that
 * depend on environment variables or on the locale run the export in a child process, which hands
 * its document back as a string to be compared in the parent. Tests that depend on system files
 * fill in a Machine with directories, files and variables, and RUN_ON_MACHINE_OR_SKIP puts the
 * string its lambda returns into `out`. Helpers such as tl_parse_edid and tl_copy are called
 * directly with tables of cases.
 */
#include <locale.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "display.h"
#include "readers.h"
#include "records.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"
#include "session.h"
#include "sources.h"

namespace {

// with_env clears these before each run, so that a value from the tester's own session cannot
// decide a result. A variable that one of the exports tested through with_env starts to read has
// to be added here.
const char* const VARIABLES[] = {"SHELL", "SHELL_BASENAME", "XDG_CURRENT_DESKTOP", "TERM_PROGRAM", "TERM",
                                 "USER", "LOGNAME", "LANG"};

// Runs the export in a child with exactly these variables of the ones the
// environment modules read.
std::string with_env(const std::map<std::string, std::string>& env, const char* (*document)(void)) {
    // The changes to the environment stay in the child, so no case sees what an earlier one set.
    return run_in_child([&] {
        for (const char* v : VARIABLES)
            unsetenv(v);
        // This must come after the clearing loop, which would otherwise remove the case's own
        // values. An empty value is set as an empty string and not left unset; several cases
        // depend on that difference.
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

// The name is cut to 127 bytes and the path to 255, the slash and 254 letters. The whole value has
// 502 bytes and its first 255 end inside the directory, so the name has to be taken from the full
// value: taken from the cut path it would be all "d". The closing quote in each searched text
// proves that the value ends there.
TEST(Shell, LongValuesAreCut) {
    std::string dir(300, 'd');
    std::string name(200, 'n');
    std::string doc = with_env({{"SHELL", "/" + dir + "/" + name}}, teralune_shell);
    EXPECT_NE(doc.find("\"name\":\"" + name.substr(0, 127) + "\""), std::string::npos);
    EXPECT_NE(doc.find("\"path\":\"/" + dir.substr(0, 254) + "\""), std::string::npos);
}

// Both exports take the part of XDG_CURRENT_DESKTOP before the first colon. An empty first part,
// as in ":X", gives "unknown" and does not move on to the next one.
TEST(Desktop, FirstNameForBothModules) {
    const struct {
        const char* value; // null: unset
        const char* name;
    } cases[] = {
        {"GNOME:GNOME-Classic", "GNOME"}, {"KDE", "KDE"}, {":X", "unknown"}, {"", "unknown"}, {nullptr, "unknown"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env;
        // A null value stays out of the map, so the variable remains unset; this is a different
        // case from the empty string.
        if (c.value)
            env["XDG_CURRENT_DESKTOP"] = c.value;
        EXPECT_EQ(with_env(env, teralune_desktop_environment), std::string("{\"de\":{\"name\":\"") + c.name + "\"}}");
        EXPECT_EQ(with_env(env, teralune_window_manager), std::string("{\"wm\":{\"name\":\"") + c.name + "\"}}");
    }
}

// A TERM_PROGRAM that is not empty wins and is taken whole, so "my-term" keeps its hyphen. TERM is
// cut at its first hyphen: "xterm-256color" gives "xterm", and "-x" leaves nothing, hence
// "unknown".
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

// Without a locale set by the host, the name comes from LANG and loses its part from the dot on,
// so "C.UTF-8" gives "C". Once the host has called setlocale, the same LANG gives the full
// "C.UTF-8", which shows which source was used. The 40 digits are cut to 31.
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
            // LC_ALL outranks LANG when setlocale reads the environment, so a value left from the
            // tester's session could decide the case in which the host sets its locale.
            unsetenv("LC_ALL");
            if (c.lang)
                setenv("LANG", c.lang, 1);
            else
                unsetenv("LANG");
            // setlocale returns null if the system lacks the locale. Returning a text then makes
            // the comparison fail with the reason instead of with a name taken from LANG.
            if (c.host_sets_locale && !setlocale(LC_ALL, ""))
                return std::string("setlocale failed");
            return std::string(teralune_locale());
        });
        EXPECT_EQ(out, std::string("{\"locale\":{\"name\":\"") + c.name + "\"}}") << (c.lang ? c.lang : "unset");
    }
}

// The input has the form in which setlocale reports all categories: one plain name if they agree,
// otherwise a list of NAME=value pairs split by semicolons. LC_CTYPE is found at any place in the
// list, but only as a whole key, so "XLC_CTYPE=fr_FR" does not count. A list without it gives "C".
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
        // Room for 31 characters and the terminator, which is why the last case keeps 31 of its 40
        // digits.
        char name[32];
        tl_locale_name(c.all, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.all;
    }
    // A host that set only the text category, as Python does.
    std::string out = run_in_child([] {
        // With LANG gone, "C.UTF-8" can only come from the locale of the process. Setting all
        // categories to "C" first and then LC_CTYPE alone makes the categories differ.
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
        // LANG is removed so that the name has to come from the locale the program sets for itself
        // out of LC_ALL.
        unsetenv("LANG");
        setenv("LC_ALL", "C.UTF-8", 1);
        return command_output(TERALUNE_CLI_PATH " locale");
    });
    // The program ends the document with a line feed, which the export itself does not return.
    EXPECT_EQ(out, "{\"locale\":{\"name\":\"C.UTF-8\"}}\n");
}

// The full name is the text before the first comma, with blanks trimmed at both ends. With nothing
// there the helper gives an empty string; it is the user document that turns this into "unknown",
// as the last case of the next test shows.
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
        // Makes the C library look users up in the passwd file written below and not in some other
        // source configured on the host.
        m.files["/etc/nsswitch.conf"] = "passwd: files\ngroup: files\n";
        // The entry carries the effective user id of the test process because the lookup goes by
        // that id; with a fixed number it would be found only when that user runs the tests.
        m.files["/etc/passwd"] = std::string("fixture-root:x:") + std::to_string(geteuid()) + ":0:" + c.gecos +
                                 ":/root:/bin/sh\n";
        // A variable the case does not name is removed, so that the tester's login name cannot
        // stand in for it. One that is set to an empty string counts as named and stays set.
        for (const char* v : {"USER", "LOGNAME"})
            if (!c.env.count(v))
                m.unset_env.push_back(v);
        m.env = c.env;
        // The host name is read in the same run as the document and returned on a first line of
        // its own, so the expected text is built from the name the export saw.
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

// The size counts the terminator, so at most size - 1 bytes are kept. For "a\xc3\xa9" in 3 bytes
// there is room for two, the second of which would be half a character, so only "a" remains. Bytes
// that never formed a character are kept up to the limit as they are.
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
    // The same rule holds for a value read by tl_parse_kv, whose quotes are dropped. Of the 15
    // bytes available, the text up to the first of the three final letters takes 14; the next
    // letter needs two, so it is left out whole.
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
    // Also runs on the real machine, where the count changes from moment to moment, so only a
    // lower bound and the validity of the JSON can be checked.
    tl_process_count_info here;
    tl_impl_process_count(&here);
    EXPECT_GT(here.total, 1);
    EXPECT_EQ(json_error(teralune_process_count()), "");
}

// An EDID base block as a monitor sends it: the header, maker and product
// bytes, the first detailed timing (pixel clock in 10 kHz units, active and
// blanking pixels and lines), a name descriptor when one is given, and the
// checksum that makes the block sum to 0.
struct Timing {
    // The refresh rate is clock * 10,000 / ((h_active + h_blank) * (v_active + v_blank)). For
    // FULL_HD that is 148,500,000 / (2200 * 1125) = 60.
    unsigned clock, h_active, h_blank, v_active, v_blank;
};

// `descriptor` picks the 18-byte slot for the name and must be 1 to 3: slot 0 holds the timing,
// and slot 3 ends at byte 125, before the checksum in byte 127. A name longer than 13 bytes is
// cut.
std::string make_edid(const Timing& t, const char* name, size_t descriptor = 1) {
    unsigned char b[128] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x10, 0xac, 0x12, 0x34};
    b[18] = 1;
    b[19] = 4;
    unsigned char* d = b + 54;
    // The clock is stored low byte first: 14850 is 0x3a02, so the bytes are 0x02 and 0x3a.
    d[0] = t.clock & 0xff;
    d[1] = t.clock >> 8;
    d[2] = t.h_active & 0xff;
    d[3] = t.h_blank & 0xff;
    // The upper four bits of both numbers share one byte. For 1920 (0x780) and 280 (0x118) the low
    // bytes are 0x80 and 0x18 and this one is 0x71. Values above 4095 do not fit.
    d[4] = static_cast<unsigned char>((t.h_active >> 8) << 4 | (t.h_blank >> 8));
    d[5] = t.v_active & 0xff;
    d[6] = t.v_blank & 0xff;
    d[7] = static_cast<unsigned char>((t.v_active >> 8) << 4 | (t.v_blank >> 8));
    if (name) {
        unsigned char* n = b + 54 + 18 * descriptor;
        // The first three bytes stay zero, which marks the slot as a descriptor and not a timing;
        // 0xfc is the tag for a monitor name.
        n[3] = 0xfc;
        size_t len = strlen(name);
        // A name shorter than 13 bytes is ended by a line feed and padded with spaces; one of
        // exactly 13 has no line feed, which a test case below relies on.
        for (size_t i = 0; i < 13; i++)
            n[5 + i] = i < len ? name[i] : i == len ? '\n' : ' ';
    }
    unsigned sum = 0;
    for (int i = 0; i < 127; i++)
        sum += b[i];
    // The outer remainder covers a sum that is already a multiple of 256, where 256 - 0 would not
    // fit in a byte and the checksum has to be 0.
    b[127] = static_cast<unsigned char>((256 - sum % 256) % 256);
    return std::string(reinterpret_cast<char*>(b), sizeof b);
}

// 1920x1080 at 60 Hz (CEA-861 timing), 2560x1440 at 144 Hz (reduced
// blanking) and a laptop panel of 1920x1080 at 59.93 Hz.
const Timing FULL_HD = {14850, 1920, 280, 1080, 45};
const Timing QHD_144 = {58008, 2560, 160, 1440, 41};
// 138,500,000 / (2080 * 1111) is 59.93, which the tests expect as 59.9 after rounding to one
// decimal.
const Timing PANEL = {13850, 1920, 160, 1080, 31};

TEST(Resolution, Edid) {
    // The name sits in the last slot, so the parser has to look through all descriptors and not
    // just the one after the timing.
    std::string good = make_edid(FULL_HD, "LG FHD", 3);
    std::string bad_sum = good;
    bad_sum[127] = static_cast<char>(bad_sum[127] + 1);
    std::string bad_header = make_edid(FULL_HD, nullptr);
    bad_header[0] = 0x01;
    // Rates from 10 to 1000 Hz are kept, both ends included. 40000 gives 400,000,000 / (800 * 500)
    // = 1000, while 40001 gives 1000.025 and so -1, the mark for unknown. Without blanking the sum
    // would be a plausible 71.6 Hz, so that case shows that zero blanking alone makes the rate
    // unknown. A timing of zeros has no size either, and the whole block is refused.
    const struct {
        const char* what;
        std::string edid;
        const char* expected; // "WIDTHxHEIGHT@REFRESH NAME", or null: no source
    } cases[] = {
        {"1920x1080 at 60 Hz, named in the last descriptor", good, "1920x1080@60.0 LG FHD"},
        {"2560x1440 at 144 Hz", make_edid(QHD_144, "DELL S2721DGF"), "2560x1440@144.0 DELL S2721DGF"},
        {"a name of all 13 characters, no line feed", make_edid(PANEL, "ABCDEFGHIJKLM"), "1920x1080@59.9 ABCDEFGHIJKLM"},
        {"no name", make_edid(PANEL, nullptr), "1920x1080@59.9 "},
        {"a name of control bytes", make_edid(PANEL, "\x01\x02"), "1920x1080@59.9 "},
        {"with an extension block", good + std::string(128, '\x02'), "1920x1080@60.0 LG FHD"},
        {"a bad checksum", bad_sum, nullptr},
        {"a bad header", bad_header, nullptr},
        {"short", good.substr(0, 127), nullptr},
        {"empty", "", nullptr},
        {"a timing of zeros", make_edid({0, 0, 0, 0, 0}, "X"), nullptr},
        // Refresh rates no display has: the size is kept, the rate unknown.
        {"about 640,000 Hz", make_edid({65535, 16, 16, 16, 16}, "X"), "16x16@-1.0 X"},
        {"0.4 Hz", make_edid({100, 1920, 280, 1080, 45}, "X"), "1920x1080@-1.0 X"},
        {"no blanking", make_edid({14850, 1920, 0, 1080, 0}, "X"), "1920x1080@-1.0 X"},
        {"1000 Hz, the fastest kept", make_edid({40000, 640, 160, 480, 20}, "X"), "640x480@1000.0 X"},
        {"just over 1000 Hz", make_edid({40001, 640, 160, 480, 20}, "X"), "640x480@-1.0 X"},
        {"10 Hz, the slowest kept", make_edid({2475, 1920, 280, 1080, 45}, "X"), "1920x1080@10.0 X"},
        {"just under 10 Hz", make_edid({2474, 1920, 280, 1080, 45}, "X"), "1920x1080@-1.0 X"},
    };
    for (const auto& c : cases) {
        tl_display_entry e;
        bool ok = tl_parse_edid(reinterpret_cast<const unsigned char*>(c.edid.data()), c.edid.size(), &e);
        char text[128] = "";
        // The entry is read only after success, as nothing sets it here beforehand.
        if (ok)
            snprintf(text, sizeof text, "%lldx%lld@%.1f %s", e.width, e.height, e.refresh_hz, e.name);
        EXPECT_EQ(ok ? std::string(text) : std::string("none"), c.expected ? c.expected : "none") << c.what;
    }
    // `is_mode` chooses between the "1920x1080" form of a mode and the "1366,768" form of a
    // framebuffer size. A mode may be followed by further lines or by "i", but not by other text,
    // and zero or oversized numbers are refused.
    const struct {
        const char* text;
        bool is_mode;
        long long width, height;
    } sizes[] = {
        {"1920x1080", true, 1920, 1080}, {"1920x1080\n1600x900\n", true, 1920, 1080}, {"1920x1080i\n", true, 1920, 1080},
        {"1366,768\n", false, 1366, 768}, {"0x0\n", true, -1, -1},   {"x1080", true, -1, -1},
        {"1920x", true, -1, -1},          {"", true, -1, -1},       {"1920,1080", true, -1, -1},
        {"99999999x1", true, -1, -1},     {"1920x1080 junk", true, -1, -1},
    };
    for (const auto& c : sizes) {
        // Starting from -1 also checks that a parser which fails leaves both numbers untouched.
        long long w = -1, h = -1;
        bool ok = c.is_mode ? tl_parse_mode(c.text, &w, &h) : tl_parse_virtual_size(c.text, &w, &h);
        EXPECT_EQ(ok, c.width > 0) << c.text;
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
    }
}

// The connected connectors in name order, card by card, each from its
// EDID, else its first mode; the framebuffer where none tells a size.
TEST(Resolution, FixtureMachines) {
    const std::string dp = "{\"connector\":\"DP-1\",\"width\":2560,\"height\":1440,\"refresh_hz\":144.0,"
                           "\"name\":\"DELL S2721DGF\"}";
    const std::string panel = "{\"connector\":\"eDP-1\",\"width\":1920,\"height\":1080,\"refresh_hz\":59.9,"
                              "\"name\":\"unknown\"}";
    std::string bad_sum = make_edid(FULL_HD, "LG FHD");
    bad_sum[127] = static_cast<char>(bad_sum[127] ^ 1);
    // The outer width, height and refresh rate repeat those of the first display, with the rate as
    // a whole number there and one decimal in the list. A framebuffer size is ignored once a
    // display has a size; when it is used, the list stays empty, even if a connector without a
    // size is connected.
    const struct {
        const char* what;
        std::map<std::string, std::string> connectors; // name -> "status|edid|modes"
        const char* framebuffer;
        std::string doc;
    } cases[] = {
        {"two connected and one disconnected",
         {{"card1-eDP-1", "connected|" + make_edid(PANEL, nullptr) + "|1920x1080\n"},
          {"card0-HDMI-A-1", "disconnected||"},
          {"card0-DP-1", "connected\n|" + make_edid(QHD_144, "DELL S2721DGF") + "|2560x1440\n1920x1080\n"}},
         "1024,768\n",
         "{\"width\":2560,\"height\":1440,\"refresh_hz\":144,\"displays\":[" + dp + "," + panel + "]}"},
        {"a common monitor", {{"card0-HDMI-A-1", "connected|" + make_edid(FULL_HD, "LG FHD") + "|"}}, nullptr,
         "{\"width\":1920,\"height\":1080,\"refresh_hz\":60,\"displays\":[{\"connector\":\"HDMI-A-1\",\"width\":1920,"
         "\"height\":1080,\"refresh_hz\":60.0,\"name\":\"LG FHD\"}]}"},
        {"a bad checksum: the modes", {{"card0-DP-2", "connected|" + bad_sum + "|1920x1200\n1600x1200\n"}}, nullptr,
         "{\"width\":1920,\"height\":1200,\"refresh_hz\":\"unknown\",\"displays\":[{\"connector\":\"DP-2\","
         "\"width\":1920,\"height\":1200,\"refresh_hz\":\"unknown\",\"name\":\"unknown\"}]}"},
        {"modes only", {{"card0-Virtual-1", "connected||1280x800\n"}}, nullptr,
         "{\"width\":1280,\"height\":800,\"refresh_hz\":\"unknown\",\"displays\":[{\"connector\":\"Virtual-1\","
         "\"width\":1280,\"height\":800,\"refresh_hz\":\"unknown\",\"name\":\"unknown\"}]}"},
        {"a short EDID and no modes: the framebuffer",
         {{"card0-DP-1", "connected|" + make_edid(FULL_HD, "X").substr(0, 100) + "|"}}, "1366,768\n",
         "{\"width\":1366,\"height\":768,\"refresh_hz\":\"unknown\",\"displays\":[]}"},
        {"framebuffer only", {}, "1920,1080\n",
         "{\"width\":1920,\"height\":1080,\"refresh_hz\":\"unknown\",\"displays\":[]}"},
        {"nothing", {}, nullptr, "{\"width\":\"unknown\",\"height\":\"unknown\",\"refresh_hz\":\"unknown\",\"displays\":[]}"},
    };
    for (const auto& c : cases) {
        Machine m;
        m.covers = {"/sys/class"};
        // The card's own directory has no connector in its name and no status, and must not be
        // listed as a display.
        m.dirs.push_back("/sys/class/drm/card0");
        for (const auto& [name, parts] : c.connectors) {
            // Splits at the first and the last bar because the binary EDID between them may itself
            // contain that byte. The status and the modes therefore must not contain one.
            size_t first = parts.find('|'), second = parts.rfind('|');
            const std::string dir = "/sys/class/drm/" + name;
            m.files[dir + "/status"] = parts.substr(0, first);
            m.files[dir + "/edid"] = parts.substr(first + 1, second - first - 1);
            m.files[dir + "/modes"] = parts.substr(second + 1);
        }
        if (c.framebuffer)
            m.files["/sys/class/graphics/fb0/virtual_size"] = c.framebuffer;
        RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_resolution()); });
        EXPECT_EQ(out, "{\"resolution\":" + c.doc + "}") << c.what;
    }
}

// Among many connectors, the connected ones are kept in name order, the
// first 8, wherever the directory puts them: here in the middle of a
// thousand others, which precede them both in the order they were made
// and in the reverse. Only the first 256 connector names are examined.
TEST(Resolution, ManyConnectors) {
    auto display = [](const std::string& connector) {
        return "{\"connector\":\"" + connector + "\",\"width\":1280,\"height\":720,\"refresh_hz\":\"unknown\","
               "\"name\":\"unknown\"}";
    };
    std::string first_eight;
    // Names are ordered as text, so "10" comes before "2". Of the ten connected, numbers 8 and 9
    // fall outside the first eight.
    for (const char* n : {"1", "10", "2", "3", "4", "5", "6", "7"})
        first_eight += (first_eight.empty() ? "" : ",") + display(std::string("HDMI-A-") + n);
    // In the first case the connected names on card0 sort ahead of the thousand on card1. In the
    // second, the thousand on card0 sort ahead of the one connected, which lands in place 1001,
    // beyond the 256 examined, so no display is found.
    const struct {
        const char* what;
        const char* others;    // a thousand disconnected ones, "card1-Virtual-0001" on
        std::vector<std::string> connected;
        std::string displays;
    } cases[] = {
        {"ten connected among a thousand", "card1-Virtual-",
         {"card0-HDMI-A-1", "card0-HDMI-A-2", "card0-HDMI-A-3", "card0-HDMI-A-4", "card0-HDMI-A-5",
          "card0-HDMI-A-6", "card0-HDMI-A-7", "card0-HDMI-A-8", "card0-HDMI-A-9", "card0-HDMI-A-10"},
         first_eight},
        {"one connected past the first 256 names", "card0-DP-", {"card1-eDP-1"}, ""},
    };
    for (const auto& c : cases) {
        Machine m;
        m.covers = {"/sys/class"};
        char name[64];
        for (int i = 1; i <= 1000; i++) {
            snprintf(name, sizeof name, "/sys/class/drm/%s%04d", c.others, i);
            // These directories get no status file, so nothing reports them as connected.
            m.dirs.push_back(name);
            if (i == 500)
                for (const auto& connector : c.connected)
                    m.dirs.push_back("/sys/class/drm/" + connector);
        }
        for (const auto& connector : c.connected) {
            m.files["/sys/class/drm/" + connector + "/status"] = "connected\n";
            m.files["/sys/class/drm/" + connector + "/modes"] = "1280x720\n";
        }
        RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_resolution()); });
        // No framebuffer file is written here, so without a display the size stays unknown.
        std::string size = c.displays.empty() ? "\"width\":\"unknown\",\"height\":\"unknown\""
                                              : "\"width\":1280,\"height\":720";
        EXPECT_EQ(out, "{\"resolution\":{" + size + ",\"refresh_hz\":\"unknown\",\"displays\":[" + c.displays + "]}}")
            << c.what;
    }
}

} // namespace
