/*
 * Checks the single-instance link of Application between real processes. The test process is
 * usually the first instance, and its peers are further runs of a test binary, filtered down to
 * one disabled test that takes its role from environment variables. Children report through
 * standard output and their exit code, while refusals and timeouts are recognised by their log
 * text on stderr. The first instance answers from the event loop of the test's own thread, so the
 * helpers that wait for a child must keep processing events.
 */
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
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <iostream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qt_base {

namespace {

// Environment of a child process started by these tests.
constexpr char kChildMode[] = "ORVEL_TEST_CHILD_MODE";     // "send" or "raw"
constexpr char kChildServer[] = "ORVEL_TEST_CHILD_SERVER"; // raw: socket path
constexpr char kChildLength[] = "ORVEL_TEST_CHILD_LENGTH"; // raw: announced length
constexpr char kChildBody[] = "ORVEL_TEST_CHILD_BODY";     // raw: number of body bytes sent
constexpr char kChildDrip[] = "ORVEL_TEST_CHILD_DRIP";     // raw: one byte every 300 ms
// Must match the name of the TEST below, or the filter selects nothing and the child plays no
// role. The DISABLED_ prefix keeps that test out of ordinary runs.
constexpr char kChildTest[] = "ApplicationChild.DISABLED_Run";

// Ceiling for the loops that wait on another process. It lies well above the 5 s message deadline
// and the 20 s a dripping child may take, so reaching it means a hang.
constexpr int kHangGuardMs = 60000;

// The two fields are independent so that a frame can lie: { 8, 4 } announces eight bytes and
// carries four.
struct Frame
{
    quint32 length;
    int body_size;
};

// Builds the same layout as Application::sendMessage: a big-endian 32-bit length, then the body. {
// 8, 4 } becomes 00 00 00 08 followed by four 'x', eight bytes in all.
QByteArray frameBytes(const Frame& frame)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << frame.length;
    // Appended to the array directly, because streaming a QByteArray would put a second length in
    // front of the body.
    bytes.append(QByteArray(frame.body_size, 'x'));
    return bytes;
}

struct ChildResult
{
    // Stays -1 for a child that crashed or had to be killed, so a check for 0 also catches those.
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
    // The child's stderr joins that of this process, so a stderr capture begun before this call
    // also holds what the child logs.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    EXPECT_TRUE(child.waitForStarted());

    QElapsedTimer timer;
    timer.start();
    // A blocking waitForFinished would starve the first instance, which lives in this thread: it
    // could neither accept the child nor reply, and the child would run into its timeouts.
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

// Copies the environment as it is now, after the fixture has pointed XDG_RUNTIME_DIR at its
// temporary folder. The mode variable also tells TestApplication in the child to keep that folder,
// which is how both sides arrive at the same lock and socket.
QProcessEnvironment childEnvironment(const char* mode)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildMode), QLatin1String(mode));
    return environment;
}

// The raw child creates no Application and cannot work out the socket path itself, so it is handed
// over here.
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
    // Any name will do: the first instance identifies its peer by the /proc link of the process,
    // not by argv[0].
    char name[] = "raw_child";
    char* argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);

    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(std::getenv(kChildServer)));
    ASSERT_TRUE(socket.waitForConnected(10000));

    Frame frame{ static_cast<quint32>(std::strtoul(std::getenv(kChildLength), nullptr, 10)),
                 std::atoi(std::getenv(kChildBody)) };
    // startChild waits for this line. It has to be flushed, since output to a pipe is otherwise
    // held back in the buffer.
    std::cout << "connected" << std::endl;

    QElapsedTimer timer;
    timer.start();
    const QByteArray bytes = frameBytes(frame);
    if (std::getenv(kChildDrip))
    {
        // A byte at a time, for up to 20 s or until the first instance hangs up.
        for (int i = 0; i < bytes.size() && socket.state() == QLocalSocket::ConnectedState &&
                        timer.elapsed() < 20000; ++i)
        {
            socket.write(bytes.mid(i, 1));
            socket.waitForBytesWritten(1000);
            // Serves as the pause between bytes, but ends early when the first instance hangs up.
            socket.waitForDisconnected(300);
        }
    }
    else
    {
        socket.write(bytes);
        // May return after only part of a large frame is written; the rest goes out while the loop
        // below waits for the reply.
        socket.waitForBytesWritten(10000);
    }

    QByteArray reply;
    // Runs until the first instance closes the connection. After a frame that is cut short this
    // takes until its 5 s deadline, because the child itself never hangs up first.
    while (socket.state() == QLocalSocket::ConnectedState && timer.elapsed() < kHangGuardMs)
    {
        socket.waitForReadyRead(1000);
        reply.append(socket.readAll());
    }
    // The reply is written just before the connection closes, so both can arrive together and end
    // the loop with bytes still unread.
    reply.append(socket.readAll());

    // "OK" prints as reply:4f4b. Without an answer the line ends right after the colon, which is
    // why the tests look for "reply:" followed by a newline.
    std::cout << "reply:" << reply.toHex().constData() << std::endl;
}

