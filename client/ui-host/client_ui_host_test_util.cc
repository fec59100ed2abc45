#include "client/ui-host/client_ui_host_test_util.h"

#include "base/ipc/ipc_channel.h"
#include "base/ipc/private_run_folder_test_util.h"
#include "base/task_runner.h"
#include "client/ui-host/client_ui_host_resources.h"
#include "common/ui/resources.h"
#include "host/host_settings.h"
#include "host/ui/resources.h"
#include "client/ui/application.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QLayout>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>

namespace client::test {

namespace {

// One application object for the whole binary, with private runtime and configuration folders:
// nothing meets a real program's lock, service channel or user settings, and other test binaries
// running at the same time keep theirs.
class ClientUiHostEnvironment final : public testing::Environment
{
public:
    void SetUp() final
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QFile::setPermissions(runtime_dir_.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("XDG_RUNTIME_DIR", runtime_dir_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", config_dir_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", config_dir_.path().toLocal8Bit().constData(), 1);
        const std::filesystem::path ipc_folder =
            std::filesystem::path(runtime_dir_.path().toStdString()) / "ipc";
        base::IpcChannel::setRuntimeDirectoryForTesting(ipc_folder);
        // The test programs the tests start meet the doubles there too.
        setenv(base::test::kIpcFolderVariable, ipc_folder.c_str(), 1);
        // Not the host settings beside the test binary, which other test binaries use.
        host::HostSettings::setDefaultFilePathForTesting(
            std::filesystem::path(config_dir_.path().toStdString()) / "etc" / "host.json");

        common::initCommonUiResources();
        host::initHostUiResources();
        initClientUiHostResources();

        app_ = std::make_unique<Application>(argc_, argv_);
        // The start-up update check asks this computer only, where nothing answers.
        app_->settings()->setUpdateServer(QStringLiteral("http://127.0.0.1:9/api"));
    }

    void TearDown() final
    {
        app_.reset();
        base::IpcChannel::setRuntimeDirectoryForTesting({});
        host::HostSettings::setDefaultFilePathForTesting({});
    }

private:
    QTemporaryDir runtime_dir_;
    QTemporaryDir config_dir_;
    int argc_ = 1;
    char argv0_[32] = "client_ui_host_unittests";
    char* argv_[2] = { argv0_, nullptr };
    std::unique_ptr<Application> app_;
};

[[maybe_unused]] testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new ClientUiHostEnvironment());

} // namespace

Computer::Computer()
{
    thread_.start(base::MessageLoop::TYPE_ASIO);
    run([this]() {
        host_ = std::make_unique<HostDouble>(thread_.taskRunner());
        router_ = std::make_unique<RouterDouble>(thread_.taskRunner(), &relay_, host_.get(), kHostId);
    });
}

Computer::~Computer()
{
    run([this]() {
        router_.reset();
        host_.reset();
    });
    thread_.stop();
}

uint16_t Computer::hostPort()
{
    return host_->port();
}

uint16_t Computer::routerPort()
{
    return router_->port();
}

std::vector<uint64_t> Computer::routerRequests()
{
    std::vector<uint64_t> requests;
    run([&]() { requests = router_->requests; });
    return requests;
}

void Computer::run(const std::function<void()>& task)
{
    std::promise<void> done;
    thread_.taskRunner()->postTask([&]() {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

bool quitsApplication(const std::function<void()>& action)
{
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&loop]() { loop.exit(2); });
    guard.start(30000);
    QTimer::singleShot(0, &loop, action);
    const bool quit = loop.exec() == 0;

    // A quit leaves every later event loop (the next dialog's too) ending at once until the
    // application's own loop has run: run it for a moment.
    QTimer::singleShot(0, []() { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    return quit;
}

void saveShot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QLatin1String(".png"));
}

void settleLayouts(QWidget* window)
{
    for (int pass = 0; pass < 10; ++pass)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        bool redone = false;
        for (QWidget* widget : widgets)
        {
            widget->ensurePolished();
            if (widget->layout() && widget->isVisible())
                redone = widget->layout()->activate() || redone;
        }
        if (!redone)
            return;
    }
    ADD_FAILURE() << "The layouts never settled";
}

} // namespace client::test
