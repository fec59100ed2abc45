/*
 * Feeds fixed sequences of events and packets to InputEventFilter and SessionStatistics and
 * compares the results with values worked out by hand. Both objects carry state from call to call,
 * so the rows of a table and the steps of a test build on those before them: a row inserted or
 * moved can change what later ones must expect. Times are passed in rather than read from the
 * clock, so the rates do not depend on how fast the test runs.
 */
#include "client/input_event_filter.h"

#include "client/session_statistics.h"

#include <gtest/gtest.h>

namespace client {

namespace {

proto::MouseEvent mouse(int x, int y, uint32_t mask = 0)
{
    proto::MouseEvent event;
    event.set_x(x);
    event.set_y(y);
    event.set_mask(mask);
    return event;
}

} // namespace

TEST(InputEventFilterTest, MouseMovesOfOnePixelAreDropped)
{
    InputEventFilter filter;
    filter.setSessionType(proto::SESSION_TYPE_DESKTOP_MANAGE);

    constexpr uint32_t kLeft = proto::MouseEvent::LEFT_BUTTON;
    constexpr uint32_t kWheelUp = proto::MouseEvent::WHEEL_UP;
    // The rows run in order on one filter. (2, 0) passes and becomes the reference, (3, 1) is
    // dropped and leaves it there, and the press at (3, 1) passes on its mask alone and moves the
    // reference to (3, 1).
    struct Case
    {
        proto::MouseEvent event;
        bool sent;
    } cases[] = {
        { mouse(1, 1), false },             // within a pixel of the start
        { mouse(2, 0), true },              // two pixels
        { mouse(3, 1), false },             // one in x and one in y
        { mouse(3, 1, kLeft), true },       // a press without movement
        { mouse(3, 1, kLeft), false },      // the same again
        { mouse(3, 1, kLeft | kWheelUp), true },
        { mouse(3, 1, kLeft | kWheelUp), true }, // wheel bits are never kept
        { mouse(4, 1, kLeft), false },      // back to the kept mask, one pixel
        { mouse(3, 1), true },              // release
        { mouse(-2147483647 - 1, 2147483647), true }, // the whole range, no overflow
    };
    // The expected totals are taken from the table, so a new row needs no change to the checks at
    // the end.
    int sent = 0;
    int dropped = 0;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const std::optional<proto::MouseEvent> result = filter.mouseEvent(cases[i].event);
        EXPECT_EQ(result.has_value(), cases[i].sent) << i;
        cases[i].sent ? ++sent : ++dropped;
        // An event that passes keeps its wheel bits, although the filter strips them from the mask
        // it remembers.
        if (result)
        {
            EXPECT_EQ(result->mask(), cases[i].event.mask());
        }
    }
    EXPECT_EQ(filter.sendMouseCount(), sent);
    EXPECT_EQ(filter.dropMouseCount(), dropped);
}

TEST(InputEventFilterTest, OnlyManageSessionsSendAndClipboardNeedsConsent)
{
    proto::KeyEvent key;
    proto::TextEvent text;
    proto::ClipboardEvent clipboard;
    clipboard.set_mime_type("text/plain");

    InputEventFilter view;
    view.setSessionType(proto::SESSION_TYPE_DESKTOP_VIEW);
    // The clipboard is allowed here, so the refusals below can only come from the session type.
    view.setClipboardEnabled(true);
    EXPECT_FALSE(view.mouseEvent(mouse(100, 100)));
    EXPECT_FALSE(view.keyEvent(key));
    EXPECT_FALSE(view.textEvent(text));
    EXPECT_FALSE(view.readClipboardEvent(clipboard));
    EXPECT_FALSE(view.sendClipboardEvent(clipboard));
    // Refused events are in no counter, not even the one for dropped mouse moves.
    EXPECT_EQ(view.sendMouseCount() + view.dropMouseCount() + view.sendKeyCount() +
                  view.sendTextCount() + view.readClipboardCount() + view.sendClipboardCount(),
              0);

    InputEventFilter manage;
    manage.setSessionType(proto::SESSION_TYPE_DESKTOP_MANAGE);
    EXPECT_TRUE(manage.keyEvent(key));
    EXPECT_TRUE(manage.textEvent(text));
    // The clipboard starts disabled. These two refusals must not count, which is why the clipboard
    // totals below are 1 after two calls each.
    EXPECT_FALSE(manage.readClipboardEvent(clipboard));
    EXPECT_FALSE(manage.sendClipboardEvent(clipboard));
    manage.setClipboardEnabled(true);
    EXPECT_EQ(manage.readClipboardEvent(clipboard)->mime_type(), "text/plain");
    EXPECT_TRUE(manage.sendClipboardEvent(clipboard));
    EXPECT_EQ(manage.sendKeyCount(), 1);
    EXPECT_EQ(manage.sendTextCount(), 1);
    EXPECT_EQ(manage.readClipboardCount(), 1);
    EXPECT_EQ(manage.sendClipboardCount(), 1);
}

