#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <valgrind/valgrind.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build.h"
#include "readers.h"
#include "records.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"

namespace {

// Hosts files, expected Host headers and expected error texts are all built from this one value,
// so a changed endpoint needs no edit in the cases.
const std::string HOST = TERALUNE_GEOIP_HOST;

// ---- real exchanges in a private network namespace -------------------------

// A listening socket on port 80 of the loopback; -1 when it cannot be had.
int listen_on_port_80() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(80);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket() ends here as well, because bind() on -1 fails.
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 4) != 0) {
        close(listener);
        return -1;
    }
    return listener;
}

// The fixture of every exchange: a private network namespace whose only
// name for the endpoint host is the loopback address.
Machine service_on_loopback(bool resolves = true) {
    Machine m;
    m.private_network = true;
    m.covers = {"/etc"};
    // Without the name, the file still has a localhost line, so the lookup meets a working
    // resolver that does not know the host.
    m.files["/etc/hosts"] = resolves ? "127.0.0.1 " + HOST + "\n" : "127.0.0.1 localhost\n";
    // With "files" as the only source, no name server is asked, so an unknown name fails at once
    // instead of waiting for DNS.
    m.files["/etc/nsswitch.conf"] = "hosts: files\n";
    return m;
}

// What the server thread does once it has read the request. CLOSE_AT_ONCE has no branch of its own
// in lookup(): the request is still read, then the connection is closed without a byte sent. NONE
// opens no listener, so a connection is refused.
enum class Server { ANSWER_AND_CLOSE, NEVER_ANSWER, TRICKLE, CLOSE_AT_ONCE, NONE };

// What one lookup gave: the returned document, the library's last error, the request as the server
// received it, and the duration of the call alone, without server start or shutdown.
struct Exchange {
    std::string document, last_error, request;
    long long elapsed_ms = 0;
};

