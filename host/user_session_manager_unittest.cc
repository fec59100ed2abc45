#include "host/user_session_manager.h"

#include "base/files/base_paths.h"
#include "base/files/scoped_temp_dir.h"
#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/task_runner.h"
#include "base/win/session_source_simulated.h"
#include "base/win/user_account.h"
#include "host/client_session_test_util.h"
#include "host/host_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace host {

namespace {

constexpr uint32_t kConsoleId = 7;

class Recorder final : public UserSessionManager::Delegate
{
public:
    void onHostIdRequest(const std::string& session_name) final { requests.push_back(session_name); }
    void onResetHostId(base::HostId host_id) final { resets.push_back(host_id); }
    void onUserListChanged() final { ++user_list_changed; }

    std::vector<std::string> requests;
    std::vector<base::HostId> resets;
    int user_list_changed = 0;
};

class Ui final : public base::IpcChannel::Listener
{
public:
    void onDisconnected() final { disconnected = true; }
    void onMessageReceived(const base::ByteArray& buffer) final { ++received; }

    bool disconnected = false;
    int received = 0;
};

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream stream;
    stream << file.rdbuf();
    return stream.str();
}

} // namespace

class UserSessionManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        HostSettings::setDefaultFilePathForTesting(temp_.path() / "host.json");
        base::IpcChannel::setRuntimeDirectoryForTesting(temp_.path() / "run");
        channel_id_ = base::IpcServer::createUniqueId();
        UserSessionManager::setChannelIdForTesting(channel_id_);
        source_ = std::make_shared<base::win::SessionSourceSimulated>();
        base::win::SessionSource::setCurrent(source_);

        ASSERT_TRUE(base::win::UserAccount::fromUid(geteuid(), &account_));
        console_.id = kConsoleId;
        console_.name = "console";
        console_.state = base::win::ConnectState::ACTIVE;
        console_.console = true;
        console_.user_name = account_.name;
        console_.uid = account_.uid;
        console_.gid = account_.gid;
        console_.home = account_.home;
        console_.display = ":4242";
        console_.runtime_dir = (temp_.path() / "run").string();
    }

    void TearDown() override
    {
        manager_.reset();
        base::win::SessionSource::setCurrent(nullptr);
        HostSettings::setDefaultFilePathForTesting({});
        base::IpcChannel::setRuntimeDirectoryForTesting({});
        UserSessionManager::setChannelIdForTesting({});
        UserSessionManager::setUiProgramForTesting({});
    }

    std::unique_ptr<base::IpcChannel> connectUi(Ui* ui)
    {
        auto channel = std::make_unique<base::IpcChannel>();
        channel->setListener(ui);
        EXPECT_TRUE(channel->connect(channel_id_));
        channel->resume();
        return channel;
    }

    base::ScopedTempDir temp_;
    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    std::shared_ptr<base::TaskRunner> runner_ = loop_.taskRunner();
    std::shared_ptr<base::win::SessionSourceSimulated> source_;
    std::u16string channel_id_;
    base::win::UserAccount account_;
    base::win::SessionRecord console_;
    Recorder recorder_;
    std::unique_ptr<UserSessionManager> manager_;
};

TEST_F(UserSessionManagerTest, StartsInterfaceAsSessionUser)
{
    // The interface double writes down how it was started.
    const std::filesystem::path out = temp_.path() / "ui.out";
    const std::filesystem::path program = temp_.path() / "ui with space";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\n"
               << "{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done; id -u; env; } > '"
               << out.string() << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string()
               << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    UserSessionManager::setUiProgramForTesting(program);

    base::win::SessionRecord services;
    services.id = 0;
    services.name = "services";
    services.user_name = account_.name;
    base::win::SessionRecord inactive_remote = console_;
    inactive_remote.id = kConsoleId + 1;
    inactive_remote.name = "remote";
    inactive_remote.state = base::win::ConnectState::DISCONNECTED;
    source_->setSessions({ services, console_, inactive_remote });

    manager_ = std::make_unique<UserSessionManager>(runner_);
    ASSERT_TRUE(manager_->start(&recorder_));
    EXPECT_FALSE(manager_->start(&recorder_));

    ASSERT_TRUE(runUntil(&loop_, [&]() { return std::filesystem::exists(out); }));
    const std::string text = readFile(out);
    EXPECT_NE(text.find("argc=1\narg=--hidden\n" + std::to_string(account_.uid) + "\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("DISPLAY=:4242\n"), std::string::npos) << text;
    EXPECT_NE(text.find("HOME=" + account_.home + "\n"), std::string::npos) << text;
    // An interface is started, not a user session: that comes with its connection.
    EXPECT_TRUE(manager_->userSessions().empty());
}

TEST_F(UserSessionManagerTest, AcceptsOnlyTheInterfaceProgram)
{
    manager_ = std::make_unique<UserSessionManager>(runner_);
    ASSERT_TRUE(manager_->start(&recorder_));
    source_->setSessions({ console_ });

    // Another program of the same account is refused.
    UserSessionManager::setUiProgramForTesting(temp_.path() / "ravlin");
    Ui stranger;
    auto stranger_channel = connectUi(&stranger);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return stranger.disconnected; }));
    EXPECT_TRUE(manager_->userSessions().empty());

    // The interface program gets its session; connecting again restarts that same session.
    std::filesystem::path self;
    ASSERT_TRUE(base::BasePaths::currentExecFile(&self));
    UserSessionManager::setUiProgramForTesting(self);
    for (int round = 0; round < 2; ++round)
    {
        Ui ui;
        auto channel = connectUi(&ui);
        ASSERT_TRUE(runUntil(&loop_, [&]()
        {
            return manager_->userSessions().size() == 1 &&
                   manager_->userSessions()[0]->hasChannel() && ui.received > 0;
        }));
        EXPECT_EQ(manager_->userSessions()[0]->sessionId(), kConsoleId);
        EXPECT_FALSE(ui.disconnected);
    }
    EXPECT_EQ(manager_->userSessions().size(), 1u);
}

} // namespace host
