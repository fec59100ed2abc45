/*
 * Drives the real window through its public slots and simulated clicks, then checks widgets,
 * signals and geometry. Child widgets are looked up by object name, so renaming one in the form
 * breaks these tests. Client lists are built by a small helper and fed straight to
 * onClientListChanged(), so no service is needed. Tests that depend on the window's delayed
 * positioning let the event loop run before they go on.
 */
#include "host/ui/notifier_window.h"

#include "host/ui/host_ui_test_util.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace host {

namespace {

// Derives each computer name from the id, so id 9 is listed as "computer-9".
UserSessionAgent::ClientList clients(std::initializer_list<std::pair<uint32_t, proto::SessionType>> list)
{
    UserSessionAgent::ClientList result;
    for (const auto& [id, type] : list)
        result.emplace_back(id, "computer-" + std::to_string(id), type);
    return result;
}

// Returns null when no tool button has that name, and callers use the result unchecked.
QToolButton* button(NotifierWindow* window, const char* name)
{
    return window->findChild<QToolButton*>(QString::fromLatin1(name));
}

} // namespace

// Runs one session type per window, so each row of the table stands for a list with that type
// alone.
TEST(NotifierWindowTest, ToolbarButtonsFollowSessionTypes)
{
    struct Case
    {
        proto::SessionType type;
        bool lock_buttons;
        bool pause;
    };
    const Case cases[] = {
        { proto::SESSION_TYPE_DESKTOP_MANAGE, true, true },
        { proto::SESSION_TYPE_DESKTOP_VIEW, false, true },
        { proto::SESSION_TYPE_FILE_TRANSFER, false, false },
        { proto::SESSION_TYPE_TEXT_CHAT, false, false },
    };

    for (const Case& test_case : cases)
    {
        NotifierWindow window;
        // isVisible() is true only when the parents are visible too, so without this call the
        // expected true values would fail.
        window.show();
        window.onClientListChanged(clients({ { 1, test_case.type } }));

        EXPECT_EQ(button(&window, "button_lock_mouse")->isVisible(), test_case.lock_buttons);
        EXPECT_EQ(button(&window, "button_lock_keyboard")->isVisible(), test_case.lock_buttons);
        EXPECT_EQ(button(&window, "button_pause")->isVisible(), test_case.pause);
        // Holds for each type in the table, the text chat session included.
        EXPECT_FALSE(button(&window, "button_voice_chat")->isVisible());
        EXPECT_FALSE(button(&window, "button_text_chat")->isVisible());
        window.closeNotifier();
    }
}

TEST(NotifierWindowTest, MainProgramVariantShowsTheProductNameOnBlue)
{
    NotifierWindow window(ProgramVariant::MAIN_PROGRAM);
    window.show();
    window.onClientListChanged(clients({ { 1, proto::SESSION_TYPE_DESKTOP_MANAGE },
                                         { 2, proto::SESSION_TYPE_FILE_TRANSFER } }));

    QLabel* title = window.findChild<QLabel*>(QStringLiteral("label_title"));
    // The angle brackets match the markup around the name, so the title must be the rich text set
    // by applyMainProgramLook().
    EXPECT_TRUE(title->text().contains(QLatin1String(">Ravlin<")));
    EXPECT_TRUE(title->styleSheet().contains(QLatin1String("background: #00B4F4")));
    EXPECT_FALSE(window.findChild<QLabel*>(QStringLiteral("label_connections"))->isVisible());
    EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("button_show_hide"))
                    ->styleSheet().contains(QLatin1String("#00B4F4")));
    saveScreenshot(&window, QStringLiteral("notifier_main_program"));

    // A language change keeps the look.
    window.retranslateUi();
    EXPECT_TRUE(title->text().contains(QLatin1String(">Ravlin<")));
    EXPECT_FALSE(window.findChild<QLabel*>(QStringLiteral("label_connections"))->isVisible());

    // The host's own build keeps its grey title with the connections line.
    NotifierWindow host_window;
    // Built with the default HOST variant, so applyMainProgramLook() is not run for it.
    host_window.show();
    EXPECT_TRUE(host_window.findChild<QLabel*>(QStringLiteral("label_connections"))->isVisible());
    EXPECT_FALSE(host_window.findChild<QLabel*>(QStringLiteral("label_title"))
                     ->text().contains(QLatin1String("Ravlin")));

    window.closeNotifier();
    host_window.closeNotifier();
}

