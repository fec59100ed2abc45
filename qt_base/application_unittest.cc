#include "qt_base/application.h"

#include "qt_base/application_test_util.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace qt_base {

namespace {

// Environment of a child process started by these tests.
constexpr char kChildMode[] = "ORVEL_TEST_CHILD_MODE";     // "send" or "raw"
constexpr char kChildServer[] = "ORVEL_TEST_CHILD_SERVER"; // raw: socket path
constexpr char kChildLength[] = "ORVEL_TEST_CHILD_LENGTH"; // raw: announced length
constexpr char kChildBody[] = "ORVEL_TEST_CHILD_BODY";     // raw: number of body bytes sent
constexpr char kChildTest[] = "ApplicationChild.DISABLED_Run";

constexpr int kHangGuardMs = 60000;

struct Frame
{
    quint32 length;
    int body_size;
};

QByteArray frameBytes(const Frame& frame)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << frame.length;
    bytes.append(QByteArray(frame.body_size, 'x'));
    return bytes;
}

struct ChildResult
{
    int exit_code = -1;
    QByteArray output;
};

// Starts |program| (this test binary or a copy of it) in child mode and serves the first
// instance's events until it ends.
ChildResult runChild(const QString& program, const QProcessEnvironment& environment)
{
    QProcess child;
    child.setProgram(program);
    child.setArguments({ QStringLiteral("--gtest_also_run_disabled_tests"),
                         QStringLiteral("--gtest_filter=") + QLatin1String(kChildTest) });
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    EXPECT_TRUE(child.waitForStarted());

    QElapsedTimer timer;
    timer.start();
    while (child.state() != QProcess::NotRunning && timer.elapsed() < kHangGuardMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);

    if (child.state() != QProcess::NotRunning)
    {
        ADD_FAILURE() << "Child process hangs";
        child.kill();
        child.waitForFinished();
    }

    ChildResult result;
    result.exit_code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    result.output = child.readAllStandardOutput();
    return result;
}

QProcessEnvironment childEnvironment(const char* mode)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildMode), QLatin1String(mode));
    return environment;
}

QProcessEnvironment rawChildEnvironment(const Application& app, const Frame& frame)
{
    QProcessEnvironment environment = childEnvironment("raw");
    environment.insert(QLatin1String(kChildServer), app.serverName());
    environment.insert(QLatin1String(kChildLength), QString::number(frame.length));
    environment.insert(QLatin1String(kChildBody), QString::number(frame.body_size));
    return environment;
}

// Child "raw": sends one frame as it is and prints what came back before the first instance
// closed the connection ("reply:<hex>").
void runRawChild()
{
    int argc = 1;
    char name[] = "raw_child";
    char* argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);

    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(std::getenv(kChildServer)));
    ASSERT_TRUE(socket.waitForConnected(10000));

    Frame frame{ static_cast<quint32>(std::strtoul(std::getenv(kChildLength), nullptr, 10)),
                 std::atoi(std::getenv(kChildBody)) };
    socket.write(frameBytes(frame));
    socket.waitForBytesWritten(10000);

    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    while (socket.state() == QLocalSocket::ConnectedState && timer.elapsed() < kHangGuardMs)
    {
        socket.waitForReadyRead(1000);
        reply.append(socket.readAll());
    }
    reply.append(socket.readAll());

    std::cout << "reply:" << reply.toHex().constData() << std::endl;
}

// Child "send": a second start of the same program.
void runSendChild()
{
    TestApplication test_app;
    ASSERT_TRUE(test_app.app()->isRunning());
    test_app.app()->sendMessage(QByteArrayLiteral("activate"));
}

class ApplicationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        test_app_ = std::make_unique<TestApplication>();
        app_ = test_app_->app();
        QObject::connect(app_, &Application::messageReceived, app_,
                         [this](const QByteArray& message) { received_.append(message); });
    }

    void TearDown() override
    {
        test_app_.reset();
    }

    std::unique_ptr<TestApplication> test_app_;
    Application* app_ = nullptr;
    QList<QByteArray> received_;
};

} // namespace

TEST(ApplicationChild, DISABLED_Run)
{
    const char* mode = std::getenv(kChildMode);
    ASSERT_NE(mode, nullptr);

    if (std::string(mode) == "raw")
        runRawChild();
    else if (std::string(mode) == "send")
        runSendChild();
    else
        FAIL() << "Unknown child mode " << mode;
}

