/*
 * Exercises the JSON text writer through its C calls: string escaping, key and value helpers,
 * number formatting, and the growing block that holds the text. A test appends to a fresh buffer
 * and compares the result byte for byte; the string and large-number tests also expect
 * json_error() to return an empty message. The locale test does its work in a child process,
 * because a locale belongs to the whole process. The last tests look at length and capacity
 * directly, so they depend on the writer's starting size and growth rule.
 */
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "json.h"
#include "readers.h"
#include "records.h"
#include "json_check.h"
#include "machine.h"

namespace {

// Ties one tl_json to a scope: initialised on entry, freed on exit, also when a failed ASSERT
// leaves the test early.
struct Builder {
    tl_json j{};
    Builder() { tl_json_init(&j); }
    ~Builder() { tl_json_free(&j); }
    // Reads data and len directly rather than through tl_json_get(), so a writer without a block
    // gives an empty string instead of a null pointer.
    std::string text() const { return j.data ? std::string(j.data, j.len) : std::string(); }
};

std::string str(const char* s) {
    Builder b;
    tl_json_str(&b.j, s);
    return b.text();
}

std::string dbl(double x) {
    Builder b;
    tl_json_dbl(&b.j, x);
    return b.text();
}

TEST(JsonString, EscapesByTheTable) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"plain / text", "\"plain / text\""},
        {"\"q\" \\", "\"\\\"q\\\" \\\\\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {"\x01\x1b\x1f\x0b", "\"\\u0001\\u001b\\u001f\\u000b\""},
        {"del\x7f", "\"del\x7f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str(c.in.c_str()), c.out) << c.in;
        EXPECT_EQ(json_error(str(c.in.c_str())), "");
    }
    // A null pointer is written like empty text, as two quotes, so the output stays a valid JSON
    // value.
    EXPECT_EQ(str(nullptr), "\"\"");
}

TEST(JsonString, ReplacesEachByteOutsideValidUtf8) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a\x80z", "a\\ufffdz"},                        // stray continuation
        {"\xc0\xaf", "\\ufffd\\ufffd"},                 // overlong '/'
        {"\xe0\x80\xaf", "\\ufffd\\ufffd\\ufffd"},       // overlong three-byte
        {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},       // surrogate U+D800
        {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"}, // above U+10FFFF
        {"\xe2\x82", "\\ufffd\\ufffd"},                 // cut at the end
        {"\xe2\x82z", "\\ufffd\\ufffdz"},               // cut by an ASCII byte
        {"\xf8\xff", "\\ufffd\\ufffd"},
        {"\xc3\xa9\xa9", "\xc3\xa9\\ufffd"},            // valid, then stray
    };
    for (const auto& c : cases) {
        // The table leaves out the enclosing quotes, so they are added here.
        EXPECT_EQ(str(c.in.c_str()), "\"" + c.out + "\"");
        EXPECT_EQ(json_error(str(c.in.c_str())), "");
    }
}

TEST(JsonValues, UnknownSubstitution) {
    Builder b;
    // As a value, empty or null text turns into "unknown", while a single space counts as real
    // text and is kept.
    tl_json_kvs(&b.j, "a", "");
    tl_json_comma(&b.j);
    tl_json_kvs(&b.j, "b", nullptr);
    tl_json_comma(&b.j);
    tl_json_kvs(&b.j, "c", " ");
    tl_json_comma(&b.j);
    // tl_json_kvns() writes a negative number as "unknown" and keeps zero; tl_json_kvn() below
    // writes -1 as it is.
    tl_json_kvns(&b.j, "d", -1);
    tl_json_comma(&b.j);
    tl_json_kvns(&b.j, "e", -5);
    tl_json_comma(&b.j);
    tl_json_kvns(&b.j, "f", 0);
    tl_json_comma(&b.j);
    tl_json_kvn(&b.j, "g", -1);
    tl_json_comma(&b.j);
    // Both ends of the 64-bit range must come out in full, including the minimum, whose magnitude
    // has no positive int64_t.
    tl_json_kv2(&b.j, "h", INT64_MIN, "i", INT64_MAX);
    tl_json_comma(&b.j);
    tl_json_istr(&b.j, "");
    EXPECT_EQ(b.text(), "\"a\":\"unknown\",\"b\":\"unknown\",\"c\":\" \",\"d\":\"unknown\",\"e\":\"unknown\","
                        "\"f\":0,\"g\":-1,\"h\":-9223372036854775808,\"i\":9223372036854775807,\"unknown\"");
}

