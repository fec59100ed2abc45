/*
 * Drives a real DesktopPanel through its public actions and checks the signals, menu entries and
 * stored settings that result. The helpers build a screen list, flatten a menu into strings and
 * wipe the settings file. Signals reach the connected lambdas directly within trigger() or
 * setChecked(), so results are checked on the next line without an event loop. Settings outlive a
 * panel, which is why the scale test clears them at both ends.
 */
#include "client/ui/desktop_panel.h"

#include "client/ui/client_settings.h"
#include "client/ui/window_test_util.h"

#include <QMenu>
#include <QSettings>

#include <gtest/gtest.h>

#include <optional>

namespace client {

namespace {

// Ids start at 10, so two screens get 10 and 11, and the primary is the first one. The current
// argument is an id rather than an index; -1 stands for the full desktop.
proto::ScreenList screenList(int screens, int64_t current, std::vector<QSize> resolutions)
{
    proto::ScreenList list;
    for (int i = 0; i < screens; ++i)
    {
        proto::Screen* screen = list.add_screen();
        screen->set_id(10 + i);
        screen->mutable_resolution()->set_width(1920);
        screen->mutable_resolution()->set_height(1080);
    }
    list.set_current_screen(current);
    list.set_primary_screen(10);
    for (const QSize& size : resolutions)
    {
        proto::Resolution* resolution = list.add_resolution();
        resolution->set_width(size.width());
        resolution->set_height(size.height());
    }
    return list;
}

// Flattens a menu into its texts, with "*" after a checked entry, so one comparison covers order,
// wording and check state. Separators are skipped and do not shift the expected list.
QStringList entries(QMenu* menu)
{
    QStringList result;
    for (QAction* action : menu->actions())
    {
        if (action->isSeparator())
            continue;
        result.append(action->text() + (action->isChecked() ? "*" : ""));
    }
    return result;
}

void clearSettings()
{
    // The temporary QSettings is destroyed at the end of the statement, which writes the cleared
    // state out. Format, scope and both names must match what ClientSettings uses, or nothing it
    // reads is reset.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "ravlin", "client").clear();
}

} // namespace

TEST(DesktopPanelTest, ScreenLists)
{
    // Qt needs an application object before the first widget is built, so this comes ahead of the
    // panel.
    test::testApplication();
    DesktopPanel panel(proto::SESSION_TYPE_DESKTOP_MANAGE, nullptr);
    // An optional tells "no signal" apart from a signal that carried default values. The lambda
    // stores a copy because the argument is only a reference.
    std::optional<proto::Screen> selected;
    QObject::connect(&panel, &DesktopPanel::screenSelected,
                     [&](const proto::Screen& screen) { selected = screen; });

    // One screen, three resolutions: straight into the menu.
    panel.setScreenList(screenList(1, 10, { { 1920, 1080 }, { 1280, 720 }, { 800, 600 } }));
    EXPECT_EQ(entries(panel.screensMenu()),
              QStringList({ "1920x1080*", "1280x720", "800x600" }));
    EXPECT_EQ(panel.action_monitors->toolTip(), QString("Resolution selection"));
    // QAction::isVisible() reports the action's own flag, so it works although the panel is never
    // shown.
    EXPECT_TRUE(panel.action_monitors->isVisible());
    // Entry 0 is the resolution already in use (1920x1080), and choosing it emits nothing.
    panel.screensMenu()->actions().at(0)->trigger();
    EXPECT_FALSE(selected.has_value());
    panel.screensMenu()->actions().at(1)->trigger();
    ASSERT_TRUE(selected.has_value());
    // A resolution choice keeps the id of the current screen and changes only the size.
    EXPECT_EQ(selected->id(), 10);
    EXPECT_EQ(selected->resolution().width(), 1280);
    EXPECT_EQ(selected->resolution().height(), 720);

    // Two screens, no resolutions.
    selected.reset();
    // Current id 11 is the second screen, so the star lands on "Monitor 2". The reset before this
    // keeps the earlier 1280x720 selection from satisfying the later check.
    panel.setScreenList(screenList(2, 11, {}));
    EXPECT_EQ(entries(panel.screensMenu()),
              QStringList({ "Full Desktop", "Monitor 1 (primary)", "Monitor 2*" }));
    EXPECT_EQ(panel.action_monitors->toolTip(), QString("Monitor selection"));
    panel.screensMenu()->actions().at(0)->trigger();
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->id(), -1);

    // The whole desktop shown: no resolution entries even when listed.
    panel.setScreenList(screenList(2, -1, { { 800, 600 } }));
    EXPECT_EQ(entries(panel.screensMenu()),
              QStringList({ "Full Desktop*", "Monitor 1 (primary)", "Monitor 2" }));
    EXPECT_TRUE(panel.action_monitors->isVisible());

    // One screen without resolutions: nothing to choose.
    panel.setScreenList(screenList(1, 10, {}));
    EXPECT_FALSE(panel.action_monitors->isVisible());
    EXPECT_FALSE(panel.action_monitors->isEnabled());
}