// Makes one lookup against a server in the given mode. When no machine could be set up it returns
// an empty Exchange and sets *skipped to true; it never writes false, so the caller has to
// initialise the flag.
Exchange lookup(Server mode, const std::string& answer = "", bool resolves = true, bool* skipped = nullptr) {
    auto out = run_on_machine(service_on_loopback(resolves), [&] {
        // Stays -1 when no server is started; the cleanup below uses that to decide whether there
        // is a thread to join.
        int listener = -1;
        std::string request;
        std::thread server;
        if (mode != Server::NONE) {
            // The socket listens before the thread starts and before the lookup is made, so a
            // connection waits in the backlog even if the thread has not reached accept() yet.
            listener = listen_on_port_80();
            if (listener < 0)
                return std::string("listen failed");
            server = std::thread([&] {
                int c = accept(listener, nullptr, nullptr);
                if (c < 0)
                    return;
                char buf[1024];
                // The request may arrive in several parts. A GET has no body, so the blank line is
                // its end.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    pollfd p = {c, POLLIN, 0};
                    // Five seconds without data, or a poll error, ends the reading, so a silent
                    // client cannot hold the thread for ever.
                    if (poll(&p, 1, 5000) <= 0)
                        break;
                    ssize_t n = recv(c, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    request.append(buf, static_cast<size_t>(n));
                }
                if (mode == Server::ANSWER_AND_CLOSE) {
                    // MSG_NOSIGNAL turns a send to a client that has already gone into an error
                    // return; otherwise SIGPIPE would end the process.
                    send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                } else if (mode == Server::NEVER_ANSWER) {
                    // Keeps the connection open and silent until the client closes it, so that
                    // only the lookup's own time limit can end the call.
                    while (recv(c, buf, sizeof buf, 0) > 0) {
                    }
                } else if (mode == Server::TRICKLE) {
                    // One byte a second keeps data coming, so a limit on each single wait would
                    // not run out and the lookup needs a limit on the whole answer. A send that
                    // fails shows that the client has given up.
                    for (size_t i = 0; i < answer.size(); i++) {
                        if (send(c, &answer[i], 1, MSG_NOSIGNAL) != 1)
                            break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                    }
                }
                close(c);
            });
        }
        // The steady clock does not jump when the system time is set, which the limits on
        // elapsed_ms depend on.
        auto start = std::chrono::steady_clock::now();
        const char* doc = teralune_public_ip();
        auto took = std::chrono::steady_clock::now() - start;
        std::string result = std::string(doc ? doc : "null") + "\n" + teralune_last_error() + "\n";
        if (listener >= 0) {
            // Shutting the listener down wakes a thread still blocked in accept() when no
            // connection came; without it, join() could wait for ever. The descriptor is closed
            // only after the join, so the thread never uses a number that has been freed.
            shutdown(listener, SHUT_RDWR);
            server.join();
            close(listener);
        }
        // The request goes last because it has line breaks of its own, while the parts before it
        // take one line each. It is read after the join, when the thread no longer writes to it.
        return result + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + "\n" +
               request;
    });
    Exchange e;
    if (!out) {
        if (skipped)
            *skipped = true;
        return e;
    }
    std::string s = *out;
    // Example: "{}\n\n12\nGET" gives a = 2, b = 3 and c = 6, so the document is "{}", the error is
    // empty, the time is 12 and the request starts at 7.
    size_t a = s.find('\n'), b = s.find('\n', a + 1), c = s.find('\n', b + 1);
    e.document = s.substr(0, a);
    e.last_error = s.substr(a + 1, b - a - 1);
    e.elapsed_ms = std::stoll(s.substr(b + 1, c - b - 1));
    e.request = s.substr(c + 1);
    return e;
}

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test body
// itself. The flag's address is appended as the last argument, so callers must write out mode,
// answer and resolves: with resolves left out, the pointer would silently convert to that bool.
#define LOOKUP_OR_SKIP(e, ...)                                          \
    bool e##_skipped = false;                                           \
    Exchange e = lookup(__VA_ARGS__, &e##_skipped);                     \
    if (e##_skipped)                                                    \
        GTEST_SKIP() << "no private network namespace on this machine"

// There is no Content-Length, so the body ends where the server closes the connection.
const std::string OK_HEAD = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n\r\n";

// Several answers in a row on one fixture machine: the server answers the
// n-th connection with the n-th answer; the documents come back one a line.
std::vector<std::string> documents_for(const std::vector<std::string>& answers, bool* skipped) {
    auto out = run_on_machine(service_on_loopback(), [&] {
        int listener = listen_on_port_80();
        if (listener < 0)
            return std::string("listen failed");
        // One thread is enough, since the calls below run one after another and each is finished
        // before the next begins. The n-th answer meets the n-th call only as long as a call opens
        // exactly one connection.
        std::thread server([&] {
            for (const auto& answer : answers) {
                int c = accept(listener, nullptr, nullptr);
                if (c < 0)
                    return;
                std::string request;
                char buf[1024];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = recv(c, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    request.append(buf, static_cast<size_t>(n));
                }
                send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                close(c);
            }
        });
        std::string docs;
        for (size_t i = 0; i < answers.size(); i++) {
            const char* doc = teralune_public_ip();
            // The text is copied before the next call, so nothing depends on how long the returned
            // pointer stays valid.
            docs += std::string(doc ? doc : "null") + "\n";
        }
        // No shutdown is needed here: the thread leaves its loop after the last answer has been
        // sent.
        server.join();
        close(listener);
        return docs;
    });
    std::vector<std::string> docs;
    if (!out) {
        *skipped = true;
        return docs;
    }
    std::string s = *out;
    // Only text that ends in a newline counts as a document. "listen failed" has none, so it gives
    // an empty list, and the size check in the test reports it.
    for (size_t at = 0, nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1)
        docs.push_back(s.substr(at, nl - at));
    return docs;
}

// Builds the expected document. The arguments go in as they are, so a caller passes text already
// escaped for JSON, such as New \"York\" with its backslashes. The error member appears only when
// an error is given.
std::string values(const std::string& ip, const std::string& country, const std::string& city,
                   const std::string& error = "") {
    std::string doc = "{\"public_ip\":{\"ip\":\"" + ip + "\",\"country\":\"" + country + "\",\"city\":\"" + city + "\"";
    return doc + (error.empty() ? "" : ",\"error\":\"" + error + "\"") + "}}";
}

// The answers are collected from the table and served on a single machine, which is much cheaper
// than a machine for each case. The results are then matched to the cases by index.
TEST(PublicIp, AnswersAreReadAsJsonMembers) {
    // Expected for a member that is missing, malformed or not a string; the case with a number,
    // null and an object shows all three fields falling back to it.
    const std::string U = "unknown";
    const std::string NO_IP = "public_ip: no IP returned";
    const std::string FAILED = "public_ip: " + HOST + " returned an error";
    // The start of a JSON object with a valid address; each case that uses it adds its own members
    // and the closing brace.
    const std::string q = "{\"query\":\"203.0.113.7\",";
    // The length cases pin a 63-byte limit that never splits a character: 62 letters and a
    // two-byte character make 64 bytes, so the character is dropped whole, while 61 letters and
    // the same character make 63 and stay. In the chunked cases the sizes are hexadecimal: 20 is
    // the 32 bytes up to "Ber", and 15 is the 21 bytes of a complete object, after which the
    // damaged size "zz" ends the body and the city behind it is not seen.
    const struct {
        const char* what;
        // The bytes the server sends, status line included. Some literals are split, as in "\xe7"
        // "e", because a hex escape takes in every hex digit that follows and would swallow the e.
        std::string answer;
        std::string document;
    } cases[] = {
        {"all three, raw UTF-8 kept", OK_HEAD + q + "\"country\":\"Iceland\",\"city\":\"Reykjav\xc3\xadk\"}",
         values("203.0.113.7", "Iceland", "Reykjav\xc3\xadk")},
        {"escaped quotes", OK_HEAD + q + "\"city\":\"New \\\"York\\\"\"}", values("203.0.113.7", U, "New \\\"York\\\"")},
        {"every short escape", OK_HEAD + q + "\"city\":\"a\\\\b\\/c\\bd\\fe\\nf\\rg\\th\"}",
         values("203.0.113.7", U, "a\\\\b/c\\bd\\fe\\nf\\rg\\th")},
        {"\\u escape", OK_HEAD + q + "\"country\":\"Caf\\u00e9\",\"city\":\"\\u004Cyon\"}",
         values("203.0.113.7", "Caf\xc3\xa9", "Lyon")},
        {"surrogate pair", OK_HEAD + q + "\"city\":\"x\\ud83d\\ude00y\"}", values("203.0.113.7", U, "x\xf0\x9f\x98\x80y")},
        {"lone surrogates", OK_HEAD + q + "\"city\":\"a\\ud800b\\udc00c\"}",
         values("203.0.113.7", U, "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c")},
        {"invalid byte", OK_HEAD + q + "\"country\":\"Fran\xe7" "e\"}", values("203.0.113.7", "Fran\\ufffde", U)},
        {"63-byte cut beside a two-byte character", OK_HEAD + q + "\"city\":\"" + std::string(62, 'a') + "\xc3\xa9z\"}",
         values("203.0.113.7", U, std::string(62, 'a'))},
        {"63 bytes kept whole", OK_HEAD + q + "\"city\":\"" + std::string(61, 'a') + "\xc3\xa9\"}",
         values("203.0.113.7", U, std::string(61, 'a') + "\xc3\xa9")},
        {"malformed escapes", OK_HEAD + q + "\"country\":\"a\\xb\",\"city\":\"\\u12G4\"}", values("203.0.113.7", U, U)},
        {"number, null and object values", OK_HEAD + "{\"query\":123,\"country\":null,\"city\":{\"name\":\"Oslo\"}}",
         values(U, U, U, NO_IP)},
        {"the first key wins", OK_HEAD + "{\"query\":\"\",\"query\":\"198.51.100.1\"}", values(U, U, U, NO_IP)},
        {"a key name inside a value", OK_HEAD + "{\"note\":\"query\",\"query\":\"203.0.113.9\"}",
         values("203.0.113.9", U, U)},
        {"a key inside a string", OK_HEAD + "{\"note\":\"\\\"query\\\":\\\"6.6.6.6\\\"\",\"query\":\"203.0.113.9\"}",
         values("203.0.113.9", U, U)},
        {"white space around ':'", OK_HEAD + "{ \"query\" :\t\"192.0.2.1\" ,\n\"city\"\r\n:\n\"Bern\" }",
         values("192.0.2.1", U, "Bern")},
        {"nested member", OK_HEAD + "{\"data\":{\"query\":\"192.0.2.2\"}}", values("192.0.2.2", U, U)},
        {"status 404", "HTTP/1.1 404 Not Found\r\n\r\n" + q + "\"city\":\"X\"}", values(U, U, U, FAILED)},
        {"status 500", "HTTP/1.0 500 Internal Server Error\r\n\r\n{\"query\":\"1.2.3.4\"}", values(U, U, U, FAILED)},
        {"status 204 is a success", "HTTP/1.1 204 No Content\r\n\r\n", values(U, U, U, NO_IP)},
        {"\"status\":\"fail\"", OK_HEAD + "{\"status\":\"fail\",\"message\":\"private range\",\"query\":\"10.0.0.1\"}",
         values(U, U, U, FAILED)},
        {"\"status\":\"success\"", OK_HEAD + "{\"status\":\"success\",\"query\":\"192.0.2.3\"}", values("192.0.2.3", U, U)},
        {"an \"error\" key", OK_HEAD + q + "\"error\":true}", values(U, U, U, FAILED)},
        {"a city named \"error\"", OK_HEAD + q + "\"city\":\"error\"}", values("203.0.113.7", U, "error")},
        {"\"error\" only in a header", "HTTP/1.1 200 OK\r\nX-Note: \"error\":1\r\n\r\n{\"query\":\"192.0.2.4\"}",
         values("192.0.2.4", U, U)},
        {"chunked, a boundary inside a value",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n{\"query\":\"192.0.2.5\",\"city\":\"Ber\r\n"
         "4;ext=1\r\nlin\"\r\n1\r\n}\r\n0\r\n\r\n",
         values("192.0.2.5", U, "Berlin")},
        {"chunked, a damaged size", "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n"
                                    "15\r\n{\"query\":\"192.0.2.6\"}\r\nzz\r\n,\"city\":\"X\"}\r\n0\r\n\r\n",
         values("192.0.2.6", U, U)},
        {"no blank line: the whole text", "{\"query\":\"192.0.2.7\"}", values("192.0.2.7", U, U)},
        {"long value, no address", OK_HEAD + "{\"query\":\"" + std::string(100, '9') + "\"}", values(U, U, U, NO_IP)},
        {"an IPv6 address", OK_HEAD + "{\"query\":\"2001:db8::7\"}", values("2001:db8::7", U, U)},
        {"a query that is no address: controls and an override",
         OK_HEAD + "{\"query\":\"\xc2\x9b" "31m\\u202e1.2.3.4\",\"country\":\"Chile\",\"city\":\"Arica\"}",
         values(U, "Chile", "Arica", NO_IP)},
        {"an address with a word after it", OK_HEAD + "{\"query\":\"192.0.2.8 x\"}", values(U, U, U, NO_IP)},
        {"not even JSON", "\xff\xfe garbage \"", values(U, U, U, NO_IP)},
        {"nothing", "", values(U, U, U, NO_IP)},
    };
    std::vector<std::string> answers;
    for (const auto& c : cases)
        answers.push_back(c.answer);
    // documents_for() only ever sets this to true, so it has to start as false.
    bool skipped = false;
    std::vector<std::string> docs = documents_for(answers, &skipped);
    if (skipped)
        GTEST_SKIP() << "no private network namespace: needs root or unprivileged user namespaces";
    // Stops the test here on a mismatch, because the loop below indexes both lists with the same
    // number.
    ASSERT_EQ(docs.size(), answers.size());
    for (size_t i = 0; i < answers.size(); i++) {
        EXPECT_EQ(docs[i], cases[i].document) << cases[i].what;
        // Checks the syntax apart from the comparison, so a mistake copied into the expected text
        // still shows up as broken JSON.
        EXPECT_EQ(json_error(docs[i]), "") << cases[i].what;
    }
}

// What --summary shows of outside text: an answer whose query is no address
// shows no address, and controls that could steer the terminal (C0, C1 and
// bidirectional ones, here from os-release) are written as '?'.
TEST(PublicIp, TheSummaryShowsNoForeignControls) {
    Machine m = service_on_loopback();
    // The name holds U+009B (C1), U+202E and U+2066 (both bidirectional), written as UTF-8 bytes.
    // Each becomes one '?', however many bytes it has, which gives "Evil?31m?xuniL? OS".
    m.files["/etc/os-release"] = "ID=evil\nNAME=Evil\nPRETTY_NAME=\"Evil\xc2\x9b" "31m\xe2\x80\xae" "xuniL\xe2\x81\xa6 OS\"\n";
    const std::string answer = OK_HEAD + "{\"query\":\"\xc2\x9b" "2J\xe2\x80\xae" "4.3.2.1\",\"city\":\"\xe2\x80\x8fX\"}";
    auto out = run_on_machine(m, [&] {
        int listener = listen_on_port_80();
        if (listener < 0)
            return std::string("listen failed");
        std::thread server([&] {
            int c = accept(listener, nullptr, nullptr);
            char buf[1024];
            // A single read is enough, since this test does not look at the request.
            if (c >= 0 && recv(c, buf, sizeof buf, 0) > 0)
                send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(c);
        });
        // The command-line program is run instead of the library function, because the replacement
        // is checked on the text that it prints.
        std::string text = command_output(TERALUNE_CLI_PATH " --summary --public-ip");
        // Frees the server thread in case the program never connected.
        shutdown(listener, SHUT_RDWR);
        server.join();
        close(listener);
        return text;
    });
    if (!out)
        GTEST_SKIP() << "no private network namespace on this machine";
    EXPECT_NE(out->find("OS: Evil?31m?xuniL? OS\n"), std::string::npos) << *out;
    EXPECT_NE(out->find("Public IP: unknown\n"), std::string::npos) << *out;
    // The raw bytes must be absent from the whole output, not just from the two lines above. ESC
    // occurs in neither input, so its check shows that the summary adds no escape sequence of its
    // own.
    for (const char* control : {"\xc2\x9b", "\xe2\x80\xae", "\xe2\x81\xa6", "\x1b"})
        EXPECT_EQ(out->find(control), std::string::npos) << *out;
}

// The full round trip for a good answer: document, error state, exact request and speed.
TEST(PublicIp, AnAnswerFromTheService) {
    LOOKUP_OR_SKIP(e, Server::ANSWER_AND_CLOSE,
                   OK_HEAD + "{\"query\":\"192.0.2.44\",\"country\":\"Fran\xe7" "e\",\"city\":\"Lyon\"}", true);
    EXPECT_EQ(e.document, "{\"public_ip\":{\"ip\":\"192.0.2.44\",\"country\":\"Fran\\ufffde\",\"city\":\"Lyon\"}}");
    EXPECT_EQ(e.last_error, "");
    EXPECT_EQ(e.request, "GET /json?fields=query,country,city HTTP/1.1\r\nHost: " + HOST +
                             "\r\nUser-Agent: quillmar-teralune/1.0\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    // Without the host name the request has 46 bytes of request line, 8 of Host, 35 of User-Agent,
    // 13 of Accept and 21 of Connection with the blank line, 123 in all. A changed header has to
    // change this number too.
    EXPECT_EQ(e.request.size(), 123 + HOST.size());
    // The call must return when the server closes, not when a time limit runs out.
    EXPECT_LT(e.elapsed_ms, 1000);
}

// Walks through the ways a lookup can fail and checks for each the fields, the error text and the
// time. A refused connection is reported with the same "timed out" text as a silent one, but it
// must come back within a second.
TEST(PublicIp, ErrorsAreReportedInTheDocument) {
    const struct {
        const char* what;
        Server mode;
        // The padded answer places its query behind 5000 other bytes, past what the lookup reads,
        // so the address is not found. The trickled answer has 85 bytes and would need about 85
        // seconds to arrive, far more than the lookup waits.
        std::string answer;
        bool resolves;
        std::string fields, error;
        // The lower bound shows that the call really waited, the upper bound that it stopped in
        // time: about 3 s for a server that stays silent, about 5 s for one that keeps sending.
        long long min_ms, max_ms;
    } cases[] = {
        {"service error", Server::ANSWER_AND_CLOSE, OK_HEAD + "{\"status\":\"fail\",\"error\":true}", true,
         "\"ip\":\"unknown\",\"country\":\"unknown\",\"city\":\"unknown\"", "public_ip: " + HOST + " returned an error",
         0, 1000},
        {"no query", Server::ANSWER_AND_CLOSE, OK_HEAD + "{\"country\":\"Peru\"}", true,
         "\"ip\":\"unknown\",\"country\":\"Peru\",\"city\":\"unknown\"", "public_ip: no IP returned", 0, 1000},
        {"more than 4095 bytes", Server::ANSWER_AND_CLOSE,
         OK_HEAD + "{\"pad\":\"" + std::string(5000, 'p') + "\",\"query\":\"1.2.3.4\"}", true,
         "\"ip\":\"unknown\",\"country\":\"unknown\",\"city\":\"unknown\"", "public_ip: no IP returned", 0, 1000},
        {"closes at once", Server::CLOSE_AT_ONCE, "", true,
         "\"ip\":\"unknown\",\"country\":\"unknown\",\"city\":\"unknown\"", "public_ip: no IP returned", 0, 1000},
        {"refused", Server::NONE, "", true, "\"ip\":\"unknown\",\"country\":\"unknown\",\"city\":\"unknown\"",
         "public_ip: connect to " + HOST + " timed out", 0, 1000},
        {"no such name", Server::NONE, "", false, "\"ip\":\"unknown\",\"country\":\"unknown\",\"city\":\"unknown\"",
         "public_ip: DNS resolution failed for " + HOST, 0, 1000},
        {"never answers", Server::NEVER_ANSWER, "", true,
         "\"ip\":\"unknown\",\"country\":\"unknown\",\"city\":\"unknown\"", "public_ip: no IP returned", 2900, 3900},
        {"trickles a byte a second", Server::TRICKLE, OK_HEAD + "{\"query\":\"1.2.3.4\"}", true,
         "\"ip\":\"unknown\",\"country\":\"unknown\",\"city\":\"unknown\"", "public_ip: no IP returned", 4900, 5900},
    };
    for (const auto& c : cases) {
        // Each case gets a machine and a server of its own, so nothing carries over. A skip in the
        // first case leaves the whole test.
        LOOKUP_OR_SKIP(e, c.mode, c.answer, c.resolves);
        EXPECT_EQ(e.document, "{\"public_ip\":{" + c.fields + ",\"error\":\"" + c.error + "\"}}") << c.what;
        EXPECT_EQ(json_error(e.document), "") << c.what;
        // A failed lookup is told in the document only; the library's last error stays empty.
        EXPECT_EQ(e.last_error, "") << c.what;
        EXPECT_GE(e.elapsed_ms, c.min_ms) << c.what;
        EXPECT_LE(e.elapsed_ms, c.max_ms) << c.what;
    }
}

// The whole lookup has one deadline, name resolution included: ten
// addresses that drop every SYN cost two tries of 2 s (two per family),
// and three name servers that never answer, with long time-outs of their
// own, cost the lookup's 8 s.
TEST(PublicIp, TheLookupEndsWithinItsDeadline) {
    std::string ten_silent_addresses;
    for (int i = 10; i < 20; i++)
        ten_silent_addresses += "198.51.100." + std::to_string(i) + " " + HOST + "\n";
    const struct {
        const char* what;
        std::map<std::string, std::string> files;
        // True when a socket should hold UDP port 53, so that questions vanish instead of being
        // refused.
        bool answers_nothing_on_port_53;
        std::string error;
        // The windows open 100 ms before the expected 4 s and 8 s. With timeout:30 a single wait
        // of the resolver is already longer than the second window, so the lookup has to cut it
        // short itself.
        long long min_ms, max_ms;
    } cases[] = {
        {"ten black-holed addresses",
         {{"/etc/hosts", ten_silent_addresses}, {"/etc/host.conf", "multi on\n"}, {"/etc/nsswitch.conf", "hosts: files\n"}},
         false, "public_ip: connect to " + HOST + " timed out", 3900, 4800},
        {"silent name servers",
         {{"/etc/hosts", "127.0.0.1 localhost\n"}, {"/etc/nsswitch.conf", "hosts: dns\n"},
          {"/etc/resolv.conf", "nameserver 127.0.0.1\nnameserver 127.0.0.2\nnameserver 127.0.0.3\n"
                               "options timeout:30 attempts:5\n"}},
         true, "public_ip: DNS resolution failed for " + HOST, 7900, 8800},
    };
    for (const auto& c : cases) {
        Machine m;
        m.private_network = true;
        // An ifb device drops what is sent through it: a SYN finds no one.
        m.setup = {"ip link add d0 type ifb", "ip addr add 198.51.100.1/24 dev d0", "ip link set d0 up"};
        m.covers = {"/etc"};
        m.files = c.files;
        bool silent = c.answers_nothing_on_port_53;
        auto out = run_on_machine(m, [silent] {
            // A name server that takes every question and answers none.
            int dns = -1;
            if (silent) {
                // The socket is bound but never read. Without it the kernel would answer each
                // question with "port unreachable", and the resolver would give up early.
                dns = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                sockaddr_in addr = {};
                addr.sin_family = AF_INET;
                addr.sin_port = htons(53);
                if (bind(dns, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                    return std::string("bind failed");
            }
            auto start = std::chrono::steady_clock::now();
            std::string doc = teralune_public_ip();
            auto took = std::chrono::steady_clock::now() - start;
            // The socket has to stay open until the call is over, or later questions would be
            // refused.
            if (dns >= 0)
                close(dns);
            // The time comes first and ends at the first space, so spaces inside the document do
            // no harm.
            return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " " + doc;
        });
        if (!out)
            GTEST_SKIP() << "no private network namespace on this machine";
        long long ms = -1;
        // "bind failed" does not start with a number, so it stops the test here and is shown as
        // the message.
        ASSERT_EQ(sscanf(out->c_str(), "%lld", &ms), 1) << *out;
        std::string doc = out->substr(out->find(' ') + 1);
        EXPECT_NE(doc.find("\"error\":\"" + c.error + "\""), std::string::npos) << c.what << ": " << doc;
        EXPECT_GE(ms, c.min_ms) << c.what;
        EXPECT_LE(ms, c.max_ms) << c.what;
    }
}

long long monotonic_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A host whose threads look up all the time, and start and end, forks again
// and again: each child gets the C library's resolver state and the
// library's locks as they stood, without the threads that held them. Every
// child's lookup ends within the 8 s deadline with one of the two outcomes
// of this machine (its name resolves to a loopback port where no one
// listens): resolved, or given up at the deadline when the resolver's own
// lock came along held.
TEST(PublicIp, EveryChildOfAThreadedHostEndsItsLookupInTime) {
    // Neither runtime survives such a fork: ThreadSanitizer cannot start a
    // thread in the child, and AddressSanitizer's allocator lock comes along
    // held (the child then waits in its first malloc).
    if (IS_SANITIZED)
        GTEST_SKIP() << "not in this build: a sanitizer's runtime does not survive a fork of a threaded process";
    // Each child inherits the blocks of threads it does not have, which
    // valgrind counts as lost and ends the child with its own status.
    if (RUNNING_ON_VALGRIND)
        GTEST_SKIP() << "not in this build: under valgrind a forked child's inherited blocks count as lost";
    const int forks = 300;
    RUN_ON_MACHINE_OR_SKIP(out, service_on_loopback(), [forks] {
        const std::string refused = "public_ip: connect to " + HOST + " timed out";
        const std::string unresolved = "public_ip: DNS resolution failed for " + HOST;
        std::atomic<bool> stop{false};
        std::vector<std::thread> busy;
        for (int i = 0; i < 4; i++)
            busy.emplace_back([&stop] {
                while (!stop)
                    teralune_public_ip();
            });
        // Threads that make one call and end: their document blocks come and go.
        busy.emplace_back([&stop] {
            while (!stop)
                std::thread([] { teralune_public_ip(); }).join();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::pair<pid_t, long long>> children;
        for (int i = 0; i < forks; i++) {
            pid_t pid = fork();
            if (pid == 0) {
                long long start = monotonic_ms();
                const char* doc = teralune_public_ip();
                long long took = monotonic_ms() - start;
                bool is_whole = doc && strncmp(doc, "{\"public_ip\":{", 14) == 0;
                int outcome = !is_whole || took > 8800 ? 3 : strstr(doc, refused.c_str()) ? 0 :
                              strstr(doc, unresolved.c_str()) ? 1 : 2;
                _exit(outcome);
            }
            if (pid > 0)
                children.emplace_back(pid, monotonic_ms());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A child that is still there 10 s after its fork never ends.
        int outcomes[5] = {};
        for (auto& [pid, forked_at] : children) {
            int status = 0;
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (monotonic_ms() - forked_at > 10000) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            outcomes[WIFEXITED(status) && WEXITSTATUS(status) < 4 ? WEXITSTATUS(status) : 4]++;
        }
        stop = true;
        for (auto& t : busy)
            t.join();
        return std::to_string(outcomes[0] + outcomes[1]) + " of " + std::to_string(forks) + " in time (" +
               std::to_string(outcomes[0]) + " resolved), " + std::to_string(outcomes[2]) + " other outcomes, " +
               std::to_string(outcomes[3]) + " late, " + std::to_string(outcomes[4]) + " never ended";
    });
    RecordProperty("children_in_time", out);
    EXPECT_EQ(out.substr(0, out.find(" (")), std::to_string(forks) + " of " + std::to_string(forks) + " in time")
        << out;
    EXPECT_NE(out.find("0 other outcomes, 0 late, 0 never ended"), std::string::npos) << out;
}

// A name server on the loopback that answers every question "no such
// name", at once or, while it holds, when it is let go. It takes no heap
// once started.
struct HeldNameServer {
    struct question {
        sockaddr_in from;
        char packet[512];
        size_t len;
    };
    int fd = -1;
    std::atomic<bool> is_holding{false}, is_done{false};
    std::vector<question> held = std::vector<question>(256);
    std::atomic<size_t> held_count{0};
    std::thread thread;

    bool start() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(53);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return false;
        thread = std::thread([this] {
            while (!is_done) {
                pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, 20) > 0 && held_count < held.size()) {
                    question& q = held[held_count];
                    socklen_t len = sizeof q.from;
                    ssize_t n = recvfrom(fd, q.packet, sizeof q.packet, 0, reinterpret_cast<sockaddr*>(&q.from), &len);
                    q.len = n > 12 ? static_cast<size_t>(n) : 0;
                    held_count += q.len > 0;
                }
                for (; !is_holding && held_count > 0; held_count--) {
                    question& q = held[held_count - 1];
                    q.packet[2] = static_cast<char>(q.packet[2] | 0x80);                  // an answer
                    q.packet[3] = static_cast<char>((q.packet[3] & 0x70) | 0x80 | 3);   // no such name
                    sendto(fd, q.packet, q.len, 0, reinterpret_cast<sockaddr*>(&q.from), sizeof q.from);
                }
            }
        });
        return true;
    }

    ~HeldNameServer() {
        is_done = true;
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            close(fd);
    }
};

int thread_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The C library's resolver threads end a second after their last request.
void wait_for_threads(int count) {
    for (int i = 0; i < 500 && thread_count() > count; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

constexpr int UNLOADED_LOOKUPS = 20;

// What an unload with 20 lookups left behind keeps on the heap:
// "took_ms grown_bytes threads_left". It runs in a process of its own, made
// afresh, so that no earlier test's threads, arenas or stacks are measured.
std::string measure_unload() {
    constexpr int LOOKUPS = UNLOADED_LOOKUPS;
    // One arena, and no heap work on this thread but the measuring:
    // each thread's own arena, and the blocks a thread keeps for its
    // next allocations, would count as heap in use.
    mallopt(M_ARENA_MAX, 1);
    HeldNameServer dns;
    if (!dns.start())
        return std::string("no name server");
    // On a thread that ends: load the library, look up on threads of
    // small stacks (the C library keeps them all for its next threads,
    // and a stack made anew takes heap) while the name server holds its
    // answers for hold_ms, or until the library is unloaded (-1).
    long long took = 0;
    auto cycle = [&dns, &took](int hold_ms) {
        std::thread([&dns, &took, hold_ms] {
            void* library = dlopen(TERALUNE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
            auto lookup = library ? reinterpret_cast<void* (*)(void*)>(dlsym(library, "teralune_public_ip"))
                                  : nullptr;
            auto start = std::chrono::steady_clock::now();
            dns.is_holding = true;
            pthread_attr_t small;
            pthread_attr_init(&small);
            pthread_attr_setstacksize(&small, 256 * 1024);
            std::vector<pthread_t> callers(lookup ? LOOKUPS : 0);
            for (auto& t : callers)
                pthread_create(&t, &small, lookup, nullptr);
            pthread_attr_destroy(&small);
            // Each lookup's two questions (an address of each family) are
            // held first: the resolver then has a thread for every lookup.
            for (int waited = 0; hold_ms >= 0 && dns.held_count < 2 * callers.size() && waited < 5000; waited++)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (hold_ms >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
                dns.is_holding = false;
            }
            for (auto& t : callers)
                pthread_join(t, nullptr);
            took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                       .count();
            if (library)
                dlclose(library);
            dns.is_holding = false;
        }).join();
    };
    // Whatever the C library keeps for good is made first, by the same
    // calls and threads: its resolver's pool and configuration, the
    // stacks it keeps, the loader's table of objects (in two versions).
    int threads = thread_count();
    cycle(500);
    cycle(500);
    cycle(500);
    wait_for_threads(threads);
    size_t before = mallinfo2().uordblks;
    cycle(-1);
    wait_for_threads(threads);
    long long grown = static_cast<long long>(mallinfo2().uordblks) - static_cast<long long>(before);
    return std::to_string(took) + " " + std::to_string(grown) + " " + std::to_string(thread_count() - threads);
}

// Twenty lookups whose name server holds its answers give up at their
// deadline, and the library is unloaded while the C library's resolver still
// works on them (it works on 20 at most). Once they have ended, each has
// left its request on the heap, about 150 bytes, and nothing else.
TEST(PublicIp, UnloadingLeavesOnlyTheRequestsStillRunning) {
    if (IS_SANITIZED || RUNNING_ON_VALGRIND)
        GTEST_SKIP() << "not in this build: the heap is measured with mallinfo2 of the C library's allocator";
    const char* MARK = "unload measured: ";
    if (getenv("TERALUNE_TEST_MEASURE_UNLOAD")) {
        printf("%s%s\n", MARK, measure_unload().c_str());
        return;
    }
    constexpr int LOOKUPS = UNLOADED_LOOKUPS;
    Machine m;
    m.private_network = true;
    m.covers = {"/etc"};
    m.files["/etc/hosts"] = "127.0.0.1 localhost\n";
    m.files["/etc/nsswitch.conf"] = "hosts: dns\n";
    m.files["/etc/resolv.conf"] = "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
    // On a busy machine some measurements find about 8 KiB more of the C
    // library's own (not the library's: it is there whatever the library
    // keeps), so a growth over the bound is measured again, four times at
    // most; what the library keeps is there every time.
    long long took = -1, grown = -1, threads_left = -1;
    for (int attempt = 0; attempt < 5; attempt++) {
        RUN_ON_MACHINE_OR_SKIP(out, m, [] {
            char self[4096];
            ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            self[n > 0 ? n : 0] = '\0';
            return command_output("env -i TERALUNE_TEST_MEASURE_UNLOAD=1 GLIBC_TUNABLES=glibc.malloc.arena_max=1 '" +
                                  std::string(self) +
                                  "' --gtest_filter=PublicIp.UnloadingLeavesOnlyTheRequestsStillRunning");
        });
        size_t at = out.find(MARK);
        ASSERT_NE(at, std::string::npos) << out;
        ASSERT_EQ(sscanf(out.c_str() + at + strlen(MARK), "%lld %lld %lld", &took, &grown, &threads_left), 3) << out;
        if (grown >= 0 && grown <= LOOKUPS * 200)
            break;
    }
    RecordProperty("unload_heap_growth_bytes", std::to_string(grown));
    EXPECT_GE(took, 7900) << "the lookups did not wait for the name server";
    EXPECT_EQ(threads_left, 0) << "the resolutions did not end";
    EXPECT_GE(grown, 0);
    EXPECT_LE(grown, LOOKUPS * 200) << "bytes kept for " << LOOKUPS << " requests";
}

TEST(PublicIp, ASecondCallCarriesNoOldMessage) {
    RUN_ON_MACHINE_OR_SKIP(out, service_on_loopback(), [] {
        // This call has to come before the listener exists: the refused connection is what
        // produces the old message. The text is copied because it is compared only after the
        // second call.
        std::string failed = teralune_public_ip();
        int listener = listen_on_port_80();
        if (listener < 0)
            return std::string("listen failed");
        std::thread server([&] {
            int c = accept(listener, nullptr, nullptr);
            char buf[512];
            recv(c, buf, sizeof buf, 0);
            std::string answer = "HTTP/1.1 200 OK\r\n\r\n{\"query\":\"198.51.100.9\"}";
            send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(c);
        });
        std::string ok = teralune_public_ip();
        server.join();
        close(listener);
        return failed + "\n" + ok;
    });
    // The second document must have no error member at all, although the first call in the same
    // process left one.
    EXPECT_EQ(out, "{\"public_ip\":{\"ip\":\"unknown\",\"country\":\"unknown\",\"city\":\"unknown\",\"error\":"
                   "\"public_ip: connect to " + HOST + " timed out\"}}\n"
                   "{\"public_ip\":{\"ip\":\"198.51.100.9\",\"country\":\"unknown\",\"city\":\"unknown\"}}");
}

} // namespace

namespace {

// What one call does on a machine whose endpoint variable is set: the
// document, whether a connection reached the server, and its request.
struct Switched {
    std::string document, request;
    bool is_connected = false;
};

// Sets the variable to the given value, then makes the single lookup and the full report, so both
// paths are seen to follow the variable. An empty value is still set and means something other
// than a missing variable.
Switched call_with_host_variable(const std::string& value, bool* skipped) {
    Machine m = service_on_loopback();
    // Both names lead to the same server, so only the Host header of the request tells which one
    // was used.
    m.files["/etc/hosts"] = "127.0.0.1 " + HOST + " geo.override.test\n";
    m.env["TERALUNE_GEOIP_HOST"] = value;
    auto out = run_on_machine(m, [] {
        int listener = listen_on_port_80();
        if (listener < 0)
            return std::string("listen failed");
        std::string request;
        // Answers every connection until the listener is shut down.
        std::thread server([&] {
            for (;;) {
                int c = accept(listener, nullptr, nullptr);
                if (c < 0)
                    return;
                char buf[1024];
                ssize_t n = recv(c, buf, sizeof buf, 0);
                // Replaces the request of an earlier connection, so the last one remains. If
                // nobody connects it stays empty, and is_connected is derived from that.
                if (n > 0)
                    request.assign(buf, static_cast<size_t>(n));
                std::string answer = OK_HEAD + "{\"query\":\"192.0.2.80\"}";
                send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                close(c);
            }
        });
        std::string doc = teralune_public_ip();
        std::string report = teralune_get_all();
        // The shutdown makes accept() fail, which is the only way out of the server's endless
        // loop.
        shutdown(listener, SHUT_RDWR);
        server.join();
        close(listener);
        size_t at = report.find("\"public_ip\":");
        // Cuts the member out of the report, from its name to the first '}'. That is its own
        // closing brace, since the object has no object inside it.
        return doc + "\n" + report.substr(at, report.find('}', at) + 1 - at) + "\n" + request;
    });
    Switched s;
    if (!out) {
        *skipped = true;
        return s;
    }
    // The first two lines are the document and the report's member, and the rest is the request. A
    // line break in the host value cannot disturb this, because JSON writes it as \r\n in letters.
    size_t a = out->find('\n'), b = out->find('\n', a + 1);
    s.document = out->substr(0, a) + "\n" + out->substr(a + 1, b - a - 1);
    s.request = out->substr(b + 1);
    s.is_connected = !s.request.empty();
    return s;
}

TEST(PublicIp, TheLookupCanBeSwitchedOffOrPointedElsewhere) {
    const std::string U = "\"ip\":\"unknown\",\"country\":\"unknown\",\"city\":\"unknown\"";
    const struct {
        const char* what;
        std::string value;
        // Two lines: the document of the single lookup, then the member from the full report. The
        // error text is expected in the first only; in the report the failed cases show just the
        // unknown fields.
        std::string document;
        std::string host_line; // empty: no connection may reach the server
    } cases[] = {
        {"switched off", "",
         "{\"public_ip\":{" + U + ",\"error\":\"public_ip: lookup disabled\"}}\n\"public_ip\":{" + U + "}", ""},
        {"another host", "geo.override.test",
         "{\"public_ip\":{\"ip\":\"192.0.2.80\",\"country\":\"unknown\",\"city\":\"unknown\"}}\n"
         "\"public_ip\":{\"ip\":\"192.0.2.80\",\"country\":\"unknown\",\"city\":\"unknown\"}",
         "Host: geo.override.test\r\n"},
        {"a name that would add a header", "geo.override.test\r\nX-Injected: 1",
         "{\"public_ip\":{" + U + ",\"error\":\"public_ip: DNS resolution failed for geo.override.test\\r\\n"
                                  "X-Injected: 1\"}}\n\"public_ip\":{" + U + "}",
         ""},
    };
    // The value with a line break is taken as one name that does not resolve, so no connection is
    // made and the extra header line never reaches a request.
    for (const auto& c : cases) {
        bool skipped = false;
        Switched s = call_with_host_variable(c.value, &skipped);
        if (skipped)
            GTEST_SKIP() << "no private network namespace: needs root or unprivileged user namespaces";
        EXPECT_EQ(s.document, c.document) << c.what;
        if (c.host_line.empty())
            EXPECT_FALSE(s.is_connected) << c.what << ": " << s.request;
        else
            EXPECT_NE(s.request.find(c.host_line), std::string::npos) << c.what << ": " << s.request;
    }
}

} // namespace
