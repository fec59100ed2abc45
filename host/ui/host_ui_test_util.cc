/*
 * Gives user interface tests an event loop wait, screenshots, a private X server and settings
 * file, a service to talk to and automatic answers to modal dialogs. FakeService passes its calls
 * to Impl, which owns the IPC server and channel and a thread to run them on; tests reach those
 * objects through tasks posted to that thread. The two sides share the atomic client flag and the
 * message list under its lock.
 */
#include "host/ui/host_ui_test_util.h"

#include "base/desktop/x11/xvfb_test_util.h"
#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "host/ui/application.h"
#include "host/host_settings.h"
#include "proto/serialization.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>

// Last: Xlib's macros would change the headers above.
#include <X11/Xlib.h>

namespace host {

namespace {

constexpr int kHangGuardMs = 60000;

} // namespace

// The predicate is tested before the clock, so it runs at least once and a slow call that ends in
// true still counts. Between tries qWait() handles Qt events, without which signals queued to this
// thread would not arrive.
bool waitUntil(const std::function<bool()>& predicate)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate())
    {
        if (timer.elapsed() > kHangGuardMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QLatin1String(".png"));
}

ProgramXServer::ProgramXServer() = default;

ProgramXServer::~ProgramXServer()
{
    // The connection is closed in the body, before xvfb_ is destroyed as a member. It is null when
    // start() was not called or failed.
    if (display_)
        XCloseDisplay(display_);
}

bool ProgramXServer::start(QProcessEnvironment* environment)
{
    xvfb_ = base::test::XvfbServer::start(base::Size(1024, 768));
    if (!xvfb_)
        return false;
    environment->insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb_->displayName()));
    environment->insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    display_ = XOpenDisplay(xvfb_->displayName().c_str());
    return display_ != nullptr;
}

ScopedHostSettingsFile::ScopedHostSettingsFile()
    : folder_(std::make_unique<QTemporaryDir>())
{
    EXPECT_TRUE(folder_->isValid());
    HostSettings::setDefaultFilePathForTesting(
        std::filesystem::path(folder_->path().toStdString()) / "host.json");
}

ScopedHostSettingsFile::~ScopedHostSettingsFile()
{
    // folder_ goes after this body, so the path is withdrawn before the folder is removed.
    HostSettings::setDefaultFilePathForTesting({});
}

class FakeService::Impl final : public base::IpcServer::Delegate,
                                public base::IpcChannel::Listener,
                                public std::enable_shared_from_this<Impl>
{
public:
    Impl()
    {
        thread_.start(base::MessageLoop::TYPE_ASIO);
        task_runner_ = thread_.taskRunner();
    }

    ~Impl() final
    {
        // Both objects were given this as a raw pointer and work on the thread, so they are
        // destroyed there, before it stops.
        runSync([this]() {
            channel_.reset();
            server_.reset();
        });
        thread_.stop();
    }

    bool start()
    {
        bool started = false;
        runSync([this, &started]() {
            server_ = std::make_unique<base::IpcServer>();
            started = server_->start(u"ipc_channel_for_ui", this);
        });
        return started;
    }

    void send(base::ByteArray buffer)
    {
        task_runner_->postTask([this, buffer = std::move(buffer)]() mutable {
            // Nothing is kept for later: a message sent while no client is connected is dropped.
            if (channel_)
                channel_->send(std::move(buffer));
        });
    }

    void disconnectClient()
    {
        runSync([this]() {
            channel_.reset();
            has_client_ = false;
        });
    }

    bool hasClient() const { return has_client_; }

    std::vector<base::ByteArray> received() const
    {
        std::lock_guard lock(lock_);
        return received_;
    }

    // base::IpcServer::Delegate implementation.
    void onNewConnection(std::unique_ptr<base::IpcChannel> channel) final
    {
        // A new client replaces the former one. The listener is set before resume(), and the flag
        // last, so a test that sees hasClient() finds the channel set up.
        channel_ = std::move(channel);
        channel_->setListener(this);
        channel_->resume();
        has_client_ = true;
    }
    void onErrorOccurred() final {}

    // base::IpcChannel::Listener implementation.
    void onDisconnected() final { has_client_ = false; }
    void onMessageReceived(const base::ByteArray& buffer) final
    {
        std::lock_guard lock(lock_);
        received_.push_back(buffer);
    }

private:
    // Runs the task on the service thread and blocks until it is done, which is why the captured
    // references stay valid. A call from that thread itself would wait for ever, as the task could
    // not start.
    void runSync(std::function<void()> task)
    {
        std::promise<void> done;
        task_runner_->postTask([&task, &done]() {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    base::Thread thread_;
    std::shared_ptr<base::TaskRunner> task_runner_;
    std::unique_ptr<base::IpcServer> server_;
    std::unique_ptr<base::IpcChannel> channel_;
    std::atomic_bool has_client_ = false;

    mutable std::mutex lock_;
    std::vector<base::ByteArray> received_;
};

FakeService::FakeService()
    : impl_(std::make_shared<Impl>())
{
}

FakeService::~FakeService() = default;

bool FakeService::start()
{
    return impl_->start();
}

bool FakeService::hasClient() const
{
    return impl_->hasClient();
}

void FakeService::send(const proto::internal::ServiceToUi& message)
{
    impl_->send(base::serialize(message));
}

void FakeService::sendRaw(const base::ByteArray& buffer)
{
    impl_->send(buffer);
}

void FakeService::disconnectClient()
{
    impl_->disconnectClient();
}

std::vector<base::ByteArray> FakeService::received() const
{
    return impl_->received();
}

size_t FakeService::receivedCount() const
{
    return impl_->received().size();
}

ModalAnswerer::ModalAnswerer()
{
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::onTimer);
    // A modal dialog's exec() runs an event loop of its own, in which the timer goes on firing;
    // that is how a box that blocks the test's code still gets its answer.
    timer_.start(20);
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::setAnswer(const QString& title, int standard_button)
{
    answers_[title] = standard_button;
}

void ModalAnswerer::onTimer()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;

    if (auto* box = qobject_cast<QMessageBox*>(modal))
    {
        seen_.push_back(Seen{ box->windowTitle(), box->text() });
        const int answer = answers_.value(box->windowTitle(), QMessageBox::Ok);
        // A box without the wanted button is rejected: a Yes and No question with no answer set
        // looks for Ok and finds none.
        if (QAbstractButton* button = box->button(static_cast<QMessageBox::StandardButton>(answer)))
            button->click();
        else
            box->reject();
        return;
    }

    if (handler_ && !modal->property("h28_handled").toBool())
    {
        // The mark is set before the call, so a tick during an event loop inside the handler does
        // not call it again for the same dialog.
        modal->setProperty("h28_handled", true);
        handler_(modal);
    }
}

} // namespace host