TEST_F(ApplicationTest, SecondStartDeliversActivate)
{
    ASSERT_FALSE(app_->isRunning());
    EXPECT_TRUE(QFile::exists(test_app_->runtimeDir() + QLatin1Char('/') +
                              QFileInfo(app_->serverName()).fileName() + QLatin1String(".lock")));

    testing::internal::CaptureStderr();
    ChildResult child = runChild(QCoreApplication::applicationFilePath(),
                                 childEnvironment("send"));
    std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(child.exit_code, 0);
    ASSERT_EQ(received_.size(), 1);
    EXPECT_EQ(received_.front(), QByteArrayLiteral("activate"));
    for (const char* failure : { "Could not connect to server", "Timeout when sending a message",
                                 "Timeout when reading a message", "Unknown status code" })
    {
        EXPECT_EQ(log.find(failure), std::string::npos) << log;
    }

    // The first instance never sends.
    testing::internal::CaptureStderr();
    app_->sendMessage(QByteArrayLiteral("activate"));
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Attempt to send a message from the first instance of the application"),
              std::string::npos);
}

TEST_F(ApplicationTest, BadFramesGetNoAnswer)
{
    ASSERT_FALSE(app_->isRunning());

    struct Case
    {
        const char* name;
        Frame frame;
        const char* log;
    } cases[] = {
        { "empty", { 0, 0 }, "Message has an incorrect size: 0" },
        { "too large", { 1048577, 0 }, "Message has an incorrect size: 1048577" },
        { "cut short", { 8, 4 }, "Incomplete message: 4 of 8 bytes" },
    };

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);

        testing::internal::CaptureStderr();
        ChildResult child = runChild(QCoreApplication::applicationFilePath(),
                                     rawChildEnvironment(*app_, test.frame));
        std::string log = testing::internal::GetCapturedStderr();

        EXPECT_EQ(child.exit_code, 0);
        EXPECT_TRUE(child.output.contains("reply:\n")) << child.output.constData();
        EXPECT_NE(log.find(test.log), std::string::npos) << log;
    }

    EXPECT_TRUE(received_.isEmpty());

    // The largest frame allowed still gets through, which shows the refusals above were the size.
    testing::internal::CaptureStderr();
    ChildResult child = runChild(QCoreApplication::applicationFilePath(),
                                 rawChildEnvironment(*app_, { 1048576, 1048576 }));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(child.output.contains("reply:" + QByteArrayLiteral("OK").toHex() + "\n"))
        << child.output.constData();
    ASSERT_EQ(received_.size(), 1);
    EXPECT_EQ(received_.front().size(), 1048576);
}

TEST_F(ApplicationTest, ForeignExecutableIsRefused)
{
    ASSERT_FALSE(app_->isRunning());

    // Same bytes, another executable path: a hard link where the file system allows, else a copy.
    QTemporaryDir other_dir;
    ASSERT_TRUE(other_dir.isValid());
    std::filesystem::path own = QCoreApplication::applicationFilePath().toStdString();
    std::filesystem::path other = (other_dir.path() + QLatin1Char('/')).toStdString() +
                                  own.filename().string();
    std::error_code error;
    std::filesystem::create_hard_link(own, other, error);
    if (error)
    {
        ASSERT_TRUE(std::filesystem::copy_file(own, other));
    }

    testing::internal::CaptureStderr();
    ChildResult child = runChild(QString::fromStdString(other.string()),
                                 rawChildEnvironment(*app_, { 8, 8 }));
    std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(child.exit_code, 0);
    EXPECT_TRUE(child.output.contains("reply:\n")) << child.output.constData();
    EXPECT_NE(log.find("Attempt to connect from unknown application"), std::string::npos) << log;
    EXPECT_TRUE(received_.isEmpty());
}

TEST_F(ApplicationTest, LockFileGoesWithFirstInstance)
{
    ASSERT_FALSE(app_->isRunning());
    const QString lock_file =
        test_app_->runtimeDir() + QLatin1Char('/') + QFileInfo(app_->serverName()).fileName() +
        QLatin1String(".lock");
    EXPECT_TRUE(QFile::exists(lock_file));
    EXPECT_TRUE(QFile::exists(app_->serverName()));

    // Destroying only the application keeps the runtime folder to look into.
    const QString server_name = app_->serverName();
    test_app_->destroyApp();
    EXPECT_FALSE(QFile::exists(lock_file));
    EXPECT_FALSE(QFile::exists(server_name));
}

} // namespace qt_base