// Child "send": a second start of the same program.
void runSendChild()
{
    // Same executable path, user and runtime folder give the same lock name, so the lock held by
    // the first instance is found taken. isRunning then creates no server, which sendMessage
    // requires.
    TestApplication test_app;
    ASSERT_TRUE(test_app.app()->isRunning());
    test_app.app()->sendMessage(QByteArrayLiteral("activate"));
}

// Child "first": prints whether it found another copy and where its socket is.
void runFirstChild()
{
    TestApplication test_app;
    const bool running = test_app.app()->isRunning();
    // The flag prints as 0 or 1, so a first instance yields "first:0:" and then the socket path.
    std::cout << "first:" << running << ":" << test_app.app()->serverName().toStdString()
              << std::endl;
}

// Child "wait": a first instance that prints the first message it receives and ends.
void runWaitChild()
{
    TestApplication test_app;
    Application* app = test_app.app();
    ASSERT_FALSE(app->isRunning());
    QObject::connect(app, &Application::messageReceived, app, [app](const QByteArray& message)
    {
        std::cout << "received:" << message.constData() << std::endl;
        app->quit();
    });
    QTimer::singleShot(kHangGuardMs, app, [app]() { app->quit(); });
    // Printed only after isRunning has begun to listen and the handler is connected. A sender
    // started on this signal finds the socket, and its connection waits in the queue until exec
    // runs.
    std::cout << "ready" << std::endl;
    app->exec();
}

// Starts |program| in child mode without waiting for it; returns once it printed |line|.
std::unique_ptr<QProcess> startChild(const QString& program,
                                     const QProcessEnvironment& environment, const char* line)
{
    // The caller owns the process, and destroying a QProcess that still runs kills it, so the
    // pointer must be kept until finishChild is done.
    auto child = std::make_unique<QProcess>();
    child->setProgram(program);
    child->setArguments({ QStringLiteral("--gtest_also_run_disabled_tests"),
                          QStringLiteral("--gtest_filter=") + QLatin1String(kChildTest) });
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start();
    EXPECT_TRUE(child->waitForStarted());

    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(line) && child->state() != QProcess::NotRunning &&
           timer.elapsed() < kHangGuardMs)
    {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Output read here is used up: finishChild returns only what arrives after the chunk that
        // held the line.
        output.append(child->readAllStandardOutput());
    }
    EXPECT_TRUE(output.contains(line)) << output.constData();
    return child;
}

// Waits for a child started by startChild and returns the rest of its output.
QByteArray finishChild(QProcess* child)
{
    QElapsedTimer timer;
    timer.start();
    // Events are processed here too, so that a first instance in this process can still serve the
    // child and its message deadline can fire.
    while (child->state() != QProcess::NotRunning && timer.elapsed() < kHangGuardMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (child->state() != QProcess::NotRunning)
    {
        ADD_FAILURE() << "Child process hangs";
        child->kill();
        child->waitForFinished();
    }
    return child->readAllStandardOutput();
}

// Gives each test a new Application with a temporary runtime folder of its own, so no lock is left
// over from another test. isRunning is left to the tests, since some need this process not to
// become the first instance.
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
        // Goes before the other members, so the handler that appends to received_ is gone while
        // the list still exists.
        test_app_.reset();
    }

    std::unique_ptr<TestApplication> test_app_;
    // Owned by test_app_, and dangling once destroyApp has been called.
    Application* app_ = nullptr;
    QList<QByteArray> received_;
};

} // namespace

