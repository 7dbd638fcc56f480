#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "internal.h"
#include "json_check.h"
#include "machine.h"
#include "teralune.h"

namespace {

const std::string HOST = TERALUNE_GEOIP_HOST;

// ---- answer handling on fixture text ---------------------------------------

struct Parsed {
    std::string ip, country, city, error;
};

Parsed parse(const std::string& answer) {
    tl_public_ip_info info = {"unknown", "unknown", "unknown"};
    std::string text = answer;
    tl_clear_error();
    tl_parse_geo_answer(text.data(), "geo.test", &info);
    Parsed p{info.ip, info.country, info.city, tl_get_error()};
    tl_clear_error();
    return p;
}

TEST(PublicIpAnswer, Values) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    const struct {
        const char* what;
        std::string answer;
        Parsed expected;
    } cases[] = {
        {"all three", head + "{\"query\":\"203.0.113.7\",\"country\":\"Iceland\",\"city\":\"Reykjav\xc3\xadk\"}",
         {"203.0.113.7", "Iceland", "Reykjav\xc3\xadk", ""}},
        {"no query", head + "{\"country\":\"Chile\",\"city\":\"Arica\"}",
         {"unknown", "Chile", "Arica", "public_ip: no IP returned"}},
        {"error anywhere", head + "{\"query\":\"203.0.113.7\",\"status\":\"fail\",\"message\":\"x\",\"error\":1}",
         {"unknown", "unknown", "unknown", "public_ip: geo.test returned an error"}},
        {"long value", head + "{\"query\":\"" + std::string(100, '9') + "\"}", {std::string(63, '9'), "unknown", "unknown", ""}},
        {"empty value", head + "{\"query\":\"1.2.3.4\",\"country\":\"\",\"city\":\"C\"}", {"1.2.3.4", "unknown", "C", ""}},
        {"escaped quote", head + "{\"query\":\"1.2.3.4\",\"city\":\"a\\\"b\"}", {"1.2.3.4", "unknown", "a\\", ""}},
        {"no separator", "{\"query\":\"1.2.3.4\"}", {"1.2.3.4", "unknown", "unknown", ""}},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\n{\"query\":\"1.2.3.4\",\"coun\r\n"
                    "8\r\ntry\":\"X\"}\r\n0\r\n\r\n",
         {"1.2.3.4", "unknown", "unknown", ""}},
        {"number value", head + "{\"query\":1,\"country\":\"Z\"}", {"country", "Z", "unknown", ""}},
        {"key in a header only", "X-Error: \"error\"\r\n\r\n{\"query\":\"1.2.3.4\"}", {"1.2.3.4", "unknown", "unknown", ""}},
        {"not even JSON", "\xff\xfe garbage", {"unknown", "unknown", "unknown", "public_ip: no IP returned"}},
        {"nothing", "", {"unknown", "unknown", "unknown", "public_ip: no IP returned"}},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.answer);
        EXPECT_EQ(p.ip, c.expected.ip) << c.what;
        EXPECT_EQ(p.country, c.expected.country) << c.what;
        EXPECT_EQ(p.city, c.expected.city) << c.what;
        EXPECT_EQ(p.error, c.expected.error) << c.what;
    }
}

TEST(PublicIpAnswer, FindStr) {
    EXPECT_STREQ(find_str("{\"query\":\"1.2\"}", "query"), "1.2\"}");
    EXPECT_STREQ(find_str("{\"query\": 7, \"x\":\"y\"}", "query"), "x\":\"y\"}");
    EXPECT_EQ(find_str("{\"query\":7}", "query"), nullptr);
    EXPECT_EQ(find_str("{\"other\":\"1\"}", "query"), nullptr);
    EXPECT_EQ(find_str("", "query"), nullptr);
    // A key too long for the pattern is cut and so finds nothing whole.
    EXPECT_EQ(find_str("{\"a\":\"b\"}", std::string(40, 'k').c_str()), nullptr);
}

// ---- real exchanges in a private network namespace -------------------------

// A listening socket on port 80 of the loopback; -1 when it cannot be had.
int listen_on_port_80() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(80);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    m.files["/etc/hosts"] = resolves ? "127.0.0.1 " + HOST + "\n" : "127.0.0.1 localhost\n";
    m.files["/etc/nsswitch.conf"] = "hosts: files\n";
    return m;
}

enum class Server { ANSWER_AND_CLOSE, NEVER_ANSWER, TRICKLE, CLOSE_AT_ONCE, NONE };

struct Exchange {
    std::string document, last_error, request;
    long long elapsed_ms = 0;
};