TEST(NotifierWindowTest, TogglesSwitchIconTipAndSignal)
{
    NotifierWindow window;
    window.show();
    // The manage session is what makes the lock and pause buttons visible for the clicks below.
    window.onClientListChanged(clients({ { 1, proto::SESSION_TYPE_DESKTOP_MANAGE } }));

    QSignalSpy lock_mouse(&window, &NotifierWindow::lockMouse);
    QSignalSpy pause(&window, &NotifierWindow::pause);

    QToolButton* mouse = button(&window, "button_lock_mouse");
    QTest::mouseClick(mouse, Qt::LeftButton);
    EXPECT_EQ(mouse->toolTip(), QStringLiteral("Unlock mouse"));
    QTest::mouseClick(mouse, Qt::LeftButton);
    EXPECT_EQ(mouse->toolTip(), QStringLiteral("Lock mouse"));
    // Two clicks must give two signals, first true for locked and then false, which shows that the
    // signal carries the state after the flip.
    ASSERT_EQ(lock_mouse.count(), 2);
    EXPECT_TRUE(lock_mouse.at(0).at(0).toBool());
    EXPECT_FALSE(lock_mouse.at(1).at(0).toBool());

    QTest::mouseClick(button(&window, "button_pause"), Qt::LeftButton);
    EXPECT_EQ(button(&window, "button_pause")->toolTip(), QStringLiteral("Resume"));
    ASSERT_EQ(pause.count(), 1);
    EXPECT_TRUE(pause.at(0).at(0).toBool());
    window.closeNotifier();
}

TEST(NotifierWindowTest, DisconnectButtonsAndEmptyList)
{
    // Lives on the heap because WA_DeleteOnClose makes Qt delete it once a close is accepted.
    auto* window = new NotifierWindow();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // The ids are deliberately out of numeric order, so the checks below tell row order from
    // sorting by id.
    window->onClientListChanged(clients({ { 4, proto::SESSION_TYPE_DESKTOP_MANAGE },
                                          { 9, proto::SESSION_TYPE_FILE_TRANSFER },
                                          { 2, proto::SESSION_TYPE_TEXT_CHAT } }));
    // Longer than the 15 ms delay before the window positions itself, so the screenshot shows it
    // in place.
    QTest::qWait(50);
    saveScreenshot(window, QStringLiteral("notifier"));

    QSignalSpy kill(window, &NotifierWindow::killSession);
    QSignalSpy finished(window, &NotifierWindow::finished);

    // Disconnect all asks for every row in order; the rows stay until a new list arrives.
    QTest::mouseClick(button(window, "button_stop"), Qt::LeftButton);
    ASSERT_EQ(kill.count(), 3);
    EXPECT_EQ(kill.at(0).at(0).toUInt(), 4u);
    EXPECT_EQ(kill.at(1).at(0).toUInt(), 9u);
    EXPECT_EQ(kill.at(2).at(0).toUInt(), 2u);

    // The row's own button asks for that session only.
    QTreeWidget* tree = window->findChild<QTreeWidget*>(QStringLiteral("tree"));
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    // Column 1 holds the disconnect button, and row 1 is the second client, with id 9.
    auto* row_button = qobject_cast<QToolButton*>(tree->itemWidget(tree->topLevelItem(1), 1));
    ASSERT_NE(row_button, nullptr);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("computer-9"));
    row_button->click();
    EXPECT_EQ(kill.last().at(0).toUInt(), 9u);
    EXPECT_EQ(window->textChatSessionIds(), std::vector<uint32_t>{ 2 });

    // The user cannot close it while clients are listed.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());

    // Becomes null when the window is destroyed, which makes the deletion observable without
    // touching the dead pointer.
    QPointer<NotifierWindow> guard(window);
    window->onClientListChanged({});
    EXPECT_EQ(finished.count(), 1);
    // Deletion on close is deferred to the event loop, so it has to be waited for.
    ASSERT_TRUE(waitUntil([&]() { return guard.isNull(); }));
}

TEST(NotifierWindowTest, CollapseAndExpandRestoreGeometry)
{
    NotifierWindow window;
    window.show();
    window.onClientListChanged(clients({ { 1, proto::SESSION_TYPE_DESKTOP_VIEW } }));
    // Lets the delayed updateWindowPosition() run first; otherwise it could move the window away
    // from the position set next.
    QTest::qWait(50);
    window.move(100, 120);
    // A window system may apply a move later, so the reference geometry is read only once the
    // position has arrived.
    ASSERT_TRUE(waitUntil([&]() { return window.pos() == QPoint(100, 120); }));
    const QRect before = window.frameGeometry();

    QPushButton* show_hide = window.findChild<QPushButton*>(QStringLiteral("button_show_hide"));
    QWidget* content = window.findChild<QWidget*>(QStringLiteral("content"));
    // The first click saves the geometry and hides the content; the second must bring back both
    // position and size, not just the content.
    show_hide->click();
    EXPECT_FALSE(content->isVisible());
    EXPECT_LT(window.width(), before.width());

    show_hide->click();
    EXPECT_TRUE(content->isVisible());
    ASSERT_TRUE(waitUntil([&]() { return window.frameGeometry() == before; }));
    window.closeNotifier();
}

} // namespace host
