/*
 * Tests the login client from the pure helpers up to real exchanges with local fake servers.
 * Parsing and address building are checked through tables; the other tests write the server
 * address into the client settings, run a login and compare both the signal and what the server
 * received. The setting is shared state that the fixture empties after each test. Request counts
 * on the fake servers show that refused connections delivered no login.
 */
#include "client/ui/api_console.h"

#include "base/audio/log_capture_test_util.h"
#include "client/ui/web_account_test_util.h"
#include "client/ui/window_test_util.h"

#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace client {

namespace {

// An upper limit for a login that hangs; a wait ends as soon as the signal arrives.
constexpr int kHangGuardMs = 60000;

// The temporary QSettings writes its change out when it is destroyed at the end of the statement,
// so a console started afterwards can read it.
void setApiServer(const QString& server)
{
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("ravlin"),
              QStringLiteral("client"))
        .setValue(QStringLiteral("ApiServer"), server);
}

// The default state, with finished still false, is what a timed-out login returns. Tests assert
// finished first, since an empty error alone would look like success.
struct Outcome
{
    bool finished = false;
    QString error;
    QJsonObject result;
};

// Runs one login with a console of its own and waits for the answer. QSignalSpy::wait() notices
// only signals that arrive while it waits, so this depends on the console not emitting inside
// startUserLogin(), even for an invalid address.
Outcome login(const QString& user = QStringLiteral("anna"),
              const QString& password = QStringLiteral("S3cret-pass"))
{
    ApiConsole console;
    QSignalSpy spy(&console, &ApiConsole::replyfinished);
    console.startUserLogin(user, password, QString());
    Outcome outcome;
    if (!spy.wait(kHangGuardMs))
        return outcome;
    EXPECT_EQ(spy.count(), 1);
    outcome.finished = true;
    outcome.error = spy.at(0).at(0).toString();
    outcome.result = spy.at(0).at(1).toJsonObject();
    return outcome;
}

class ApiConsoleTest : public testing::Test
{
protected:
    void SetUp() override { test::testApplication(); }
    // Keeps the address of one test from reaching the next.
    void TearDown() override { setApiServer(QString()); }
};

} // namespace

TEST_F(ApiConsoleTest, ReplyEnvelope)
{
    const QString kFormatError = QStringLiteral("Response format error");
    struct Case
    {
        const char* reply;
        QString error;
        const char* username; // Expected in the result; null for an empty result.
    };
    // The rows cover success with and without usable data, missing fields, wrong types, refusals
    // and text that is not JSON. A code of 0.5 counts as 0, because toInt() falls back to its
    // default for a number that is not whole. Code 3 with an empty "desc" must still yield an
    // error text, or it would pass for success.
    const Case cases[] = {
        { R"({"code":0,"desc":"","data":{"username":"Anna"}})", QString(), "Anna" },
        { R"({"code":0,"desc":"fine"})", QString(), nullptr },
        { R"({"code":0.5,"desc":"","data":{"username":"B"}})", QString(), "B" },
        { R"({"code":0,"desc":"","data":[1,2]})", QString(), nullptr },
        { R"({"code":0})", kFormatError, nullptr },
        { R"({"desc":"x"})", kFormatError, nullptr },
        { R"({"code":"0","desc":""})", kFormatError, nullptr },
        { R"({"code":0,"desc":5})", kFormatError, nullptr },
        { R"({"code":3,"desc":"Wrong password"})", QStringLiteral("Wrong password"), nullptr },
        { R"({"code":3,"desc":""})", kFormatError, nullptr },
        { "[1,2]", kFormatError, nullptr },
        { "", kFormatError, nullptr },
        { "<html><body>Bad gateway</body></html>", kFormatError, nullptr },
    };

    for (const Case& test_case : cases)
    {
        QString error;
        const QJsonObject result = ApiConsole::parseReply(test_case.reply, &error);
        EXPECT_EQ(error, test_case.error) << test_case.reply;
        if (test_case.username)
            EXPECT_EQ(result.value("username").toString(), QString::fromUtf8(test_case.username));
        else
            EXPECT_TRUE(result.isEmpty()) << test_case.reply;
    }
}

