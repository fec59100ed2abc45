/*
 * Checks the single running instance and the choice of language by running a helper program as
 * real processes. start() launches it in a controlled environment, run() also waits for its end
 * and returns its output, and readLine() follows one that keeps running. The helper reports on
 * standard output, one event per line, so the tests compare lines in order. The starts within a
 * test share both temporary folders, which is how a second start can find the first and a stored
 * language can reach the next start.
 */
#include "client/ui/window_test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace client {

namespace {

QString programPath()
{
    return QCoreApplication::applicationDirPath() + "/client_application_test_program";
}

// Every start sees the same private runtime and configuration folders, as the starts of one
// user's session do.
class ApplicationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before programPath(), which asks QCoreApplication for its folder and so needs an
        // application object.
        test::testApplication();
        ASSERT_TRUE(QFile::exists(programPath()));
        QFile::setPermissions(runtime_dir_.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The caller owns the process. Destroying a QProcess that still runs kills it, so a failed
    // assertion leaves no helper behind.
    std::unique_ptr<QProcess> start(const QStringList& arguments,
                                    const QString& system_locale = "en_US.UTF-8")
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime_dir_.path());
        environment.insert("XDG_CONFIG_HOME", config_dir_.path());
        environment.insert("XDG_DATA_HOME", config_dir_.path() + "/data");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // LC_ALL outranks the other locale variables. LANGUAGE is overridden too, as a list
        // inherited from the session could otherwise decide the language.
        environment.insert("LC_ALL", system_locale);
        environment.insert("LANGUAGE", "");

        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        // Keeps log text on standard error out of the lines that the tests compare.
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(programPath(), arguments);
        EXPECT_TRUE(process->waitForStarted(30000));
        return process;
    }

    // Runs a start to its end and returns its output lines.
    QStringList run(const QStringList& arguments, const QString& system_locale = "en_US.UTF-8")
    {
        std::unique_ptr<QProcess> process = start(arguments, system_locale);
        EXPECT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
        return QString::fromUtf8(process->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    static QString readLine(QProcess* process)
    {
        // A chunk may end in the middle of a line, so this waits until a whole one is buffered. A
        // timeout or the end of the process gives a null string, which fails the comparison
        // instead of hanging the test.
        while (!process->canReadLine())
        {
            if (!process->waitForReadyRead(60000))
                return QString();
        }
        return QString::fromUtf8(process->readLine()).trimmed();
    }

    void writeLocale(const QString& locale)
    {
        QDir().mkpath(config_dir_.path() + "/ravlin");
        QFile file(config_dir_.path() + "/ravlin/client.ini");
        // Truncating drops what the starts of the previous case stored. QSettings keeps keys
        // without a group in the General section; with an empty |locale| the file stays empty and
        // no language is stored.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (!locale.isEmpty())
            file.write("[General]\nLocale=" + locale.toUtf8() + "\n");
    }

    QTemporaryDir runtime_dir_;
    QTemporaryDir config_dir_;
};

} // namespace

TEST_F(ApplicationTest, SecondStartActivatesTheFirstOnce)
{
    std::unique_ptr<QProcess> first = start({ "first" });
    ASSERT_EQ(readLine(first.get()), "ready");

    EXPECT_EQ(run({ "second" }), QStringList({ "running" }));
    EXPECT_EQ(readLine(first.get()), "activated");
    EXPECT_EQ(readLine(first.get()), "message:activate");

    // Any other text changes nothing.
    EXPECT_EQ(run({ "send", "activate now" }), QStringList({ "running" }));
    // Being the very next line, this also shows that no "activated" came before it.
    EXPECT_EQ(readLine(first.get()), "message:activate now");

    EXPECT_EQ(run({ "second" }), QStringList({ "running" }));
    EXPECT_EQ(readLine(first.get()), "activated");
    EXPECT_EQ(readLine(first.get()), "message:activate");

    // The end of its input is what the first instance is expected to exit on.
    first->closeWriteChannel();
    ASSERT_TRUE(first->waitForFinished(60000));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_TRUE(first->readAllStandardOutput().trimmed().isEmpty());

    // With the first one gone, the next start is alone.
    std::unique_ptr<QProcess> alone = start({ "second" });
    ASSERT_TRUE(alone->waitForFinished(60000));
    EXPECT_EQ(alone->readAllStandardOutput().trimmed(), "alone");
}

TEST_F(ApplicationTest, LanguageFallsBackToBuiltInTexts)
{
    struct Case
    {
        QString stored;
        QString system_locale;
        QString expected_locale;
        QString expected_text;
    };
    // "de" is expected to end as the built-in English whether it is stored or comes from the
    // system, while a stored "en" or "pt" wins over a German system.
    const Case cases[] = {
        { "", "de_DE.UTF-8", "en", "Hello" },
        { "de", "en_US.UTF-8", "en", "Hello" },
        { "en", "de_DE.UTF-8", "en", "Hello" },
        { "pt", "de_DE.UTF-8", "pt", QString::fromUtf8("Olá") },
        { "", "pt_PT.UTF-8", "pt", QString::fromUtf8("Olá") },
    };

    // The second run of a case uses a German system. In the last case "pt" first comes from pt_PT,
    // so the second run can only get it from the file.
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.stored.toStdString() + " / " + test.system_locale.toStdString());
        writeLocale(test.stored);
        EXPECT_EQ(run({ "locale" }, test.system_locale),
                  QStringList({ test.expected_locale, test.expected_text }));
        // The choice is stored for the next start.
        EXPECT_EQ(run({ "locale" }, "de_DE.UTF-8"),
                  QStringList({ test.expected_locale, test.expected_text }));
    }
}

} // namespace client
