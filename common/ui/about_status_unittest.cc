/*
 * Tests the widgets by showing them for real, clicking or triggering their controls and reading
 * the results back, and checks the display names of session types against a table. Child widgets
 * are looked up by object name, so renaming one in a form makes findChild return null here. The
 * expected texts are the untranslated source strings.
 */
#include "common/ui/about_dialog.h"
#include "common/ui/language_action.h"
#include "common/ui/session_type.h"
#include "common/ui/status_dialog.h"
#include "common/ui/widget_test_util.h"

#include <QActionGroup>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace common {

TEST(AboutDialogTest, ShowsNameAndVersionAndCloses)
{
    AboutDialog dialog("Orvel Host");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    EXPECT_EQ(dialog.windowTitle(), "About");
    EXPECT_EQ(dialog.findChild<QLabel*>("label_name")->text(), "Orvel Host");
    // Follows currentVersion(), which returns 2, 10, 0, 0; raising the version there means
    // changing this text too.
    EXPECT_EQ(dialog.findChild<QLabel*>("label_version")->text(), "Version: 2.10.0.0");
    saveScreenshot(&dialog, "about_dialog");

    QTest::mouseClick(dialog.findChild<QPushButton*>("push_button_close"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(StatusDialogTest, CollectsTimeStampedLinesAndCloses)
{
    StatusDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    dialog.addMessage("Connecting to 192.168.1.20:7050...");
    dialog.addMessage("Authentication passed");
    dialog.addMessage("Session started: desktop manage");

    const QStringList lines =
        dialog.findChild<QPlainTextEdit*>("edit_status")->toPlainText().split('\n');
    // Stops the test before lines[1] is read from a list that is too short.
    ASSERT_EQ(lines.size(), 3);
    // The time depends on the clock, so only its digit pattern is matched, as in 14:05:09; the
    // anchors reject extra text around the message.
    const QRegularExpression line("^\\d\\d:\\d\\d:\\d\\d Authentication passed$");
    EXPECT_TRUE(line.match(lines[1]).hasMatch()) << lines[1].toStdString();
    saveScreenshot(&dialog, "status_dialog");

    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonbox");
    QTest::mouseClick(buttons->button(QDialogButtonBox::Close), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    // The lines live as long as the dialog.
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("edit_status")->blockCount(), 3);
}

TEST(LanguageActionTest, OneCheckedLanguageInAnExclusiveMenu)
{
    QMainWindow window;
    QMenu* menu = window.menuBar()->addMenu("Language");
    // Declared after the window so that it is destroyed first, together with the actions it owns;
    // the window would otherwise delete a child that lives on the stack.
    QActionGroup group(&window);
    group.setExclusive(true);

    const std::pair<const char*, const char*> kLanguages[] = {
        {"de", "Deutsch"}, {"en", "English"}, {"pt", "Português"}, {"ru", "Русский"}};
    for (const auto& [code, name] : kLanguages)
    {
        auto* action = new LanguageAction(code, name, &group);
        action->setCheckable(true);
        // Only "en" starts checked, which gives the later trigger a checked entry to replace.
        action->setChecked(action->locale() == "en");
        menu->addAction(action);
    }

    QString chosen;
    QObject::connect(&group, &QActionGroup::triggered, [&](QAction* action) {
        chosen = static_cast<LanguageAction*>(action)->locale();
    });

    window.resize(320, 220);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // popup() returns at once, whereas exec() would hold the test until the menu closed.
    menu->popup(window.mapToGlobal(QPoint(0, window.menuBar()->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::qWait(50);

    // Menu and window in one picture.
    QPixmap picture = window.grab();
    {
        // The inner block ends the painter before the pixmap is saved.
        QPainter painter(&picture);
        // The menu is a window of its own, so window.grab() lacks it. The difference of the two
        // global origins is its place in the picture: (100, 130) minus (100, 100) draws it at (0,
        // 30).
        painter.drawPixmap(menu->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)),
                           menu->grab());
    }
    const QString dir = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        picture.save(dir + "/language_action.png");

    // Index 2 is "pt", in order of creation. Triggering it checks it, and the exclusive group then
    // unchecks "en" at index 1.
    group.actions()[2]->trigger();
    menu->close();
    EXPECT_EQ(chosen, "pt");
    EXPECT_EQ(group.checkedAction()->text(), "Português");
    EXPECT_FALSE(group.actions()[1]->isChecked());
}

TEST(SessionTypeTest, DisplayNames)
{
    // The int key lets the table hold 3, written without an enumerator name. An empty expected
    // name also matches the null QString that the default branch returns.
    const std::pair<int, const char*> kCases[] = {
        {proto::SESSION_TYPE_DESKTOP_MANAGE, "Desktop Manage"},
        {proto::SESSION_TYPE_DESKTOP_VIEW, "Desktop View"},
        {proto::SESSION_TYPE_FILE_TRANSFER, "File Transfer"},
        {proto::SESSION_TYPE_SYSTEM_INFO, "System Information"},
        {proto::SESSION_TYPE_TEXT_CHAT, "Text Chat"},
        {proto::SESSION_TYPE_UNKNOWN, ""},
        {proto::SESSION_TYPE_ALL, ""},
        {3, ""},
    };
    for (const auto& [type, name] : kCases)
        EXPECT_EQ(sessionTypeToLocalizedString(static_cast<proto::SessionType>(type)), name) << type;
}

} // namespace common