TEST(SessionStatisticsTest, PacketSizesAndRates)
{
    using Clock = SessionStatistics::Clock;
    const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
    InputEventFilter filter;

    SessionStatistics statistics;
    statistics.onSessionStarted(start);

    DesktopWindow::Metrics metrics = statistics.takeMetrics(start, nullptr, filter, nullptr);
    EXPECT_EQ(metrics.min_video_packet, 0u);
    EXPECT_EQ(metrics.max_video_packet, 0u);
    EXPECT_EQ(metrics.avg_video_packet, 0u);
    EXPECT_EQ(metrics.min_audio_packet, 0u);
    EXPECT_EQ(metrics.fps, 0) << "the first request has no interval";

    // The average moves a tenth of the way to each new size, starting from 0, and is shown without
    // its fraction: 100 gives 10, 300 gives 10 * 0.9 + 300 * 0.1 = 39, and 50 gives 39 * 0.9 + 5 =
    // 40.1, shown as 40. The last row is the largest uint32_t, which must not wrap.
    struct Step
    {
        uint32_t size;
        uint32_t min, max, avg;
    } steps[] = {
        { 100, 100, 100, 10 },
        { 300, 100, 300, 39 },
        { 50, 50, 300, 40 },
        { 0xFFFFFFFF, 50, 0xFFFFFFFF, 429496765 },
    };
    for (const Step& step : steps)
    {
        statistics.addVideoPacket(step.size);
        statistics.addAudioPacket(step.size);
        metrics = statistics.takeMetrics(start, nullptr, filter, nullptr);
        EXPECT_EQ(metrics.min_video_packet, step.min);
        EXPECT_EQ(metrics.max_video_packet, step.max);
        EXPECT_EQ(metrics.avg_video_packet, step.avg);
        EXPECT_EQ(metrics.avg_audio_packet, step.avg);
    }
    EXPECT_EQ(metrics.video_packet_count, 4);
    EXPECT_EQ(metrics.audio_packet_count, 4);

    // The four packets counted across the zero-length requests: 4 frames in 2 s, smoothed.
    metrics = statistics.takeMetrics(start + std::chrono::seconds(2), nullptr, filter, nullptr);
    EXPECT_EQ(metrics.fps, 0); // 4 * 0.5 * 0.1 = 0.2
    for (int i = 0; i < 300; ++i)
        statistics.addVideoPacket(10);
    metrics = statistics.takeMetrics(start + std::chrono::seconds(3), nullptr, filter, nullptr);
    // 0.2 * 0.9 + 300 * 0.1 = 30.18, shown as 30.
    EXPECT_EQ(metrics.fps, 30);
    EXPECT_EQ(metrics.duration, 3);

    statistics.addCursorShape();
    statistics.addCursorPosition();
    statistics.addCursorPosition();
    statistics.setVideoCapturerType(4);
    metrics = statistics.takeMetrics(start + std::chrono::milliseconds(3999), nullptr, filter,
                                     nullptr);
    EXPECT_EQ(metrics.cursor_shape_count, 1);
    EXPECT_EQ(metrics.cursor_pos_count, 2);
    EXPECT_EQ(metrics.video_capturer, 4);
    // 3999 ms still gives 3, as only whole seconds count.
    EXPECT_EQ(metrics.duration, 3);
    EXPECT_EQ(metrics.fps, 27); // no frames for 999 ms: 30 * 0.9
}

} // namespace client
