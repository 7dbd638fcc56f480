/*
 * Walks a JSON text once with a single cursor, builds no tree and stops at the first error. Both
 * entry points run the same recursive parser, in which a step that succeeds leaves the cursor just
 * past what it took. json_error wants the message and its offset, and also refuses text after the
 * value. json_keys hands in two lists and returns the member names gathered on the way, even when
 * the text breaks off later.
 */
#include <fcntl.h>
#include <unistd.h>
#include "json_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Parser {
    // A reference, not a copy: the text has to outlive the parser.
    const std::string& s;
    size_t i = 0;
    std::string error;
    std::vector<std::string>* keys_top = nullptr;
    std::vector<std::string>* keys_under = nullptr;
    std::string under;
    int depth = 0;

    // Returns false so that a caller can fail and leave in one statement. The first message is
    // kept, with the offset where the cursor stood then.
    bool fail(const char* what) {
        if (error.empty())
            error = std::string(what) + " at offset " + std::to_string(i);
        return false;
    }
    void ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
            i++;
    }
    // Takes one character and moves the cursor only when it is valid. Bytes past the end read as
    // 0, which is no continuation byte, so a sequence cut off by the end of the text fails without
    // a length check.
    bool utf8(size_t& at) {
        auto b = [&](size_t k) -> unsigned { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
        unsigned c = b(at);
        auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
        size_t n;
        if (c < 0x80)
            n = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            n = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            // The second byte has a narrower range after two lead bytes: E0 80 to E0 9F would be
            // an overlong form, and ED A0 to ED BF would encode a surrogate.
            unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
            if (b(at + 1) < lo || b(at + 1) > hi)
                return false;
            n = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // F0 needs at least 90, or the form is overlong; F4 allows at most 8F, which ends the
            // range at U+10FFFF.
            unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
            if (b(at + 1) < lo || b(at + 1) > hi)
                return false;
            n = 4;
        } else
            return false;
        for (size_t k = 1; k < n; k++)
            if (!cont(at + k))
                return false;
        at += n;
        return true;
    }
    bool string(std::string* out) {
        if (s[i] != '"')
            return fail("expected string");
        i++;
        while (i < s.size()) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"') {
                i++;
                return true;
            }
            if (c < 0x20)
                return fail("control byte in string");
            if (c == '\\') {
                i++;
                if (i >= s.size())
                    return fail("cut escape");
                char e = s[i];
                if (e == 'u') {
                    for (int k = 1; k <= 4; k++)
                        if (i + k >= s.size() || !isxdigit(static_cast<unsigned char>(s[i + k])))
                            return fail("bad \\u escape");
                    unsigned v = std::stoul(s.substr(i + 1, 4), nullptr, 16);
                    // Skips the u and its four digits, so a following escape would start exactly
                    // at the cursor.
                    i += 5;
                    // A lone surrogate escape is not valid UTF-16 text.
                    if (v >= 0xD800 && v <= 0xDBFF) {
                        if (s.compare(i, 2, "\\u") != 0 || i + 6 > s.size())
                            return fail("lone high surrogate");
                        for (int k = 2; k < 6; k++)
                            if (!isxdigit(static_cast<unsigned char>(s[i + k])))
                                return fail("bad \\u escape");
                        unsigned w = std::stoul(s.substr(i + 2, 4), nullptr, 16);
                        if (w < 0xDC00 || w > 0xDFFF)
                            return fail("bad low surrogate");
                        i += 6;
                    } else if (v >= 0xDC00 && v <= 0xDFFF) {
                        return fail("lone low surrogate");
                    }
                    if (out)
                        *out += "?";
                    continue;
                }
                if (!strchr("\"\\/bfnrt", e))
                    return fail("bad escape");
                if (out)
                    *out += e;
                i++;
                continue;
            }
            size_t start = i;
            if (!utf8(i))
                return fail("invalid UTF-8");
            if (out)
                out->append(s, start, i - start);
        }
        return fail("unterminated string");
    }
    // Also the last resort of value(), so a stray word such as nan is reported as a bad number.
    bool number() {
        size_t start = i;
        if (s[i] == '-')
            i++;
        // A leading zero ends the integer part. Of 01 only the 0 is taken, and the caller then
        // trips over the 1.
        if (i < s.size() && s[i] == '0')
            i++;
        else if (i < s.size() && s[i] >= '1' && s[i] <= '9')
            while (i < s.size() && isdigit(static_cast<unsigned char>(s[i])))
                i++;
        else
            return fail("bad number");
        if (i < s.size() && s[i] == '.') {
            i++;
            if (i >= s.size() || !isdigit(static_cast<unsigned char>(s[i])))
                return fail("bad fraction");
            while (i < s.size() && isdigit(static_cast<unsigned char>(s[i])))
                i++;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            i++;
            if (i < s.size() && (s[i] == '+' || s[i] == '-'))
                i++;
            if (i >= s.size() || !isdigit(static_cast<unsigned char>(s[i])))
                return fail("bad exponent");
            while (i < s.size() && isdigit(static_cast<unsigned char>(s[i])))
                i++;
        }
        return i > start;
    }
    bool value(std::vector<std::string>* keys) {
        ws();
        if (i >= s.size())
            return fail("expected value");
        // Scalars count as a level too: 64 nested arrays pass if the innermost is empty, but a
        // number inside it would be level 65. The limit bounds the recursion, and so the stack.
        if (++depth > 64)
            return fail("too deep");
        bool ok;
        char c = s[i];
        if (c == '{')
            ok = object(keys);
        else if (c == '[')
            ok = array();
        else if (c == '"')
            ok = string(nullptr);
        else if (s.compare(i, 4, "true") == 0 || s.compare(i, 4, "null") == 0)
            i += 4, ok = true;
        else if (s.compare(i, 5, "false") == 0)
            i += 5, ok = true;
        else
            ok = number();
        depth--;
        return ok;
    }
    bool object(std::vector<std::string>* keys) {
        i++;
        ws();
        if (i < s.size() && s[i] == '}') {
            i++;
            return true;
        }
        // After a comma the loop demands another key, so a trailing comma fails at the closing
        // brace. Duplicate names are accepted and listed twice.
        for (;;) {
            ws();
            if (i >= s.size())
                return fail("cut object");
            std::string key;
            if (!string(&key))
                return false;
            if (keys)
                keys->push_back(key);
            ws();
            if (i >= s.size() || s[i] != ':')
                return fail("expected ':'");
            i++;
            // Only a member of the top object can match, because deeper objects get another list
            // or null. For {"uptime":{"formatted":"x"}} and under set to uptime, the top list gets
            // uptime and the inner one formatted.
            std::vector<std::string>* inner = keys == keys_top && key == under ? keys_under : nullptr;
            if (!value(inner))
                return false;
            ws();
            if (i < s.size() && s[i] == ',') {
                i++;
                continue;
            }
            if (i < s.size() && s[i] == '}') {
                i++;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }
    bool array() {
        i++;
        ws();
        if (i < s.size() && s[i] == ']') {
            i++;
            return true;
        }
        for (;;) {
            // Null keeps the names of objects inside arrays out of both lists.
            if (!value(nullptr))
                return false;
            ws();
            if (i < s.size() && s[i] == ',') {
                i++;
                continue;
            }
            if (i < s.size() && s[i] == ']') {
                i++;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }
};

} // namespace

void record_document(const std::string& text) {
    const char* log = getenv("TERALUNE_DOCUMENT_LOG");
    // One document is one line, so text with a line break is passed over, as is anything that does
    // not start like an object with a member, {} included.
    if (!log || text.compare(0, 2, "{\"") != 0 || text.find('\n') != std::string::npos)
        return;
    // One write with O_APPEND: the processes of a parallel run that log at
    // once never interleave their lines, however long.
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // The line break joins the text before the write; a second write could let another process
        // in between.
        std::string line = text + "\n";
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            fprintf(stderr, "the document log lost a line\n");
        close(fd);
    }
}

std::string json_error(const std::string& text) {
    // Logged before the parse, so a document that fails the check is in the log as well.
    record_document(text);
    Parser p{text};
    if (!p.value(nullptr))
        return p.error;
    p.ws();
    if (p.i != text.size())
        return "text after the value at offset " + std::to_string(p.i);
    return "";
}

std::vector<std::string> json_keys(const std::string& text, const std::string& under) {
    std::vector<std::string> top, inner;
    Parser p{text};
    p.keys_top = &top;
    p.keys_under = &inner;
    p.under = under;
    // The result is ignored on purpose of the return type: a name that is absent, or whose value
    // is no object, simply gives an empty list.
    p.value(&top);
    return under.empty() ? top : inner;
}