TEST(JsonValues, ContainersAndRaw) {
    Builder b;
    tl_json_raw(&b.j, "{");
    tl_json_obj_open(&b.j, "o");
    tl_json_arr_open(&b.j, "a");
    tl_json_num(&b.j, 1);
    // The caller places the separators: a comma goes between 1 and 2, and none is wanted after an
    // opening bracket or before a closing one.
    tl_json_comma_arr(&b.j);
    tl_json_num(&b.j, 2);
    tl_json_arr_close(&b.j);
    tl_json_obj_close(&b.j);
    tl_json_raw(&b.j, "}");
    EXPECT_EQ(b.text(), "{\"o\":{\"a\":[1,2]}}");
}

TEST(JsonDouble, OneDecimalOrWholeWithPointZero) {
    // Negative zero loses its sign, but -0.04 keeps it after rounding, giving -0.0. The double
    // nearest 0.05 lies slightly above it and so rounds up to 0.1. The literal 9007199254740993.0
    // is 2^53 + 1, which a double cannot hold; it is already 9007199254740992 before the writer
    // sees it.
    const struct {
        double x;
        const char* out;
    } cases[] = {
        {42.0, "42.0"}, {-1.0, "-1.0"}, {-0.0, "0.0"},    {0.04, "0.0"},     {-0.04, "-0.0"},
        {12.345, "12.3"}, {2.96, "3.0"}, {100.0, "100.0"}, {0.05, "0.1"},     {850.5, "850.5"},
        {9007199254740993.0, "9007199254740992.0"},         {1e20, "100000000000000000000.0"},
        {-9223372036854775808.0, "-9223372036854775808.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dbl(c.x), c.out) << c.x;
}

// JSON has no number for NaN or infinity, so they become the string "unknown", whatever their
// sign.
TEST(JsonDouble, NonFiniteIsUnknown) {
    EXPECT_EQ(dbl(NAN), "\"unknown\"");
    EXPECT_EQ(dbl(-NAN), "\"unknown\"");
    EXPECT_EQ(dbl(INFINITY), "\"unknown\"");
    EXPECT_EQ(dbl(-INFINITY), "\"unknown\"");
}

// Beyond 63 digits the text used to be cut (1e100 read as about 1e62): every
// magnitude is written in all its digits and reads back as itself.
TEST(JsonDouble, HugeMagnitudesAreWrittenExactly) {
    for (double x : {9.999999999999999e62, 1e63, 1e100, -1e100, 1e300, 1.7976931348623157e308,
                     9223372036854775808.0}) {
        std::string text = dbl(x);
        EXPECT_EQ(json_error(text), "") << x;
        EXPECT_EQ(text.find('e'), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 2), ".0") << text;
        // strtod() expects the decimal point of the current locale, so this comparison needs the
        // test process to keep a locale that uses a dot.
        EXPECT_EQ(strtod(text.c_str(), nullptr), x) << text;
    }
    // 1e63 has 64 digits before the point, and ".0" adds two characters.
    EXPECT_EQ(dbl(1e63).size(), 64u + 2);
}

// Makes a locale whose decimal point is a comma, without touching the
// machine's locale files; empty when this machine has no locale sources.
std::string make_comma_locale() {
    // mkdtemp() writes the chosen name over the X characters, so this must be a writable array.
    char dir_template[] = "/tmp/teralune-locale-XXXXXX";
    if (!mkdtemp(dir_template))
        return "";
    std::string dir = dir_template;
    std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0)
        return "";
    return dir;
}

TEST(JsonDouble, IgnoresTheHostLocale) {
    std::string dir = make_comma_locale();
    if (dir.empty())
        GTEST_SKIP() << "no locale sources to build a comma-decimal locale";
    // setenv() and setlocale() act on the whole process; in a child they cannot change how later
    // tests read or print numbers.
    std::string out = run_in_child([&] {
        setenv("LOCPATH", dir.c_str(), 1);
        if (!setlocale(LC_ALL, "de_DE.UTF-8"))
            return std::string("no locale");
        char probe[16];
        // Shows that the comma locale is really in force: printf gives 12,2 here, so the dots in
        // the rest of the output come from the writer itself.
        snprintf(probe, sizeof probe, "%.1f", 12.25);
        Builder b;
        tl_json_dbl(&b.j, 12.34);
        tl_json_comma(&b.j);
        tl_json_dbl(&b.j, -0.04);
        tl_json_comma(&b.j);
        tl_json_num(&b.j, 1234567);
        return std::string(probe) + " " + b.text();
    });
    std::string rm = "rm -rf " + dir;
    EXPECT_EQ(system(rm.c_str()), 0);
    EXPECT_EQ(out, "12,2 12.3,-0.0,1234567");
}