TEST_F(ApiConsoleTest, LoginUrlKeepsTheConfiguredPathAndNeedsASafeScheme)
{
    const struct
    {
        const char* setting;
        const char* url; // Empty: refused.
    } cases[] = {
        { "https://acc.example.test:8443", "https://acc.example.test:8443/api/ravlin/userlogin" },
        { "acc.example.test:8443", "https://acc.example.test:8443/api/ravlin/userlogin" },
        { "http://127.0.0.1:8080/gate", "http://127.0.0.1:8080/gate/api/ravlin/userlogin" },
        { "HTTPS://acc.example.test/gate/?q=1", "https://acc.example.test/gate//api/ravlin/userlogin?q=1" },
        { "ftp://acc.example.test", "" },
        { "https://", "" },
        { "", "" },
    };
    for (const auto& test_case : cases)
    {
        const QUrl url = ApiConsole::loginUrl(QString::fromUtf8(test_case.setting));
        EXPECT_EQ(url.toString(), QString::fromUtf8(test_case.url)) << test_case.setting;
    }
}

TEST_F(ApiConsoleTest, LoginPostsJsonAndKeepsThePasswordOutOfTheLog)
{
    test::FakeWebAccount server;
    server.setReply(200, R"({"code":0,"desc":"","data":{"username":"Anna A."}})");
    // The extra "/gate" shows that the login path is appended to a configured path instead of
    // replacing it.
    setApiServer(server.baseUrl() + QStringLiteral("/gate"));

    // Capturing has to begin before the login, or the search for the password below would prove
    // nothing.
    base::ScopedLogCapture log;
    const Outcome outcome = login(QStringLiteral("anna"), QStringLiteral("S3cret-pass"));
    const std::string log_text = log.text();

    ASSERT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.error.isEmpty());
    EXPECT_EQ(outcome.result.value("username").toString(), QStringLiteral("Anna A."));

    ASSERT_EQ(server.requests().size(), 1);
    const test::FakeWebAccount::Request& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/gate/api/ravlin/userlogin");
    EXPECT_EQ(request.headers.value("accept"), "application/json");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("user").toString(), QStringLiteral("anna"));
    EXPECT_EQ(body.value("passwd").toString(), QStringLiteral("S3cret-pass"));
    // login() passes a null QString as the token; it must still go out as a JSON string, not as
    // null or a missing field.
    EXPECT_TRUE(body.value("token").isString());

    // Finding the address proves that the log was really captured, which gives the missing
    // password below its meaning.
    EXPECT_NE(log_text.find("Start user logining. Url: " + server.baseUrl().toStdString()),
              std::string::npos);
    EXPECT_EQ(log_text.find("S3cret-pass"), std::string::npos);
}

TEST_F(ApiConsoleTest, FailuresOfTheService)
{
    test::FakeWebAccount server;
    setApiServer(server.baseUrl());

    // The body alone would count as success, so an error here shows that the HTTP status is judged
    // first.
    server.setReply(404, R"({"code":0,"desc":""})");
    Outcome outcome = login();
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.error.isEmpty()); // The network layer's own words.
    EXPECT_TRUE(outcome.result.isEmpty());

    // The transport succeeds this time, and the error text comes from the reply's "desc".
    server.setReply(200, R"({"code":7,"desc":"Account locked"})");
    outcome = login();
    EXPECT_EQ(outcome.error, QStringLiteral("Account locked"));

    // Nothing listens.
    setApiServer(QStringLiteral("http://127.0.0.1:1"));
    outcome = login();
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.error.isEmpty());
}

