#include "host/server.h"

#include "base/files/scoped_temp_dir.h"
#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/peer/user.h"
#include "base/task_runner.h"
#include "base/win/session_source_simulated.h"
#include "host/client_session_test_util.h"
#include "host/host_settings.h"
#include "proto/common.pb.h"
#include "proto/text_chat.pb.h"

#include <gtest/gtest.h>

#include <fstream>

namespace host {

namespace {

constexpr uint32_t kConsoleId = 1;

base::User makeUser(const std::u16string& name, const std::u16string& password)
{
    base::User user = base::User::create(name, password);
    user.sessions = proto::SESSION_TYPE_ALL;
    user.flags = base::User::ENABLED;
    return user;
}

} // namespace

class ServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        settings_path_ = temp_.path() / "etc" / "host.json";
        HostSettings::setDefaultFilePathForTesting(settings_path_);
        base::IpcChannel::setRuntimeDirectoryForTesting(temp_.path() / "run");
        UserSessionManager::setChannelIdForTesting(base::IpcServer::createUniqueId());
        Server::setListenAddressForTesting(u"127.0.0.1");

        // The console shows the logon screen: its user session has no user interface.
        source_ = std::make_shared<base::win::SessionSourceSimulated>();
        base::win::SessionRecord console;
        console.id = kConsoleId;
        console.name = "console";
        console.state = base::win::ConnectState::ACTIVE;
        console.console = true;
        source_->setSessions({ console });
        base::win::SessionSource::setCurrent(source_);

        writeSettings({ makeUser(u"ann", u"ann-pass") });
    }

    void TearDown() override
    {
        server_.reset();
        base::win::SessionSource::setCurrent(nullptr);
        HostSettings::setDefaultFilePathForTesting({});
        base::IpcChannel::setRuntimeDirectoryForTesting({});
        UserSessionManager::setChannelIdForTesting({});
        Server::setListenAddressForTesting({});
    }

    void writeSettings(const std::vector<base::User>& users)
    {
        writeSettings(users, settings_path_);
    }

    void writeSettings(const std::vector<base::User>& users, const std::filesystem::path& path)
    {
        base::UserList list;
        for (const auto& user : users)
            list.add(user);
        HostSettings settings(path);
        settings.setTcpPort(0);
        settings.setRouterEnabled(false);
        settings.setUserList(list);
    }

    void startServer()
    {
        server_ = std::make_unique<Server>(runner_);
        server_->start();
        ASSERT_NE(server_->listenPort(), 0);
    }

    // Logs in and sends a chat line; the console session, without anyone to read, answers that
    // its user is away. Only a text-chat session served by the console's user session says so.
    testing::AssertionResult chatWorks(const std::u16string& user, const std::u16string& password)
    {
        TestClient client(runner_, user, password, proto::SESSION_TYPE_TEXT_CHAT);
        client.connect(server_->listenPort());
        if (!runUntil(&loop_, [&]() { return client.isAuthenticated() || client.isFailed(); }) ||
            !client.isAuthenticated())
        {
            return testing::AssertionFailure() << "not authenticated";
        }

        proto::TextChat message;
        message.mutable_chat_message()->set_text("hello");
        message.mutable_chat_message()->set_source("client");
        client.send(message);
        if (!runUntil(&loop_, [&]() { return !client.messages.empty() || client.isDisconnected(); }) ||
            client.messages.empty())
        {
            return testing::AssertionFailure() << "no answer";
        }

        proto::TextChat answer = client.message<proto::TextChat>(0);
        if (answer.chat_status().status() != proto::TextChatStatus::STATUS_USER_DISCONNECTED)
            return testing::AssertionFailure() << "answer: " << answer.ShortDebugString();
        return testing::AssertionSuccess();
    }

    bool hasUser(const std::u16string& name) const
    {
        return server_->userList() && !server_->userList()->find(name).name.empty();
    }

    base::ScopedTempDir temp_;
    std::filesystem::path settings_path_;
    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    std::shared_ptr<base::TaskRunner> runner_ = loop_.taskRunner();
    std::shared_ptr<base::win::SessionSourceSimulated> source_;
    std::unique_ptr<Server> server_;
};

TEST_F(ServerTest, LoginGivesSessionOfRequestedType)
{
    startServer();
    ASSERT_EQ(server_->userSessionManager()->userSessions().size(), 1u);

    EXPECT_TRUE(chatWorks(u"ann", u"ann-pass"));
    EXPECT_FALSE(chatWorks(u"ann", u"wrong"));
    EXPECT_FALSE(chatWorks(u"bob", u"bob-pass"));

    // A second start changes nothing.
    const uint16_t port = server_->listenPort();
    server_->start();
    EXPECT_EQ(server_->listenPort(), port);
    EXPECT_FALSE(server_->hasRouterController());
}

TEST_F(ServerTest, SettingsChangeReloadsOnlyWholeFiles)
{
    startServer();
    ASSERT_TRUE(hasUser(u"ann"));

    // A broken file leaves every user in place.
    {
        std::ofstream file(settings_path_, std::ios::trunc);
        file << "{ \"Users\": [ ";
    }
    bool waited = false;
    runner_->postDelayedTask([&]() { waited = true; }, std::chrono::milliseconds(300));
    ASSERT_TRUE(runUntil(&loop_, [&]() { return waited; }));
    EXPECT_TRUE(hasUser(u"ann"));
    EXPECT_TRUE(chatWorks(u"ann", u"ann-pass"));

    // A whole file replaces the users; it arrives as editors save, by a rename over the old one.
    const std::filesystem::path fresh = temp_.path() / "etc" / "host.json.new";
    writeSettings({ makeUser(u"bob", u"bob-pass") }, fresh);
    std::filesystem::rename(fresh, settings_path_);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return hasUser(u"bob"); }));
    EXPECT_FALSE(hasUser(u"ann"));
    EXPECT_TRUE(chatWorks(u"bob", u"bob-pass"));
    EXPECT_FALSE(chatWorks(u"ann", u"ann-pass"));
}

} // namespace host
