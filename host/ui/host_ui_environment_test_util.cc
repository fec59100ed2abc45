#include "base/ipc/ipc_channel.h"
#include "base/ipc/private_run_folder_test_util.h"
#include "host/ui/application.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace host {

namespace {

// One host application for the whole test binary, with private runtime and configuration
// folders so that nothing meets a real program's lock, socket or user settings.
class HostUiEnvironment final : public testing::Environment
{
public:
    void SetUp() final
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QFile::setPermissions(runtime_dir_.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("XDG_RUNTIME_DIR", runtime_dir_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", config_dir_.path().toLocal8Bit().constData(), 1);
        const std::filesystem::path ipc_folder =
            std::filesystem::path(runtime_dir_.path().toStdString()) / "ipc";
        base::IpcChannel::setRuntimeDirectoryForTesting(ipc_folder);
        // The test programs the tests start meet the doubles there too.
        setenv(base::test::kIpcFolderVariable, ipc_folder.c_str(), 1);

        app_ = std::make_unique<Application>(argc_, argv_);
    }

    void TearDown() final
    {
        app_.reset();
        base::IpcChannel::setRuntimeDirectoryForTesting({});
    }

private:
    QTemporaryDir runtime_dir_;
    QTemporaryDir config_dir_;
    int argc_ = 1;
    char argv0_[18] = "host_ui_unittests";
    char* argv_[2] = { argv0_, nullptr };
    std::unique_ptr<Application> app_;
};

[[maybe_unused]] testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new HostUiEnvironment());

} // namespace

} // namespace host

// Qt's platform plugins keep a few allocations to the end of the process.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libdbus-1.so\nleak:libxcb\nleak:libX11\nleak:libfontconfig\n";
}
