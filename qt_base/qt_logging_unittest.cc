/*
 * Checks the text forms of Qt values and the way Qt messages become log lines. The handler is
 * called directly instead of through Qt, and its output is read back from captured standard error
 * in one test and from log files in a temporary directory in another. Logging settings outlive a
 * test, so the last one replaces its own before it ends.
 */
#include "qt_base/qt_logging.h"

#include "base/files/scoped_temp_dir.h"
#include "base/logging.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qt_base {

TEST(QtLoggingTest, StreamForms)
{
    struct Case
    {
        std::string actual;
        std::string expected;
    };

    auto print = [](const auto& value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    };

    // A QRect built from two points includes both corners: 109 - 10 + 1 = 100 wide and 69 - 20 + 1
    // = 50 high. The string literals are split before "e" because it is a hex digit and would
    // otherwise be read as part of the \x9F escape.
    const Case cases[] = {
        { print(QRect(QPoint(10, 20), QPoint(109, 69))), "QRect(10 20 100x50)" },
        { print(QRect()), "QRect(0 0 0x0)" },
        { print(QPoint(3, -4)), "QPoint(3 -4)" },
        { print(QSize(640, 480)), "QSize(640 480)" },
        { print(QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE4\xBD\xA0")), "Gr\xC3\xBC\xC3\x9F" "e \xE4\xBD\xA0" },
        { print(QString()), "" },
    };

    for (const Case& test : cases)
        EXPECT_EQ(test.actual, test.expected);

    // The same operators reach log statements.
    base::LogStream stream;
    stream << QString::fromLatin1("text ") << QPoint(1, 2);
    EXPECT_EQ(stream.str(), "text QPoint(1 2)");
}

TEST(QtLoggingTest, MessageHandlerMapsSeverityAndLocation)
{
    // Errors reach standard error whatever the settings; the others are written only to the log
    // file, so the level letter is checked on the error forms and on the context forms.
    testing::internal::CaptureStderr();
    messageHandler(QtCriticalMsg, QMessageLogContext(), QStringLiteral("critical text"));
    // The abort after a fatal message belongs to Qt's own code, so this direct call returns and
    // the test goes on.
    messageHandler(QtFatalMsg, QMessageLogContext("widget.cc", 42, "void Widget::paint()", nullptr),
                   QStringLiteral("fatal text"));
    std::string log = testing::internal::GetCapturedStderr();

    EXPECT_NE(log.find(" E <filename>:0 <function>] critical text\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" E widget.cc:42 "), std::string::npos) << log;
    EXPECT_NE(log.find("] fatal text\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(" F "), std::string::npos) << log;
}

TEST(QtLoggingTest, QtMessagesBypassMinimumLevel)
{
    base::ScopedTempDir temp;
    const std::filesystem::path log_dir = temp.path() / "logs";

    base::LoggingSettings settings;
    settings.destination = base::LOG_TO_FILE;
    settings.min_log_level = base::LOG_FATAL;
    settings.log_dir = log_dir;
    ASSERT_TRUE(base::initLogging(settings));

    messageHandler(QtInfoMsg, QMessageLogContext(), QStringLiteral("info text"));
    messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("warning text"));
    // The control: an ordinary statement under the LOG_FATAL minimum is dropped, which proves that
    // the level was in force while the two Qt messages passed.
    LOG(WARNING) << "own warning";
    base::shutdownLogging();

    // Back to a level at which the other tests' error lines are written.
    base::LoggingSettings restored;
    restored.destination = base::LOG_NONE;
    restored.min_log_level = base::LOG_WARNING;
    base::initLogging(restored);

    std::string log;
    // Every file in the directory is joined, so the test need not know how the log file is named.
    for (const auto& entry : std::filesystem::directory_iterator(log_dir))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        log.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    EXPECT_NE(log.find(" I <filename>:0 <function>] info text\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" W <filename>:0 <function>] warning text\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("own warning"), std::string::npos) << log;
}

} // namespace qt_base
