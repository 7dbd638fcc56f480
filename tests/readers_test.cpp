/*
 * Runs the text, file, line and directory readers on small inputs and checks both the return value
 * and what is left in the caller's buffer. Inputs are mostly files made by temp_file, which each
 * test removes itself, plus real /proc entries and directories. Two helpers turn the C interfaces
 * into values a test can compare: read_in_pieces collects what a callback receives, and pieces
 * drains a line iterator. Buffers are often preset to a marker word, which shows whether a failed
 * read wrote to them. The last test runs dmi against a Machine with its own /sys files.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "readers.h"
#include "records.h"
#include "sources.h"
#include "machine.h"

namespace {

// mkstemp replaces the X's in path and creates the file, so each call gives a new name that the
// caller must unlink. The checks are EXPECT because ASSERT returns without a value and cannot be
// used in a function that returns a string. Writing by size keeps NUL bytes in the text.
std::string temp_file(const std::string& text) {
    char path[] = "/tmp/teralune-read-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return path;
}

TEST(ParseKv, FindsTheKeyAndDropsQuotes) {
    // The key must begin a line and be followed at once by an equals sign, and the first match
    // wins. A quote is dropped at either end even without its partner, while a carriage return and
    // a backslash before an inner quote stay in the value.
    const struct {
        const char* text;
        const char* key;
        int found;
        const char* value;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\n", "NAME", 1, "Debian GNU/Linux"},
        {"ID=debian\n", "ID", 1, "debian"},
        {"ID='arch'\n", "ID", 1, "arch"},
        {"ID=odd\"\n", "ID", 1, "odd"},
        {"ID=\n", "ID", 1, ""},
        {"ID=\"\n", "ID", 1, ""},
        {"ID_LIKE=debian\n", "ID", 0, "untouched"},
        {"ID_LIKE=x\nID=y", "ID", 1, "y"},
        {"A=1\nB=2\n", "ID", 0, "untouched"},
        {" ID=x\n#ID=y\nID =z\n", "ID", 0, "untouched"},
        {"ID=first\nID=second\n", "ID", 1, "first"},
        {"ID=cr\r\n", "ID", 1, "cr\r"},
        {"ID=a\\\"b\n", "ID", 1, "a\\\"b"},
        {"ID", "ID", 0, "untouched"},
        {"", "ID", 0, "untouched"},
    };
    for (const auto& c : cases) {
        // The preset text tells a missing key, which leaves the field alone, from a key with an
        // empty value, which clears it.
        char field[64] = "untouched";
        EXPECT_EQ(tl_parse_kv(c.text, c.key, field, sizeof field), c.found) << c.text;
        EXPECT_STREQ(field, c.value) << c.text;
    }
}

TEST(ParseKv, CutsToTheFieldAndReadsLongLinesWhole) {
    std::string value(100, 'v');
    char field[64];
    ASSERT_EQ(tl_parse_kv(("ID=" + value + "\n").c_str(), "ID", field, sizeof field), 1);
    // A field of 64 bytes keeps 63 characters and the terminator, and the cut still counts as
    // found.
    EXPECT_EQ(std::string(field), value.substr(0, 63));
    // A line far longer than any buffer: a key inside it is not a line start.
    std::string text = "X=" + std::string(5000, 'a') + "\nID=x" + std::string(3000, 'b') + "ID=no\nID=yes\n";
    // Eight bytes hold seven characters, so the value of the second line is cut to one x and six
    // b's. Neither the ID=no inside that line nor the later ID=yes may replace it.
    char small[8] = "";
    ASSERT_EQ(tl_parse_kv(text.c_str(), "ID", small, sizeof small), 1);
    EXPECT_STREQ(small, "xbbbbbb");
}

TEST(KvFromFile, ReadsTheFileAndReportsMissing) {
    std::string path = temp_file("A=1\nVERSION=\"12 (bookworm)\"");
    char field[64] = "untouched";
    EXPECT_EQ(kv_from_file(path.c_str(), "VERSION", field, sizeof field), 1);
    EXPECT_STREQ(field, "12 (bookworm)");
    unlink(path.c_str());
    strcpy(field, "untouched");
    EXPECT_EQ(kv_from_file(path.c_str(), "VERSION", field, sizeof field), 0);
    EXPECT_STREQ(field, "untouched");
}

TEST(Trim, EndsAndStart) {
    // Leading blanks are spaces and tabs only, so a line feed at the start stays. At the end
    // carriage returns and line feeds go too, but form feeds and vertical tabs stay. The two bytes
    // of the UTF-8 letter must not be taken for blanks.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  \tword \r\n", "word"}, {"  \n \n", ""}, {"word\f", "word\f"},
        {"\nword", "\nword"},      {"\t a b \t", "a b"}, {"", ""},
        {"x\v ", "x\v"},           {"\xc3\xa9 ", "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        // tl_trim edits its argument in place, so the literal is first copied to writable memory.
        char buf[32];
        strcpy(buf, c.in);
        tl_trim(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    tl_trim(nullptr);
}

TEST(Ensure, OnlyEmptyFields) {
    // Four bytes leave room for three characters of the filler and its terminator. A single space
    // counts as content and is not replaced.
    char small[4] = "";
    tl_ensure(small, sizeof small);
    EXPECT_STREQ(small, "unk");
    char space[8] = " ";
    tl_ensure(space, sizeof space);
    EXPECT_STREQ(space, " ");
    tl_ensure(nullptr, 8);
}

TEST(Numbers, ParseLikeTheCLibrary) {
    // Null gives -1, while text without digits gives 0, so a caller cannot tell "abc" from a real
    // zero. Trailing characters are ignored and a number too large for the type stops at its
    // maximum.
    EXPECT_EQ(tl_parse_ll(nullptr), -1);
    EXPECT_EQ(tl_parse_ll("  42\n"), 42);
    EXPECT_EQ(tl_parse_ll("-7x"), -7);
    EXPECT_EQ(tl_parse_ll("abc"), 0);
    EXPECT_EQ(tl_parse_ll("99999999999999999999"), INT64_MAX);
    EXPECT_EQ(tl_parse_dbl(nullptr), -1.0);
    // Exact comparison works here because 2.5 and -1.0 have exact binary forms.
    EXPECT_EQ(tl_parse_dbl("2.5"), 2.5);
}

TEST(Environment, EmptyIsUnset) {
    setenv("TERALUNE_TEST_VAR", "", 1);
    EXPECT_STREQ(tl_env_or("TERALUNE_TEST_VAR", "fallback"), "fallback");
    setenv("TERALUNE_TEST_VAR", "v", 1);
    EXPECT_STREQ(tl_env_or("TERALUNE_TEST_VAR", "fallback"), "v");
    unsetenv("TERALUNE_TEST_VAR");
    EXPECT_EQ(tl_env_or("TERALUNE_TEST_VAR", nullptr), nullptr);
}

TEST(Strdup, CopiesAndTreatsNullAsEmpty) {
    char* a = tl_strdup("abc");
    // Null yields an allocated empty string, so the caller frees both results in the same way.
    char* b = tl_strdup(nullptr);
    EXPECT_STREQ(a, "abc");
    EXPECT_STREQ(b, "");
    free(a);
    free(b);
}

TEST(ReadFile, WholeFilesOfEveryKind) {
    std::string big(100000, 'q');
    std::string path = temp_file(big);
    size_t len = 0;
    char* text = tl_read_file(path.c_str(), &len);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(len, big.size());
    // Building a string from the bare pointer depends on the terminator, so this also checks that
    // one follows the 100000 bytes.
    EXPECT_EQ(std::string(text), big);
    free(text);
    unlink(path.c_str());

    std::string empty = temp_file("");
    text = tl_read_file(empty.c_str(), &len);
    // An empty file gives an empty string; null is kept for files that cannot be read.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(text, "");
    free(text);

    // /proc files report no size and are read in chunks to their end.
    text = tl_read_file("/proc/self/status", &len);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(strlen(text), len);
    EXPECT_NE(strstr(text, "\nPid:"), nullptr);
    free(text);

    EXPECT_EQ(tl_read_file("/nonexistent/file", &len), nullptr);
    // Linux lets a directory be opened for reading and fails only at the read, so this reaches a
    // later failure than the missing file does.
    EXPECT_EQ(tl_read_file("/tmp", &len), nullptr);

    char field[16] = "untouched";
    EXPECT_EQ(tl_read_file_str(empty.c_str(), field, sizeof field), 1);
    EXPECT_STREQ(field, "");
    unlink(empty.c_str());
    strcpy(field, "untouched");
    EXPECT_EQ(tl_read_file_str(empty.c_str(), field, sizeof field), 0);
    EXPECT_STREQ(field, "untouched");
    EXPECT_EQ(tl_read_file_str("/tmp", field, sizeof field), 0);
    EXPECT_STREQ(field, "untouched");

    // The length is given because a string built from the literal alone would end at the NUL. All
    // six bytes reach the file, yet the field reads as "ab".
    std::string nul = temp_file(std::string("ab\0cd\n", 6));
    EXPECT_EQ(tl_read_file_str(nul.c_str(), field, sizeof field), 1);
    EXPECT_STREQ(field, "ab");
    std::string longer = temp_file(std::string(40, 'L'));
    EXPECT_EQ(tl_read_file_str(longer.c_str(), field, sizeof field), 1);
    EXPECT_EQ(std::string(field), std::string(15, 'L'));
    char wide[2000];
    std::string wide_text(3000, 'W');
    std::string wide_path = temp_file(wide_text);
    EXPECT_EQ(tl_read_file_str(wide_path.c_str(), wide, sizeof wide), 1);
    // 3000 bytes into a buffer of 2000 leave 1999 characters and the terminator.
    EXPECT_EQ(std::string(wide), wide_text.substr(0, 1999));
    unlink(nul.c_str());
    unlink(longer.c_str());
    unlink(wide_path.c_str());
    EXPECT_EQ(tl_file_exists("/proc/self"), 1);
    EXPECT_EQ(tl_file_exists("/nonexistent"), 0);
}

// The lambda captures nothing, so it converts to a plain function pointer and reaches the output
// string through the context argument. A bar after each piece records where it ended, which works
// only for text that holds no bars itself.
std::string read_in_pieces(const char* path, size_t capacity, size_t limit, int* is_whole) {
    std::string out;
    std::vector<char> buf(capacity);
    *is_whole = tl_read_pieces(path, buf.data(), capacity, limit, [](void* context, const char* piece, size_t len) {
        static_cast<std::string*>(context)->append(piece, len);
        static_cast<std::string*>(context)->push_back('|');
    }, &out);
    return out;
}

// A file is read whole, in pieces of at most the buffer's size, or said to
// be longer than the limit: by its size, or (a file that reports none, as
// /proc's do) by a byte read past it.
TEST(ReadFile, PiecesOfTheWholeFileOrNone) {
    std::string text;
    for (int i = 0; i < 100; i++)
        text += "line " + std::to_string(i) + "\n";
    std::string path = temp_file(text);
    // The text is 790 bytes long: ten lines of 7 and ninety of 8. The capacities include the exact
    // size and one more, where the last piece just fills the buffer or leaves one byte free. A
    // limit of 789 must give 0, and 790 or 791 must give 1.
    for (size_t capacity : {size_t{1}, size_t{7}, size_t{100}, text.size(), text.size() + 1, size_t{65536}})
        for (size_t limit : {text.size() - 1, text.size(), text.size() + 1}) {
            // Starting at -1, a value that matches neither outcome, shows that the result was
            // really set.
            int is_whole = -1;
            std::string pieces = read_in_pieces(path.c_str(), capacity, limit, &is_whole);
            EXPECT_EQ(is_whole, limit >= text.size()) << capacity << " " << limit;
            std::string joined;
            size_t longest = 0;
            // Each bar closes the piece that starts at at, so bar - at is its length.
            for (size_t at = 0, bar; (bar = pieces.find('|', at)) != std::string::npos; at = bar + 1) {
                joined += pieces.substr(at, bar - at);
                longest = std::max(longest, bar - at);
            }
            // Over the limit, pieces may already have been handed out before the excess is
            // noticed, so their content is checked only for a whole file. The bound on piece
            // length holds either way.
            if (is_whole)
                EXPECT_EQ(joined, text) << capacity << " " << limit;
            EXPECT_LE(longest, capacity);
        }
    unlink(path.c_str());
    int is_whole = -1;
    EXPECT_NE(read_in_pieces("/proc/self/status", 64, 1 << 20, &is_whole).find("\nPid:"), std::string::npos);
    EXPECT_EQ(is_whole, 1);
    read_in_pieces("/proc/self/status", 64, 100, &is_whole);
    EXPECT_EQ(is_whole, 0);
    for (const char* other : {"/nonexistent/file", "/tmp"}) {
        // A source that cannot be read must hand over no piece at all, not even an empty one,
        // which would show as a bar.
        EXPECT_EQ(read_in_pieces(other, 64, 1 << 20, &is_whole), "") << other;
        EXPECT_EQ(is_whole, 0) << other;
    }
}

// Holds its own copy of the text, so earlier entries do not depend on the reader's buffer as it
// moves on. is_continued means the piece does not start its line, and is_complete means the line
// ends with it. The defaulted comparison lets whole vectors be compared.
struct Piece {
    std::string text;
    bool is_continued, is_complete;
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> pieces(const std::string& text, size_t capacity) {
    std::vector<char> buf(capacity);
    tl_lines r;
    tl_lines_from_text(&r, text.c_str(), buf.data(), capacity);
    std::vector<Piece> out;
    tl_line line;
    while (tl_lines_next(&r, &line)) {
        EXPECT_EQ(strlen(line.text), line.len);
        out.push_back({line.text, line.is_continued, line.is_complete});
    }
    return out;
}

TEST(LineReader, HandsOutLinesAndMarksThePiecesOfLongOnes) {
    using P = std::vector<Piece>;
    EXPECT_EQ(pieces("a\nbb\n\nccc", 8), (P{{"a", 0, 1}, {"bb", 0, 1}, {"", 0, 1}, {"ccc", 0, 1}}));
    EXPECT_EQ(pieces("", 8), P{});
    EXPECT_EQ(pieces("\n", 8), (P{{"", 0, 1}}));
    // Six bytes hold five characters and a terminator, so the 13 characters split into 5, 5 and 3.
    // Only the first piece is not continued and only the last is complete.
    EXPECT_EQ(pieces("0123456789abc\nz\n", 6),
              (P{{"01234", 0, 0}, {"56789", 1, 0}, {"abc", 1, 1}, {"z", 0, 1}}));
    // A line exactly as long as the buffer holds ends with an empty piece.
    EXPECT_EQ(pieces("01234\nz", 6), (P{{"01234", 0, 0}, {"", 1, 1}, {"z", 0, 1}}));
    // The end of the text completes a line just as a line feed does.
    EXPECT_EQ(pieces("0123456", 6), (P{{"01234", 0, 0}, {"56", 1, 1}}));
}

TEST(LineReader, HeadsSkipTheRestOfALongLine) {
    std::string text = "Package: a\nDescription: " + std::string(2000, 'x') + "\nPackage: b\n" +
                       std::string(600, 'y') + "Package: c\n";
    // The line of y's carries its "Package: c" past the first 511 characters, so it lies outside
    // the head and must not appear as a line of its own. Every head has at least the ten
    // characters copied below.
    char buf[512];
    tl_lines r;
    tl_lines_from_text(&r, text.c_str(), buf, sizeof buf);
    std::vector<std::string> heads;
    tl_line line;
    while (tl_lines_next_head(&r, &line))
        heads.push_back(std::string(line.text, 10));
    EXPECT_EQ(heads, (std::vector<std::string>{"Package: a", "Descriptio", "Package: b", "yyyyyyyyyy"}));
}

TEST(LineReader, ReadsFilesThroughASmallBuffer) {
    std::string text;
    for (int i = 0; i < 2000; i++)
        text += "line " + std::to_string(i) + "\n";
    std::string path = temp_file(text);
    // The file is far larger than 64 bytes, so lines straddle refills of the buffer, yet the
    // longest has nine characters and none may come out in pieces.
    char buf[64];
    tl_lines r;
    ASSERT_TRUE(tl_lines_open(&r, path.c_str(), buf, sizeof buf));
    int n = 0;
    tl_line line;
    while (tl_lines_next(&r, &line)) {
        EXPECT_EQ(std::string(line.text), "line " + std::to_string(n));
        n++;
    }
    tl_lines_close(&r);
    EXPECT_EQ(n, 2000);
    unlink(path.c_str());
    EXPECT_FALSE(tl_lines_open(&r, path.c_str(), buf, sizeof buf));
}

// The small readers the probes share: a first line, a bounded head, the
// rest of a labelled line, a directory's names.
TEST(Readers, FirstLineHeadLabelAndDirectory) {
    // The label must stand at the start of a line and match through its colon. The first match
    // wins, and the tab after the label stays in the result.
    const struct {
        const char* text;
        const char* first_line;
        const char* after_label; // after "TracerPid:"; null: no such line
    } cases[] = {
        {"one\ntwo\n", "one", nullptr},
        {"no line feed", "no line feed", nullptr},
        {"", "", nullptr},
        {"Name:\tx\nTracerPid:\t42\nTracerPid:\t7\n", "Name:\tx", "\t42"},
        {"TracerPidX: 1\n TracerPid: 2\n", "TracerPidX: 1", nullptr},
    };
    for (const auto& c : cases) {
        std::string path = temp_file(c.text);
        // An empty file is still a successful read, so the old word must be replaced by an empty
        // string.
        char field[64] = "stale";
        EXPECT_EQ(tl_read_first_line(path.c_str(), field, sizeof field), 1) << c.text;
        EXPECT_STREQ(field, c.first_line);
        char rest[64] = "";
        EXPECT_EQ(tl_read_label(path.c_str(), "TracerPid:", rest, sizeof rest), c.after_label != nullptr) << c.text;
        if (c.after_label)
            EXPECT_STREQ(rest, c.after_label);
        unlink(path.c_str());
    }
    char field[8] = "stale";
    // An attribute whose path is too long to make is not read, though the
    // path cut short would name a file.
    char deep[] = "/tmp/teralune-deep-XXXXXX";
    ASSERT_NE(mkdtemp(deep), nullptr);
    std::string deep_dir = deep;
    std::vector<std::string> levels;
    // Each level adds a slash and 99 letters, since Linux file systems usually limit one name to
    // 255 bytes. From 25 characters the path grows to 425, and the last level of 81 letters brings
    // it to exactly 507.
    while (deep_dir.size() + 100 < 507) {
        deep_dir += "/" + std::string(99, 'd');
        levels.push_back(deep_dir);
        ASSERT_EQ(mkdir(deep_dir.c_str(), 0700), 0);
    }
    deep_dir += "/" + std::string(507 - deep_dir.size() - 1, 'e');
    levels.push_back(deep_dir);
    ASSERT_EQ(mkdir(deep_dir.c_str(), 0700), 0);
    std::ofstream(deep_dir + "/abc") << "wrong";
    EXPECT_EQ(tl_read_attribute(deep_dir.c_str(), "ab", field, sizeof field), 0) << "no such file";
    // With "/abc" the path has 511 characters, which still fit in 512 bytes with the terminator.
    // With "/abcdef" it has 514, and cut to 511 it would name this same file and return its
    // content.
    EXPECT_EQ(tl_read_attribute(deep_dir.c_str(), "abc", field, sizeof field), 1);
    EXPECT_STREQ(field, "wrong");
    EXPECT_EQ(tl_read_attribute(deep_dir.c_str(), "abcdef", field, sizeof field), 0) << "a path of 514 bytes";
    unlink((deep_dir + "/abc").c_str());
    // rmdir removes only empty directories, so the deepest level goes first.
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
        rmdir(level->c_str());
    rmdir(deep);
    EXPECT_EQ(tl_read_first_line("/nonexistent/teralune", field, sizeof field), 0);
    // A failed read clears the field here, unlike kv_from_file and tl_read_file_str, which leave
    // it as it was.
    EXPECT_STREQ(field, "");
    EXPECT_EQ(tl_read_first_line("/proc", field, sizeof field), 0) << "a directory is no file";

    // The head of a long file, and the whole of a short one.
    std::string path = temp_file(std::string(300, 'e'));
    unsigned char head[128];
    // The result is the number of bytes read. A full buffer leaves no room for a terminator, so
    // the head must be used with that count and not as a string.
    EXPECT_EQ(tl_read_head(path.c_str(), head, sizeof head), sizeof head);
    unlink(path.c_str());
    path = temp_file("short");
    EXPECT_EQ(tl_read_head(path.c_str(), head, sizeof head), 5u);
    unlink(path.c_str());
    EXPECT_EQ(tl_read_head("/nonexistent/teralune", head, sizeof head), 0u);

    // Every name of a directory, until the callback stops the scan.
    char dir[] = "/tmp/teralune-scan-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (const char* name : {"a", "b", "c"})
        std::ofstream(std::string(dir) + "/" + name) << "x";
    std::vector<std::string> names;
    auto keep = [](void* context, const char* name) {
        static_cast<std::vector<std::string>*>(context)->push_back(name);
        return true;
    };
    EXPECT_TRUE(tl_scan_dir(dir, keep, &names));
    // Directory entries come in no fixed order. The dot entries are passed on too, so a callback
    // that wants only real entries must skip them.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a", "b", "c"}));
    int seen = 0;
    // The first name makes the count 1 and the scan goes on; the second makes it 2 and the
    // callback returns false. Stopping early still counts as success, and false is left for a
    // directory that cannot be opened.
    EXPECT_TRUE(tl_scan_dir(dir, [](void* context, const char*) { return ++*static_cast<int*>(context) < 2; }, &seen));
    EXPECT_EQ(seen, 2) << "the scan stops where the callback says";
    for (const char* name : {"a", "b", "c"})
        unlink((std::string(dir) + "/" + name).c_str());
    rmdir(dir);
    EXPECT_FALSE(tl_scan_dir(dir, keep, &names));
}

TEST(Dmi, FirstLocationThenVirtual) {
    Machine m;
    m.covers = {"/sys/class", "/sys/devices/virtual"};
    m.files["/sys/class/dmi/id/sys_vendor"] = "  Maker Inc. \n";
    m.files["/sys/class/dmi/id/product_name"] = "";
    m.files["/sys/devices/virtual/dmi/id/product_name"] = "never read\n";
    m.files["/sys/devices/virtual/dmi/id/board_name"] = "Board\n";
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        std::string r;
        // sys_vendor comes from the first location, trimmed. product_name exists there but is
        // empty, which ends the search, so the virtual copy is not used. board_name is found only
        // in the virtual directory, and bios_date in neither, so its field keeps the preset word.
        for (const char* attr : {"sys_vendor", "product_name", "board_name", "bios_date"}) {
            char field[64] = "untouched";
            dmi(attr, field, sizeof field);
            r += std::string(field) + "|";
        }
        return r;
    });
    EXPECT_EQ(out, "Maker Inc.||Board|untouched|");
}

} // namespace