// Entry point of the child processes. Run by hand without a mode in the environment, it fails at
// the first assertion.
TEST(ApplicationChild, DISABLED_Run)
{
    const char* mode = std::getenv(kChildMode);
    ASSERT_NE(mode, nullptr);

    if (std::string(mode) == "raw")
        runRawChild();
    else if (std::string(mode) == "send")
        runSendChild();
    else if (std::string(mode) == "first")
        runFirstChild();
    else if (std::string(mode) == "wait")
        runWaitChild();
    else
        FAIL() << "Unknown child mode " << mode;
}

TEST_F(ApplicationTest, SecondStartDeliversActivate)
{
    // Takes the lock and starts listening. Without this call the child would become the first
    // instance itself and fail its own check.
    ASSERT_FALSE(app_->isRunning());
    EXPECT_TRUE(QFile::exists(test_app_->runtimeDir() + QLatin1Char('/') +
                              QFileInfo(app_->serverName()).fileName() + QLatin1String(".lock")));

    testing::internal::CaptureStderr();
    ChildResult child = runChild(QCoreApplication::applicationFilePath(),
                                 childEnvironment("send"));
    std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(child.exit_code, 0);
    // Can be checked as soon as the child has ended: the child waits for the reply, and the first
    // instance writes the reply and emits the message within one call.
    ASSERT_EQ(received_.size(), 1);
    EXPECT_EQ(received_.front(), QByteArrayLiteral("activate"));
    // sendMessage returns nothing, so its failures show only in the child's log lines, which
    // arrive here through the forwarded stderr.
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

    // The limit is 1024 * 1024 = 1048576, so 1048577 is the smallest length that is too large. The
    // first two are refused on the header alone and need no body; the third lacks four bytes and
    // is dropped at the deadline.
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
    // The size check refuses only lengths above the limit, so exactly 1048576 passes.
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
    // A hard link shares the file's contents, yet the process started through it reports the new
    // path, and the path is what the peer check compares.
    std::filesystem::create_hard_link(own, other, error);
    if (error)
    {
        ASSERT_TRUE(std::filesystem::copy_file(own, other));
    }

    testing::internal::CaptureStderr();
    // A "send" child would not do: its lock name is hashed from its own path, so it would find no
    // first instance. The raw child gets the socket path directly, and its frame is valid, so only
    // the peer check can turn it away.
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
    // The runtime folder belongs to TestApplication, not to the Application, so it survives this
    // call. app_ must not be used from here on, hence the copied server name.
    test_app_->destroyApp();
    EXPECT_FALSE(QFile::exists(lock_file));
    EXPECT_FALSE(QFile::exists(server_name));
}

TEST_F(ApplicationTest, SilentOrDrippingPeerDoesNotHoldTheFirstInstance)
{
    ASSERT_FALSE(app_->isRunning());

    // A peer that announces a large message and sends it a byte at a time.
    QProcessEnvironment drip = rawChildEnvironment(*app_, { 1000, 1000 });
    // Only the presence of the variable counts, not its value.
    drip.insert(QLatin1String(kChildDrip), QStringLiteral("1"));
    testing::internal::CaptureStderr();
    // Returns once the dripping peer is connected, so its connection is ahead of the real second
    // start.
    std::unique_ptr<QProcess> dripper =
        startChild(QCoreApplication::applicationFilePath(), drip, "connected");

    // Meanwhile a real second start is answered at once.
    ChildResult sender = runChild(QCoreApplication::applicationFilePath(),
                                  childEnvironment("send"));
    const QByteArray drip_output = finishChild(dripper.get());
    std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(sender.exit_code, 0);
    ASSERT_EQ(received_.size(), 1);
    EXPECT_EQ(received_.front(), QByteArrayLiteral("activate"));
    // A sender gives up after 1.5 s without a reply, far sooner than the 5 s deadline, so a first
    // instance held up by the dripper would show here. The dripper itself does not log this text,
    // as its header is complete after four bytes.
    EXPECT_EQ(log.find("Timeout when reading a message"), std::string::npos) << log;

    // The dripping peer is dropped at the deadline without an answer.
    EXPECT_TRUE(drip_output.contains("reply:\n")) << drip_output.constData();
    // At about 300 ms a byte, some 17 bytes arrive in 5 s: four of the header and about 13 of the
    // 1000 announced.
    EXPECT_NE(log.find("Incomplete message: "), std::string::npos) << log;
}

