#include "common/clipboard/clipboard_monitor.h"

#include "common/clipboard/x_server_test_util.h"

#include "base/task_runner.h"
#include "base/threading/thread.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <gtest/gtest.h>
#include <zstd.h>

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

std::string textOf(const proto::ClipboardEvent& event)
{
    if (event.mime_type() != Clipboard::kMimeTypeTextUtf8Zstd)
        return event.data();
    std::string out(ZSTD_getFrameContentSize(event.data().data(), event.data().size()), '\0');
    out.resize(ZSTD_decompress(out.data(), out.size(), event.data().data(), event.data().size()));
    return out;
}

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
    proto::ClipboardEvent from_peer;
    from_peer.set_mime_type(Clipboard::kMimeTypeTextUtf8);
    from_peer.set_data("from the peer\nline 2");
    monitor.injectClipboardEvent(from_peer);
    EXPECT_TRUE(spinUntil([&]() { return clipboard->text() == "from the peer\nline 2"; }));

    // Large texts both ways.
    std::string large;
    for (int i = 0; large.size() < 2 * 1024 * 1024; ++i)
        large += "row " + std::to_string(i) + " äöü\n";

    clipboard->setText(QString::fromStdString(large));
    ASSERT_TRUE(nextEvent());
    EXPECT_EQ(event.mime_type(), "text/plain; charset=UTF-8; compression=ZSTD");
    EXPECT_TRUE(textOf(event) == large);

    std::string large_from_peer = large + "peer";
    std::string frame(ZSTD_compressBound(large_from_peer.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), large_from_peer.data(),
                               large_from_peer.size(), 8));
    from_peer.set_mime_type(Clipboard::kMimeTypeTextUtf8Zstd);
    from_peer.set_data(frame);
    monitor.injectClipboardEvent(from_peer);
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