TEST(JsonBlock, DoublesWhenFullAndStaysOneString) {
    Builder b;
    // The block keeps two bytes beyond the text. 65534 + 2 just fits in 65536; one more character
    // needs 65537 and doubles the capacity to 131072.
    ASSERT_EQ(b.j.capacity, 65536u);
    std::string filler(65534, 'x');
    tl_json_raw(&b.j, filler.c_str());
    EXPECT_EQ(b.j.len, 65534u);
    EXPECT_EQ(b.j.capacity, 65536u);
    tl_json_raw(&b.j, "y");
    EXPECT_EQ(b.j.capacity, 131072u);
    EXPECT_EQ(b.j.len, 65535u);
    // Handed out, the text is one NUL-terminated string.
    EXPECT_EQ(strlen(tl_json_get(&b.j)), 65535u);
    EXPECT_EQ(b.text(), filler + "y");

    // A long append that crosses several doublings in one go.
    std::string big(300000, 'z');
    tl_json_str(&b.j, big.c_str());
    // The string adds 300000 characters and two quotes, for a length of 365537. Doubling from
    // 131072 passes 262144, still too small, and stops at 524288.
    EXPECT_EQ(b.j.capacity, 524288u);
    EXPECT_EQ(b.j.len, 65535u + 300002u);
    EXPECT_LE(b.j.len + 2, b.j.capacity);
}

// The text after middle moves before the text from `from` to middle, as
// std::rotate moves it: the short part set aside on either side, and two
// long parts reversed.
TEST(JsonBlock, RotateMovesTheTailBeforeTheHead) {
    struct Case {
        size_t prefix, head, tail;
    } cases[] = {{0, 0, 0},    {0, 5, 0},       {0, 0, 5},       {3, 40, 7},       {1, 3000, 300},
                 {2, 300, 3000}, {0, 1024, 5000}, {0, 5000, 1024}, {4, 3000, 2500}, {0, 70000, 70000}};
    for (const Case& c : cases) {
        std::string text;
        // The letters repeat every 23 places and shift by one where the head starts and again
        // where the tail starts, so a misplaced piece shows up. The highest letter is 'a' + 22 +
        // 2, which is y.
        for (size_t i = 0; i < c.prefix + c.head + c.tail; i++)
            text += static_cast<char>('a' + i % 23 + (i >= c.prefix) + (i >= c.prefix + c.head));
        Builder b;
        tl_json_raw_n(&b.j, text.data(), text.size());
        // Both arguments are offsets from the start of the text. With 3, 40 and 7 the call gets 3
        // and 43: the last 7 bytes move ahead of the 40, and the first 3 stay.
        tl_json_rotate(&b.j, c.prefix, c.prefix + c.head);
        std::string wanted = text;
        std::rotate(wanted.begin() + static_cast<long>(c.prefix), wanted.begin() + static_cast<long>(c.prefix + c.head),
                    wanted.end());
        EXPECT_EQ(b.text(), wanted) << c.prefix << " " << c.head << " " << c.tail;
    }
}

TEST(JsonBlock, GetIsNullWithoutText) {
    // A zeroed writer that was never initialised has no block: appends to it are dropped and
    // reading it still gives null.
    tl_json none{};
    EXPECT_EQ(tl_json_get(&none), nullptr);
    tl_json_raw(&none, "ignored");
    EXPECT_EQ(tl_json_get(&none), nullptr);
    Builder b;
    // An initialised writer without text gives null too, before and after a reset, so null means
    // "nothing written" as well as "no block".
    EXPECT_EQ(tl_json_get(&b.j), nullptr);
    tl_json_reset(&b.j);
    EXPECT_EQ(tl_json_get(&b.j), nullptr);
    tl_json_raw(&b.j, "x");
    EXPECT_STREQ(tl_json_get(&b.j), "x");
}

} // namespace
