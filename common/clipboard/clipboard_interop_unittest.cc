#include "common/clipboard/clipboard_monitor.h"

#include "common/clipboard/clipboard_test_util.h"
#include "common/clipboard/x_server_test_util.h"

#include "base/task_runner.h"
#include "base/threading/thread.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace common {

namespace {

constexpr qint64 kHangGuardMs = 60000;

class EventList final : public Clipboard::Delegate
{
public:
    void onClipboardEvent(const proto::ClipboardEvent& event) final
    {
        std::lock_guard lock(lock_);
        events_.push_back(event);
    }

    bool take(proto::ClipboardEvent* event)
    {
        std::lock_guard lock(lock_);
        if (events_.empty())
            return false;
        *event = events_.front();
        events_.pop_front();
        return true;
    }

private:
    std::mutex lock_;
    std::deque<proto::ClipboardEvent> events_;
};

// Keeps the Qt application serving its selection while the test waits.
template <class Predicate>
bool spinUntil(Predicate predicate)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate())
    {
        if (timer.elapsed() > kHangGuardMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

} // namespace

// A Qt application is an ordinary X client of the CLIPBOARD selection: it copies and pastes with
// the monitor in both directions, small texts and texts large enough to travel in pieces.
TEST(ClipboardInteropTest, OrdinaryApplicationCopiesAndPastes)
{
    TestXServer x_server;
    if (!x_server.start())
        GTEST_SKIP() << "Xvfb cannot be started";

    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "clipboard_interop";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();

    base::Thread owner_thread;
    owner_thread.start(base::MessageLoop::TYPE_DEFAULT);
    EventList events;
    ClipboardMonitor monitor;
    monitor.start(owner_thread.taskRunner(), &events);

    proto::ClipboardEvent event;
    auto nextEvent = [&]() { return spinUntil([&]() { return events.take(&event); }); };

    // Copied in the application, with Windows-style line ends: sent with "\n".
    clipboard->setText(QString::fromUtf8("Grüße\r\nzweite Zeile"));
    ASSERT_TRUE(nextEvent());
    EXPECT_EQ(event.mime_type(), "text/plain; charset=UTF-8");
    EXPECT_EQ(event.data(), "Grüße\nzweite Zeile");

    // From the peer: the application pastes it.
    monitor.injectClipboardEvent(plainClipboardEvent("from the peer\nline 2"));
    EXPECT_TRUE(spinUntil([&]() { return clipboard->text() == "from the peer\nline 2"; }));

    // Large texts both ways.
    std::string large;
    for (int i = 0; large.size() < 2 * 1024 * 1024; ++i)
        large += "row " + std::to_string(i) + " äöü\n";

    clipboard->setText(QString::fromStdString(large));
    ASSERT_TRUE(nextEvent());
    EXPECT_EQ(event.mime_type(), "text/plain; charset=UTF-8; compression=ZSTD");
    EXPECT_TRUE(clipboardEventText(event) == large);

    std::string large_from_peer = large + "peer";
    monitor.injectClipboardEvent(compressedClipboardEvent(large_from_peer));
    const QString expected = QString::fromStdString(large_from_peer);
    EXPECT_TRUE(spinUntil([&]() { return clipboard->text() == expected; }));

    owner_thread.stop();
}

} // namespace common

// The X11 platform plugin keeps its session-bus connection to the end of the process.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