TEST_F(ApplicationTest, PrivateFolderWhenTheSessionHasNoRuntimeFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString tmp = root.path() + QStringLiteral("/tmp");
    const QString home = root.path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(tmp) && QDir().mkpath(home));

    const QString in_tmp = tmp + QStringLiteral("/orvel-runtime-") + QString::number(geteuid());
    const QString in_home = home + QStringLiteral("/.cache/orvel-runtime");
    const QString elsewhere = root.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Neither the session's runtime folder nor Qt's own fallback is a folder, so Qt has none to
    // offer.
    const QString not_a_folder = root.path() + QStringLiteral("/runtime");
    // Opening for writing creates an empty file, which stays when the temporary QFile closes it.
    ASSERT_TRUE(QFile(not_a_folder).open(QIODevice::WriteOnly));
    const passwd* account = getpwuid(geteuid());
    ASSERT_TRUE(account);
    // Qt's own fallback is a folder named after the user inside the temporary folder, so a plain
    // file has to occupy that name as well.
    ASSERT_TRUE(QFile(tmp + QStringLiteral("/runtime-") + QString::fromLocal8Bit(account->pw_name))
                    .open(QIODevice::WriteOnly));

    // The cases build on each other and must keep their order: the link made by the second still
    // blocks the temporary folder in the third. Its target is a real folder of our own, so only a
    // check that does not follow links, as lstat does, refuses it.
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        QString expected_folder; // Empty: no lock at all.
    } cases[] = {
        { "temporary folder", []() {}, in_tmp },
        // Someone else's link in the temporary folder is not ours to use.
        { "temporary folder taken",
          [&]() { QDir(in_tmp).removeRecursively(); QFile::link(elsewhere, in_tmp); }, in_home },
        { "both taken",
          [&]() { QDir(in_home).removeRecursively(); QFile(in_home).open(QIODevice::WriteOnly); },
          QString() },
    };

    for (Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        test.prepare();

        QProcessEnvironment environment = childEnvironment("first");
        // Replaces the fixture's folder, which childEnvironment has copied along. TMPDIR and HOME
        // then steer the two fallbacks into the test's own tree.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), not_a_folder);
        environment.insert(QStringLiteral("TMPDIR"), tmp);
        environment.insert(QStringLiteral("HOME"), home);

        testing::internal::CaptureStderr();
        ChildResult child = runChild(QCoreApplication::applicationFilePath(), environment);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(child.exit_code, 0);

        // The program runs as the first instance in every case.
        const QByteArray prefix = "first:0:";
        // The test framework prints to the same output, so the line is searched for and cut at its
        // newline.
        const int at = child.output.indexOf(prefix);
        ASSERT_GE(at, 0) << child.output.constData();
        const QString server_name = QString::fromUtf8(
            child.output.mid(at + prefix.size()).split('\n').front());

        if (test.expected_folder.isEmpty())
        {
            EXPECT_NE(log.find("running without the single-instance check"), std::string::npos)
                << log;
            // Without a folder the server name is only a slash and the identifier, so there is no
            // folder to examine.
            continue;
        }

        EXPECT_EQ(QFileInfo(server_name).path().toStdString(), test.expected_folder.toStdString());
        struct stat info;
        ASSERT_EQ(lstat(QFile::encodeName(test.expected_folder).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // Checks the exact mode: the owner has full access, group and others have none.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

TEST_F(ApplicationTest, FirstInstanceReplacedByAnUpgradeIsStillFound)
{
    // A first instance runs from a file that is then replaced, as an upgrade does.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Both starts use this one path, so they hash to the same lock name. Working on a copy leaves
    // the running test binary alone.
    const QString program = folder.path() + QStringLiteral("/qt_base_unittests");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));

    std::unique_ptr<QProcess> first = startChild(program, childEnvironment("wait"), "ready");

    // The first instance keeps running from the removed file, and its /proc link now ends in "
    // (deleted)". The peer check strips that ending, so the path equals that of the new copy.
    ASSERT_TRUE(QFile::remove(program));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));

    testing::internal::CaptureStderr();
    ChildResult second = runChild(program, childEnvironment("send"));
    const QByteArray first_output = finishChild(first.get());
    std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(second.exit_code, 0);
    // The first child prints this only when it has accepted the second start as the same program
    // and read its message.
    EXPECT_TRUE(first_output.contains("received:activate")) << first_output.constData();
    EXPECT_EQ(log.find("Attempt to connect from unknown application"), std::string::npos) << log;
}

} // namespace qt_base
