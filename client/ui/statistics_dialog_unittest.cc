/*
 * Pins the texts of the statistics dialog down in two steps. The static formatters are called
 * first with plain numbers, then a whole dialog is filled through setMetrics and read back through
 * valueText by row number. The numbers used here follow the dialog's row order, so moving a row
 * there means changing them too.
 */
#include "client/ui/statistics_dialog.h"

#include "client/ui/window_test_util.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace client {

TEST(StatisticsDialogTest, Texts)
{
    test::testApplication();

    EXPECT_EQ(StatisticsDialog::sizeToString(0), QString("0 B"));
    EXPECT_EQ(StatisticsDialog::sizeToString(1023), QString("1023 B"));
    EXPECT_EQ(StatisticsDialog::sizeToString(1536), QString("1.5 kB"));
    EXPECT_EQ(StatisticsDialog::sizeToString(1048576), QString("1 MB"));
    // Steps are 1024 and one decimal is kept: 123456789 / 1048576 is about 117.74, shown as 117.7.
    EXPECT_EQ(StatisticsDialog::sizeToString(123456789), QString("117.7 MB"));
    EXPECT_EQ(StatisticsDialog::sizeToString(3LL << 40), QString("3 TB"));
    EXPECT_EQ(StatisticsDialog::sizeToString(-5), QString("-5 B"));
    EXPECT_EQ(StatisticsDialog::speedToString(0), QString("0 B/s"));
    EXPECT_EQ(StatisticsDialog::speedToString(2560), QString("2.5 kB/s"));

    EXPECT_EQ(StatisticsDialog::durationToString(3725), QString("01:02:05"));
    // Whole days drop out of the text: 90000 s less 86400 s leaves 3600 s.
    EXPECT_EQ(StatisticsDialog::durationToString(90000), QString("01:00:00"));

    EXPECT_EQ(StatisticsDialog::capturerToString(0), QString("UNKNOWN"));
    EXPECT_EQ(StatisticsDialog::capturerToString(3), QString("WIN_DXGI"));
    EXPECT_EQ(StatisticsDialog::capturerToString(4), QString("LINUX_X11"));
    EXPECT_EQ(StatisticsDialog::capturerToString(99), QString("UNKNOWN"));
}

TEST(StatisticsDialogTest, RowsAndRequests)
{
    test::testApplication();

    StatisticsDialog dialog(nullptr);
    QSignalSpy requests(&dialog, &StatisticsDialog::metricsRequired);

    DesktopWindow::Metrics metrics;
    dialog.setMetrics(metrics);
    // Nothing sent and nothing dropped: the share has to come out as 0 although the total is 0.
    EXPECT_EQ(dialog.valueText(16), QString("0 (0 %)"));
    EXPECT_EQ(dialog.valueText(6), QString("0 B"));

    metrics.duration = 3725;
    metrics.total_rx = 1536;
    metrics.speed_tx = 1048576;
    metrics.video_packet_count = 42;
    metrics.video_capturer = 4;
    metrics.fps = 25;
    metrics.send_mouse = 3;
    metrics.drop_mouse = 1;
    metrics.cursor_taken_from_cache = 7;
    metrics.cursor_cached = 9;
    metrics.cursor_pos_count = 11;
    dialog.setMetrics(metrics);

    EXPECT_EQ(dialog.valueText(0), QString("01:02:05"));
    EXPECT_EQ(dialog.valueText(1), QString("1.5 kB"));
    EXPECT_EQ(dialog.valueText(4), QString("1 MB/s"));
    EXPECT_EQ(dialog.valueText(5), QString("42"));
    EXPECT_EQ(dialog.valueText(13), QString("LINUX_X11"));
    EXPECT_EQ(dialog.valueText(14), QString("25"));
    // The share is taken of sent plus dropped: 1 / (3 + 1) = 25 %.
    EXPECT_EQ(dialog.valueText(16), QString("1 (25 %)"));
    EXPECT_EQ(dialog.valueText(22), QString("7"));
    EXPECT_EQ(dialog.valueText(23), QString("9"));
    EXPECT_EQ(dialog.valueText(24), QString("11"));
    // Asking for row 25 gives an empty text.
    EXPECT_EQ(dialog.valueText(25), QString());

    // Asks again every second while it exists.
    EXPECT_TRUE(requests.wait(3000));
}

} // namespace client