Exchange lookup(Server mode, const std::string& answer = "", bool resolves = true, bool* skipped = nullptr) {
    auto out = run_on_machine(service_on_loopback(resolves), [&] {
        int listener = -1;
        std::string request;
        std::thread server;
        if (mode != Server::NONE) {
            listener = listen_on_port_80();
            if (listener < 0)
                return std::string("listen failed");
            server = std::thread([&] {
                int c = accept(listener, nullptr, nullptr);
                if (c < 0)
                    return;
                char buf[1024];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    pollfd p = {c, POLLIN, 0};
                    if (poll(&p, 1, 5000) <= 0)
                        break;
                    ssize_t n = recv(c, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    request.append(buf, static_cast<size_t>(n));
                }
                if (mode == Server::ANSWER_AND_CLOSE) {
                    send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                } else if (mode == Server::NEVER_ANSWER) {
                    while (recv(c, buf, sizeof buf, 0) > 0) {
                    }
                } else if (mode == Server::TRICKLE) {
                    for (size_t i = 0; i < answer.size(); i++) {
                        if (send(c, &answer[i], 1, MSG_NOSIGNAL) != 1)
                            break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                    }
                }
                close(c);
            });
        }
        auto start = std::chrono::steady_clock::now();
        const char* doc = teralune_public_ip();
        auto took = std::chrono::steady_clock::now() - start;
        std::string result = std::string(doc ? doc : "null") + "\n" + teralune_last_error() + "\n";
        if (listener >= 0) {
            shutdown(listener, SHUT_RDWR);
            server.join();
            close(listener);
        }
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
    size_t a = s.find('\n'), b = s.find('\n', a + 1), c = s.find('\n', b + 1);
    e.document = s.substr(0, a);
    e.last_error = s.substr(a + 1, b - a - 1);
    e.elapsed_ms = std::stoll(s.substr(b + 1, c - b - 1));
    e.request = s.substr(c + 1);
    return e;
}

#define LOOKUP_OR_SKIP(e, ...)                                          \
    bool e##_skipped = false;                                           \
    Exchange e = lookup(__VA_ARGS__, &e##_skipped);                     \
    if (e##_skipped)                                                    \
        GTEST_SKIP() << "no private network namespace on this machine"

const std::string OK_HEAD = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n\r\n";

TEST(PublicIp, AnAnswerFromTheService) {
    LOOKUP_OR_SKIP(e, Server::ANSWER_AND_CLOSE,
                   OK_HEAD + "{\"query\":\"192.0.2.44\",\"country\":\"Fran\xe7" "e\",\"city\":\"Lyon\"}", true);
    EXPECT_EQ(e.document, "{\"public_ip\":{\"ip\":\"192.0.2.44\",\"country\":\"Fran\\ufffde\",\"city\":\"Lyon\"}}");
    EXPECT_EQ(e.last_error, "");
    EXPECT_EQ(e.request, "GET /json?fields=query,country,city HTTP/1.1\r\nHost: " + HOST +
                             "\r\nUser-Agent: quillmar-teralune/1.0\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(e.request.size(), 123 + HOST.size());
    EXPECT_LT(e.elapsed_ms, 1000);
}

TEST(PublicIp, ErrorsAreReportedInTheDocument) {
    const struct {
        const char* what;
        Server mode;
        std::string answer;
        bool resolves;
        std::string fields, error;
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
        LOOKUP_OR_SKIP(e, c.mode, c.answer, c.resolves);
        EXPECT_EQ(e.document, "{\"public_ip\":{" + c.fields + ",\"error\":\"" + c.error + "\"}}") << c.what;
        EXPECT_EQ(json_error(e.document), "") << c.what;
        EXPECT_EQ(e.last_error, "") << c.what;
        EXPECT_GE(e.elapsed_ms, c.min_ms) << c.what;
        EXPECT_LE(e.elapsed_ms, c.max_ms) << c.what;
    }
}

TEST(PublicIp, ASecondCallCarriesNoOldMessage) {
    RUN_ON_MACHINE_OR_SKIP(out, service_on_loopback(), [] {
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
    EXPECT_EQ(out, "{\"public_ip\":{\"ip\":\"unknown\",\"country\":\"unknown\",\"city\":\"unknown\",\"error\":"
                   "\"public_ip: connect to " + HOST + " timed out\"}}\n"
                   "{\"public_ip\":{\"ip\":\"198.51.100.9\",\"country\":\"unknown\",\"city\":\"unknown\"}}");
}

} // namespace