TEST(DesktopPanelTest, ScaleAndSettings)
{
    test::testApplication();
    clearSettings();

    {
        // The inner block destroys this panel before the stored values are read back below.
        DesktopPanel panel(proto::SESSION_TYPE_DESKTOP_MANAGE, nullptr);
        // A first start fits the window, with automatic scrolling checked but disabled.
        EXPECT_EQ(panel.scale(), -1);
        EXPECT_TRUE(panel.action_autoscroll->isChecked());
        EXPECT_FALSE(panel.action_autoscroll->isEnabled());

        int changes = 0;
        QObject::connect(&panel, &DesktopPanel::scaleChanged, [&]() { ++changes; });
        // setChecked() emits toggled() but not triggered(), so a handler connected only to
        // triggered() would miss this change.
        panel.action_fit_window->setChecked(false);
        panel.action_scale80->trigger();
        EXPECT_EQ(panel.scale(), 80);
        panel.action_fit_window->setChecked(true);
        EXPECT_EQ(panel.scale(), -1);
        // The 80 picked earlier survives the fit mode and comes back here.
        panel.action_fit_window->setChecked(false);
        EXPECT_EQ(panel.scale(), 80);
        // One signal for each step: fit off, 80 picked, fit on, fit off.
        EXPECT_EQ(changes, 4);

        panel.action_send_key_combinations->setChecked(false);
    }
    EXPECT_EQ(ClientSettings().scale(), 80);
    EXPECT_FALSE(ClientSettings().sendKeyCombinations());

    // A view session has no Ctrl+Alt+Delete and leaves the key-combination setting alone.
    {
        DesktopPanel panel(proto::SESSION_TYPE_DESKTOP_VIEW, nullptr);
        EXPECT_FALSE(panel.action_cad->isVisible());
        EXPECT_FALSE(panel.sendKeyCombinations());
        // Reading 80 and not -1 shows that the fit choice was stored as off, along with the
        // percentage.
        EXPECT_EQ(panel.scale(), 80);
        EXPECT_TRUE(panel.action_scale80->isChecked());
    }
    EXPECT_FALSE(ClientSettings().sendKeyCombinations());

    // A stored scale that is not offered becomes 100.
    ClientSettings().setScale(75);
    // Fit to window is still stored as off, so the percentage shows through. The offered steps run
    // from 50 to 100 in tens, and 75 is none of them.
    EXPECT_EQ(DesktopPanel(proto::SESSION_TYPE_DESKTOP_MANAGE, nullptr).scale(), 100);
    clearSettings();
}

TEST(DesktopPanelTest, CommandsAndRecording)
{
    test::testApplication();
    DesktopPanel panel(proto::SESSION_TYPE_DESKTOP_MANAGE, nullptr);

    // Vectors keep both the order and the number of emissions, so a repeated or missing signal
    // fails the comparison.
    std::vector<int> combinations;
    std::vector<bool> recording;
    std::vector<proto::SessionType> sessions;
    std::vector<bool> fullscreen;
    int autosize = 0;
    QObject::connect(&panel, &DesktopPanel::keyCombination, [&](int k) { combinations.push_back(k); });
    QObject::connect(&panel, &DesktopPanel::recordingStateChanged, [&](bool e) { recording.push_back(e); });
    QObject::connect(&panel, &DesktopPanel::startSession, [&](proto::SessionType t) { sessions.push_back(t); });
    QObject::connect(&panel, &DesktopPanel::switchToFullscreen, [&](bool f) { fullscreen.push_back(f); });
    QObject::connect(&panel, &DesktopPanel::switchToAutosize, [&]() { ++autosize; });

    panel.action_cad->trigger();
    // Compares with the literal and not kCtrlAltDel, so an accidental change of the constant is
    // caught.
    EXPECT_EQ(combinations, std::vector<int>({ 0x0D000007 }));

    // The same action starts and stops recording; its text names what the next click will do.
    panel.action_start_recording->trigger();
    EXPECT_EQ(panel.action_start_recording->text(), QString("Stop recording"));
    panel.action_start_recording->trigger();
    EXPECT_EQ(panel.action_start_recording->text(), QString("Start recording"));
    EXPECT_EQ(recording, std::vector<bool>({ true, false }));

    panel.action_file_transfer->trigger();
    panel.action_text_chat->trigger();
    EXPECT_EQ(sessions, std::vector<proto::SessionType>(
                            { proto::SESSION_TYPE_FILE_TRANSFER, proto::SESSION_TYPE_TEXT_CHAT }));

    // Full screen shows Minimize and Close; the autosize button leaves full screen.
    panel.action_fullscreen->trigger();
    EXPECT_TRUE(panel.action_close->isVisible());
    // Triggered while full screen is on, to check that this button also unchecks the full-screen
    // action.
    panel.action_autosize->trigger();
    EXPECT_FALSE(panel.action_fullscreen->isChecked());
    EXPECT_FALSE(panel.action_close->isVisible());
    EXPECT_FALSE(panel.action_minimize->isVisible());
    // Leaving through autosize emits no switchToFullscreen(false). The window learns of it from
    // switchToAutosize() alone.
    EXPECT_EQ(fullscreen, std::vector<bool>({ true }));
    EXPECT_EQ(autosize, 1);

    panel.enablePowerControl(true);
    EXPECT_TRUE(panel.action_power_control->isVisible());
    // An ASSERT ends the test here on null, before the next line dereferences the menu.
    ASSERT_NE(panel.action_power_control->menu(), nullptr);
    // actions() counts separators too, so adding either an entry or a separator changes this
    // number.
    EXPECT_EQ(panel.action_power_control->menu()->actions().size(), 6);
    panel.enablePowerControl(false);
    EXPECT_FALSE(panel.action_power_control->isVisible());
}

} // namespace client
