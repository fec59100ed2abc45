/*
 * Tests import and export against real files in a temporary folder, with the message boxes
 * answered by a helper that records what was shown. One test feeds unusable sources and checks
 * that the stored port stays; the other carries settings in and out again and checks the overwrite
 * question. Both check the exact box texts, so a changed wording in the tested code fails here.
 */
#include "host/ui/settings_util.h"

#include "base/settings/json_settings.h"
#include "host/host_settings.h"
#include "host/ui/host_ui_test_util.h"

#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace host {

namespace {

void writeText(const std::filesystem::path& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the tested code reads it.
    std::ofstream(path) << text;
}

base::JsonSettings::Map readMap(const std::filesystem::path& path)
{
    base::JsonSettings::Map map;
    // ASSERT_TRUE cannot be used in a function that returns a value; after a failure the test goes
    // on with whatever the map holds.
    EXPECT_TRUE(base::JsonSettings::readFile(path, map, base::JsonSettings::Encrypted::NO));
    return map;
}

} // namespace

TEST(SettingsUtilTest, ImportRefusalsLeaveSettingsAlone)
{
    ScopedHostSettingsFile file;
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    { HostSettings().setTcpPort(1234); }

    struct Case
    {
        const char* name;
        const char* content; // nullptr: no file.
        const char* message;
    };
    // The array is well-formed JSON and is still refused, with the same message as plain text:
    // settings need named keys.
    const Case cases[] = {
        { "missing.json", nullptr, "Source settings file does not exist." },
        { "text.json", "just text", "Unable to read the source file: the file is damaged or has an unknown format." },
        { "array.json", "[1, 2]", "Unable to read the source file: the file is damaged or has an unknown format." },
    };

    for (const Case& test_case : cases)
    {
        if (test_case.content)
            writeText(folder / test_case.name, test_case.content);

        ModalAnswerer answerer;
        EXPECT_FALSE(SettingsUtil::importFromFile(folder / test_case.name, false, nullptr));
        // Stops the test unless exactly one box was seen, which also guards the index below.
        ASSERT_EQ(answerer.seen().size(), 1u) << test_case.name;
        EXPECT_EQ(answerer.seen()[0].text, QString::fromLatin1(test_case.message));
        // A new HostSettings object still gives the port set before the loop, so the refused
        // import wrote nothing.
        EXPECT_EQ(HostSettings().tcpPort(), 1234);

        // Quiet: the same answer without a box.
        ModalAnswerer quiet;
        EXPECT_FALSE(SettingsUtil::importFromFile(folder / test_case.name, true, nullptr));
        EXPECT_TRUE(quiet.seen().empty());
    }
}

TEST(SettingsUtilTest, ImportExportRoundTripAndOverwriteQuestion)
{
    ScopedHostSettingsFile file;
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();

    // Exporting before any host settings exist fails.
    EXPECT_FALSE(SettingsUtil::exportToFile(folder / "none.json", true, nullptr));

    writeText(folder / "in.json",
              R"({"TcpPort":"7100","Router":{"Nested":"yes"},"OneTimePassword":"false"})");
    {
        ModalAnswerer answerer;
        EXPECT_TRUE(SettingsUtil::importFromFile(folder / "in.json", false, nullptr));
        // One box, the success message: there were no host settings yet, so no overwrite question
        // came first.
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].text,
                  QStringLiteral("The configuration was successfully imported."));
    }
    EXPECT_EQ(HostSettings().tcpPort(), 7100);

    // The target starts with a key the source lacks. If the export merged instead of replacing,
    // "Old" would survive and the last comparison would fail.
    writeText(folder / "out.json", R"({"Old":"1"})");
    {
        // Existing target: No keeps it.
        ModalAnswerer answerer;
        answerer.setAnswer(QStringLiteral("Warning"), QMessageBox::No);
        EXPECT_FALSE(SettingsUtil::exportToFile(folder / "out.json", false, nullptr));
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].text,
                  QStringLiteral("The existing settings will be overwritten. Continue?"));
    }
    EXPECT_TRUE(SettingsUtil::exportToFile(folder / "out.json", true, nullptr));
    // Parsed maps are compared rather than bytes, so layout does not matter; the nested "Router"
    // key has to survive both copies.
    EXPECT_EQ(readMap(folder / "out.json"), readMap(folder / "in.json"));
}

} // namespace host