TEST_F(ApiConsoleTest, HttpsByDefaultWithCertificateChecks)
{
    const test::TestCertificate certificate = test::makeTestCertificate();
    test::FakeWebAccount tls_server(&certificate);
    tls_server.setReply(200, R"({"code":0,"desc":"","data":{"username":"Anna"}})");
    // Given without a scheme, so the console has to choose https by itself.
    const QString address = QStringLiteral("127.0.0.1:") + QString::number(tls_server.serverPort());

    // A certificate nobody vouches for: refused before anything is sent.
    setApiServer(address);
    Outcome outcome = login();
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_EQ(tls_server.requests().size(), 0);

    // Lasts until the end of the test. Server and address are unchanged, so the login that now
    // succeeds shows that the certificate was the reason for the refusal.
    test::ScopedTrust trust(certificate.certificate);
    outcome = login();
    EXPECT_TRUE(outcome.error.isEmpty());
    EXPECT_EQ(outcome.result.value("username").toString(), QStringLiteral("Anna"));
    EXPECT_EQ(tls_server.requests().size(), 1);

    // A redirect from https down to plain http is not followed.
    test::FakeWebAccount plain_target;
    plain_target.setReply(200, R"({"code":0,"desc":""})");
    // The certificate is trusted by now, so the step down to http is what makes this login fail.
    tls_server.setReply(302, QByteArray(), (plain_target.baseUrl() + "/login").toUtf8());
    outcome = login();
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_EQ(plain_target.requests().size(), 0);

    // A plain service is reached only when the setting names http itself.
    test::FakeWebAccount plain_server;
    plain_server.setReply(200, R"({"code":0,"desc":""})");
    // Again without a scheme: the console tries TLS against a plain server and must fail without
    // falling back to http.
    setApiServer(QStringLiteral("127.0.0.1:") + QString::number(plain_server.serverPort()));
    outcome = login();
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_EQ(plain_server.requests().size(), 0);

    // Refused while the address is built, so the error is the console's own text and not one from
    // the network layer.
    setApiServer(QStringLiteral("ftp://127.0.0.1:") + QString::number(plain_server.serverPort()));
    outcome = login();
    EXPECT_EQ(outcome.error, QStringLiteral("Invalid web service address"));
    EXPECT_EQ(plain_server.requests().size(), 0);
}

TEST_F(ApiConsoleTest, EveryRequestAnswersOnceUnlessTheConsoleIsGone)
{
    test::FakeWebAccount server;
    server.setReply(200, R"({"code":0,"desc":""})");
    // Holding the replies keeps both logins open at the same time; otherwise the first could
    // finish before the second begins.
    server.setHold(true);
    setApiServer(server.baseUrl());

    {
        ApiConsole console;
        QSignalSpy spy(&console, &ApiConsole::replyfinished);
        console.startUserLogin(QStringLiteral("a"), QStringLiteral("b"), QString());
        console.startUserLogin(QStringLiteral("c"), QStringLiteral("d"), QString());
        ASSERT_TRUE(test::waitFor([&]() { return server.heldCount() == 2; }));
        server.release();
        ASSERT_TRUE(test::waitFor([&]() { return spy.count() == 2; }));
    }

    // Declared outside the block because the connected lambda refers to it until the console is
    // destroyed.
    bool signalled = false;
    {
        auto console = std::make_unique<ApiConsole>();
        QObject::connect(console.get(), &ApiConsole::replyfinished, [&]() { signalled = true; });
        console->startUserLogin(QStringLiteral("a"), QStringLiteral("b"), QString());
        // The request must have reached the server before the console goes, or the test would not
        // cover a reply that is still pending.
        ASSERT_TRUE(test::waitFor([&]() { return server.heldCount() == 1; }));
    }
    server.release();
    // Gives a late signal time to arrive; without running the event loop the check below would
    // pass trivially.
    QTest::qWait(100);
    EXPECT_FALSE(signalled);
}

} // namespace client
