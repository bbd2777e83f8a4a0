// SPDX-License-Identifier: Apache-2.0
#include "core/Errors.h"
#include "tests/platform/RealURLSession.h"
#include "tests/platform/URLSessionCalls.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvel::test {

namespace {

using Connection = LocalServer::Connection;
using tavrin::Seconds;
using tavrin::URLErrorCode;

/// The result of one request to a server with that behaviour, and the requests it received.
struct Outcome {
    URLResult result;
    std::size_t connections;
    std::vector<LocalServer::Request> requests;
};

Outcome outcomeOf(const LocalServer::Handler& handler, URLRequest request = {}) {
    const TemporaryDirectory folder;
    LocalServer server(handler);
    const auto session = makeRealURLSession({written(folder / "pem", server.authority())});
    request.url = server.url("/path?query=1");
    URLResult result = resultOf(*session, std::move(request));
    return {std::move(result), server.connectionCount(), server.requests()};
}

} // namespace

TEST(FoundationURLSessionTest, SendsTheRequestAsGiven) {
    URLRequest request;
    request.method = "PUT";
    request.headers = {
        {"Content-Type", "application/json"},
        {"Authorization", "Bearer token"},
        {"x-session-policy", "7d"}};
    request.body = std::string("{\"a\":\0\xFF}", 8);
    const Outcome outcome = outcomeOf(answerOK, request);
    ASSERT_EQ(outcome.requests.size(), 1U);
    const LocalServer::Request& arrived = outcome.requests.front();
    EXPECT_EQ(arrived.line, "PUT /path?query=1 HTTP/1.1");
    EXPECT_EQ(arrived.body, request.body);
    EXPECT_EQ(arrived.header("Content-Type"), "application/json");
    EXPECT_EQ(arrived.header("Authorization"), "Bearer token");
    EXPECT_EQ(arrived.header("x-session-policy"), "7d");
    EXPECT_FALSE(arrived.hasHeader("Cookie"));
}

TEST(FoundationURLSessionTest, OneAttemptIsOneRequest) {
    for (const char* method : {"GET", "POST"}) {
        for (const auto end : {&Connection::close, &Connection::cutOff, &Connection::reset}) {
            URLRequest request;
            request.method = method;
            request.body = std::string(method) == "POST" ? std::optional("{}") : std::nullopt;
            const Outcome outcome = outcomeOf(
                [end](Connection& connection) {
                    connection.readRequest();
                    (connection.*end)();
                },
                request);
            EXPECT_TRUE(errorCode(outcome.result)) << method;
            EXPECT_EQ(outcome.connections, 1U) << method;
            EXPECT_EQ(outcome.requests.size(), 1U) << method;
        }
    }
}

TEST(FoundationURLSessionTest, DoesNotFollowRedirectsAndReportsTheirTarget) {
    LocalServer other(answerOK);
    for (const int status : {301, 302, 303, 307, 308}) {
        URLRequest request;
        request.headers = {{"Authorization", "Bearer token"}};
        const Outcome outcome = outcomeOf(
            [&other, status](Connection& connection) {
                connection.readRequest();
                connection.reply(status, "moved", "Location: " + other.url("/x") + "\r\n");
            },
            request);
        EXPECT_EQ(reply(outcome.result), std::pair(status, std::string("moved")));
        EXPECT_EQ(std::get<URLResponse>(outcome.result).redirect, other.url("/x"));
        EXPECT_EQ(outcome.connections, 1U);
    }
    EXPECT_EQ(other.connectionCount(), 0U);
}

TEST(FoundationURLSessionTest, AStalledExchangeTimesOut) {
    URLRequest request;
    request.timeout = Seconds(0.3);
    for (const char* bytes : {"", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345"}) {
        const Outcome outcome = outcomeOf(
            [bytes](Connection& connection) {
                connection.readRequest();
                connection.write(bytes);
                connection.waitForEnd();
            },
            request);
        EXPECT_EQ(errorCode(outcome.result), URLErrorCode::TimedOut) << bytes;
    }
}

TEST(FoundationURLSessionTest, ALongerReplyThanTheLimitIsAnError) {
    const Outcome outcome = outcomeOf([](Connection& connection) {
        connection.readRequest();
        connection.reply(200, std::string(URLSession::maximumReplyBytes + 1, 'x'));
    });
    EXPECT_EQ(errorCode(outcome.result), URLErrorCode::DataLengthExceedsMaximum);
}

TEST(FoundationURLSessionTest, ALineBreakInAHeaderIsNeverSent) {
    URLRequest request;
    request.headers = {{"Authorization", "Bearer x\r\nx-forged: 1"}};
    const Outcome outcome = outcomeOf(answerOK, request);
    EXPECT_EQ(errorCode(outcome.result), URLErrorCode::Unknown);
    EXPECT_EQ(outcome.connections, 0U);
}

TEST(FoundationURLSessionTest, RefusesInvalidAddresses) {
    const auto session = makeRealURLSession({});
    for (const char* url :
         {"https://",
          "https://user:password@127.0.0.1/",
          "https://127.0.0.1/a b",
          "https://127.0.0.1/\r\nx",
          "https://127.0.0.1:99999/"}) {
        EXPECT_EQ(errorCode(resultOf(*session, get(url))), URLErrorCode::BadURL) << url;
    }
}

TEST(FoundationURLSessionTest, RefusesBadServersBeforeAnythingIsSent) {
    using std::chrono::hours;
    const CertificateAuthority authority;
    const CertificateAuthority stranger;
    const TemporaryDirectory folder;
    const auto session = makeRealURLSession({written(folder / "pem", authority.certificate())});
    struct Case {
        const char* name;
        LocalServer::Options options;
        bool isGood;
    };
    const std::vector<Case> cases = {
        {"good", {authority.issue("IP:127.0.0.1")}, true},
        {"expired", {authority.issue("IP:127.0.0.1", hours(-24), hours(-1))}, false},
        {"not valid yet", {authority.issue("IP:127.0.0.1", hours(1), hours(24))}, false},
        {"another address", {authority.issue("IP:127.0.0.2")}, false},
        {"another authority", {stranger.issue("IP:127.0.0.1")}, false},
        {"old TLS", {authority.issue("IP:127.0.0.1"), true, true}, false}};
    for (const Case& each : cases) {
        LocalServer server(answerOK, each.options);
        URLRequest request = get(server.url());
        request.headers = {{"Authorization", "Bearer token"}};
        const URLResult result = resultOf(*session, std::move(request));
        EXPECT_EQ(reply(result).has_value(), each.isGood) << each.name;
        EXPECT_EQ(server.requests().size(), each.isGood ? 1U : 0U) << each.name;
    }
}

TEST(FoundationURLSessionTest, AFileWithoutCertificatesIsAnError) {
    const CertificateAuthority authority;
    const TemporaryDirectory folder;
    const std::string good = authority.certificate();
    for (const auto& file :
         {written(folder / "empty", ""),
          written(folder / "garbage", "no certificate"),
          written(folder / "cut", good + good.substr(0, good.size() / 2)),
          folder / "missing"}) {
        EXPECT_THROW(makeRealURLSession({file}), tavrin::PlatformError) << file;
    }
}

} // namespace orvel::test
