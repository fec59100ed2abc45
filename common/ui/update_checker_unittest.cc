#include "common/ui/update_checker.h"

#include "base/failure_handler.h"
#include "common/ui/widget_test_util.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace common {

namespace {

constexpr int kHangGuardMs = 60000;

const QByteArray kReply = "<update><version>2.10.1</version></update>";

// Runs one check; returns the result, or a null array when finished() never came.
QByteArray check(const QString& server, const QString& package = QStringLiteral("host"),
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(30000))
{
    UpdateChecker checker;
    QSignalSpy spy(&checker, &UpdateChecker::finished);
    checker.setUpdateServer(server);
    checker.setPackageName(package);
    checker.setTransferTimeout(timeout);
    checker.start();
    if (!spy.wait(kHangGuardMs))
        return QByteArray();
    EXPECT_EQ(spy.count(), 1);
    QByteArray result = spy.at(0).at(0).toByteArray();
    return result.isNull() ? QByteArray("") : result;
}

// Trusts |certificate| as the only certificate authority while it lives.
class ScopedTrust
{
public:
    explicit ScopedTrust(const QSslCertificate& certificate)
        : saved_(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration configuration = saved_;
        configuration.setCaCertificates({certificate});
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    ~ScopedTrust() { QSslConfiguration::setDefaultConfiguration(saved_); }

private:
    QSslConfiguration saved_;
};

std::atomic<pid_t> g_probed_thread{ 0 };
std::atomic<int> g_probed_flags{ 0 };

// Runs on the alternate signal stack of the signalled thread when it has one.
void onProbe(int, siginfo_t*, void*)
{
    stack_t stack = {};
    sigaltstack(nullptr, &stack);
    g_probed_flags = stack.ss_flags;
    g_probed_thread = static_cast<pid_t>(syscall(SYS_gettid));
}

// The threads of this process by id, with their names.
std::map<pid_t, std::string> threads()
{
    std::map<pid_t, std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        result[static_cast<pid_t>(std::stoi(entry.path().filename().string()))] = name;
    }
    return result;
}

} // namespace

// The checker's thread and those Qt starts for its request (network, bus) each have a stack for
// signal handlers, so that a stack overflow there still writes its dump.
TEST(UpdateCheckerTest, ItsThreadsHaveAlternateSignalStacks)
{
    // As every program's installFailureHandler() does.
    base::giveNewThreadsAlternateSignalStacks();

    TestHttpServer server;
    server.setResponse("/update", {200, kReply, QByteArray(), true});
    const std::map<pid_t, std::string> before = threads();

    UpdateChecker checker;
    checker.setUpdateServer(server.baseUrl());
    checker.setPackageName("host");
    checker.start();
    QElapsedTimer timer;
    timer.start();
    while (server.heldCount() == 0 && timer.elapsed() < kHangGuardMs)
        QTest::qWait(10);
    ASSERT_EQ(server.heldCount(), 1);

    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_sigaction = &onProbe;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);

    int probed = 0;
    for (const auto& [id, name] : threads())
    {
        if (before.count(id))
            continue;
        g_probed_thread = 0;
        ASSERT_EQ(syscall(SYS_tgkill, getpid(), id, SIGUSR2), 0);
        timer.restart();
        while (g_probed_thread != id && timer.elapsed() < kHangGuardMs)
            QTest::qWait(1);
        ASSERT_EQ(g_probed_thread.load(), id) << name;
        EXPECT_TRUE(g_probed_flags & SS_ONSTACK) << name;
        ++probed;
    }
    sigaction(SIGUSR2, &previous, nullptr);
    EXPECT_GE(probed, 1);
    server.release();
}

TEST(UpdateCheckerTest, AsksForThePackageAndOwnVersionUnderTheServerPath)
{
    TestHttpServer server;
    server.setResponse("/api/ravlin/update", {200, kReply});

    EXPECT_EQ(check("HTTP://127.0.0.1:" + QString::number(server.port()) + "/api/ravlin?x=1"),
              kReply);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0], "/api/ravlin/update?package=host&version=2.10.0");
}

TEST(UpdateCheckerTest, FailuresGiveAnEmptyResult)
{
    TestHttpServer server;
    server.setResponse("/update", {200, QByteArray()});
    server.setResponse("/error/update", {500, "<update><version>9</version></update>"});
    server.setResponse("/slow/update", {200, kReply, QByteArray(), true});

    const struct
    {
        const char* name;
        QString server;
        std::chrono::milliseconds timeout;
    } kCases[] = {
        {"empty body", server.baseUrl(), std::chrono::milliseconds(30000)},
        {"HTTP error status", server.baseUrl() + "/error", std::chrono::milliseconds(30000)},
        {"no answer within the time-out", server.baseUrl() + "/slow",
         std::chrono::milliseconds(300)},
        {"nothing listens", "http://127.0.0.1:1", std::chrono::milliseconds(30000)},
        {"other scheme", "ftp://127.0.0.1:" + QString::number(server.port()),
         std::chrono::milliseconds(30000)},
        {"no host", "https://", std::chrono::milliseconds(30000)},
    };

    for (const auto& test_case : kCases)
        EXPECT_EQ(check(test_case.server, "host", test_case.timeout), QByteArray("")) << test_case.name;

    // The time-out case did reach the server, which never answered.
    EXPECT_TRUE(server.requests().contains("/slow/update?package=host&version=2.10.0"));
}

TEST(UpdateCheckerTest, CheckerDestroyedWhileTheServerThinks)
{
    TestHttpServer server;
    server.setResponse("/update", {200, kReply, QByteArray(), true});

    bool finished = false;
    {
        UpdateChecker checker;
        QObject::connect(&checker, &UpdateChecker::finished, [&]() { finished = true; });
        checker.setUpdateServer(server.baseUrl());
        checker.setPackageName("client");
        checker.start();
        checker.start(); // A second start does nothing.

        QElapsedTimer timer;
        timer.start();
        while (server.heldCount() == 0 && timer.elapsed() < kHangGuardMs)
            QTest::qWait(10);
        ASSERT_EQ(server.heldCount(), 1);
    }
    // The worker and its thread are gone with the checker; nothing arrives later.
    server.release();
    QTest::qWait(50);
    EXPECT_FALSE(finished);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(UpdateCheckerTest, TlsIsCheckedAndIsTheDefaultScheme)
{
    const TestCertificate certificate = makeTestCertificate();
    TestHttpServer tls_server(&certificate);
    tls_server.setResponse("/update", {200, kReply});
    tls_server.setResponse("/to-http/update", {302, QByteArray(), "http://127.0.0.1:1/update"});
    const QString address = "127.0.0.1:" + QString::number(tls_server.port());

    // Not trusted: the certificate check fails the request.
    EXPECT_EQ(check("https://" + address), QByteArray(""));
    EXPECT_EQ(tls_server.requests().size(), 0);

    ScopedTrust trust(certificate.certificate);
    EXPECT_EQ(check("https://" + address), kReply);
    // An address without a scheme means https.
    EXPECT_EQ(check(address), kReply);
    // A redirect from https down to http is not followed.
    EXPECT_EQ(check("https://" + address + "/to-http"), QByteArray(""));
    EXPECT_EQ(tls_server.requests().size(), 3);
}

} // namespace common
