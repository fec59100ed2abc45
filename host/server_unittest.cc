#include "host/server.h"

#include "base/crypto/key_pair.h"
#include "base/crypto/random.h"
#include "base/files/scoped_temp_dir.h"
#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/net/network_channel_test_util.h"
#include "base/peer/server_authenticator.h"
#include "base/peer/user.h"
#include "base/task_runner.h"
#include "base/win/session_source_simulated.h"
#include "base/win/session_status.h"
#include "base/win/user_account.h"
#include "host/client_session_test_util.h"
#include "host/host_settings.h"
#include "host/router_double_test_util.h"
#include "proto/common.pb.h"
#include "proto/router_peer.pb.h"
#include "proto/serialization.h"
#include "proto/text_chat.pb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include <unistd.h>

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

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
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
        Server::setRouterReconnectDelayForTesting(std::chrono::milliseconds(50));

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
        Server::setRouterReconnectDelayForTesting(std::chrono::milliseconds(0));
        Server::setListenRetryDelayForTesting(std::chrono::milliseconds(0));
        UserSessionManager::setUiProgramForTesting({});
    }

    void writeSettings(const std::vector<base::User>& users)
    {
        writeSettings(users, settings_path_);
    }

    void writeSettings(const std::vector<base::User>& users, const std::filesystem::path& path,
                       const test::RouterDouble* router = nullptr)
    {
        base::UserList list;
        for (const auto& user : users)
            list.add(user);
        HostSettings settings(path);
        settings.setTcpPort(0);
        settings.setRouterEnabled(router != nullptr);
        if (router)
        {
            settings.setRouterAddress(u"127.0.0.1");
            settings.setRouterPort(router->port());
            settings.setRouterPublicKey(router->publicKey());
        }
        settings.setUserList(list);
    }

    // Replaces the settings file as editors save: a whole new file renamed over the old one.
    void replaceSettings(const test::RouterDouble* router)
    {
        const std::filesystem::path fresh = temp_.path() / "etc" / "host.json.new";
        writeSettings({ makeUser(u"ann", u"ann-pass") }, fresh, router);
        std::filesystem::rename(fresh, settings_path_);
    }

    // Runs the loop for a while, for changes that must not happen.
    void idle()
    {
        bool waited = false;
        runner_->postDelayedTask([&]() { waited = true; }, std::chrono::milliseconds(300));
        ASSERT_TRUE(runUntil(&loop_, [&]() { return waited; }));
    }

    // The host ID of the console's user session; 0 without one.
    base::HostId consoleHostId() const
    {
        const auto& sessions = server_->userSessionManager()->userSessions();
        return sessions.empty() ? 0 : sessions[0]->hostId();
    }

    void startServer()
    {
        server_ = std::make_unique<Server>(runner_);
        server_->start();
        ASSERT_NE(server_->listenPort(), 0);
    }

    // Logs in and sends a chat line; the console session, without anyone to read, answers that
    // its user is away. Only a text-chat session served by the console's user session says so.
    // |source| picks the client's loopback address, as another host would have.
    testing::AssertionResult chatWorks(const std::u16string& user, const std::u16string& password,
                                       const char* source = nullptr)
    {
        TestClient client(runner_, user, password, proto::SESSION_TYPE_TEXT_CHAT);
        if (source)
        {
            std::unique_ptr<base::NetworkChannel> channel =
                base::connectChannelFrom(source, server_->listenPort());
            if (!channel)
                return testing::AssertionFailure() << "no connection from " << source;
            client.authenticate(std::move(channel));
        }
        else
        {
            client.connect(server_->listenPort());
        }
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

// Another program holding the port does not stop the server: its router link and user sessions
// go on, and it listens once the port is free.
TEST_F(ServerTest, TakenPortIsListenedOnOnceFree)
{
    test::RouterDouble router(runner_, 1001);
    writeSettings({ makeUser(u"ann", u"ann-pass") }, settings_path_, &router);
    uint16_t port = 0;
    const int taken = base::listenSocketOn(0, &port);
    ASSERT_GE(taken, 0);
    HostSettings(settings_path_).setTcpPort(port);
    Server::setListenRetryDelayForTesting(std::chrono::milliseconds(50));

    server_ = std::make_unique<Server>(runner_);
    server_->start();
    EXPECT_EQ(server_->listenPort(), 0);
    ASSERT_EQ(server_->userSessionManager()->userSessions().size(), 1u);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return consoleHostId() == 1001 && router.hasHost(); }));
    EXPECT_EQ(server_->listenPort(), 0);

    close(taken);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return server_->listenPort() == port; }));
    EXPECT_TRUE(chatWorks(u"ann", u"ann-pass"));
    EXPECT_TRUE(router.hasHost());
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
    idle();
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

TEST_F(ServerTest, RouterFollowsTheSettingsFile)
{
    test::RouterDouble first(runner_, 1001);
    test::RouterDouble second(runner_, 2002);
    writeSettings({ makeUser(u"ann", u"ann-pass") }, settings_path_, &first);
    startServer();
    ASSERT_TRUE(runUntil(&loop_, [&]() { return consoleHostId() == 1001; }));
    EXPECT_TRUE(hasUser(u"#1001"));

    // A file caught half-written names the second router, but keeps the first one.
    const std::filesystem::path whole = temp_.path() / "whole.json";
    writeSettings({ makeUser(u"ann", u"ann-pass") }, whole, &second);
    const std::string text = readFile(whole);
    {
        std::ofstream file(settings_path_, std::ios::trunc);
        file << text.substr(0, text.size() / 2);
    }
    idle();
    EXPECT_TRUE(first.hasHost());
    EXPECT_EQ(first.sessions, 1);
    EXPECT_EQ(second.sessions, 0);
    EXPECT_EQ(consoleHostId(), 1001u);

    // The whole file moves the host to the second router, which gives it its host ID there.
    replaceSettings(&second);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return consoleHostId() == 2002 && !first.hasHost(); }));
    EXPECT_TRUE(hasUser(u"#2002"));
    EXPECT_FALSE(hasUser(u"#1001"));

    // Switched off, the router link ends; switched on again, it comes back.
    replaceSettings(nullptr);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return !server_->hasRouterController() && !second.hasHost(); }));
    replaceSettings(&second);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return second.sessions == 2 && second.id_requests == 2; }));
    EXPECT_EQ(first.sessions, 1);
}

TEST_F(ServerTest, SuspendDropsTheRouterAndResumeRegistersAgain)
{
    test::RouterDouble router(runner_, 1001);
    writeSettings({ makeUser(u"ann", u"ann-pass") }, settings_path_, &router);
    startServer();
    ASSERT_TRUE(runUntil(&loop_, [&]() { return router.id_requests == 1 && consoleHostId() == 1001; }));

    server_->setPowerEvent(Server::kPowerSuspend);
    EXPECT_FALSE(server_->hasRouterController());
    ASSERT_TRUE(runUntil(&loop_, [&]() { return !router.hasHost() || router.sessions > 1; }));

    // A change beside the settings file (the host keys lie there) brings nothing back, nor does
    // a resume by the user: only the automatic resume, which always comes, connects again.
    std::ofstream(settings_path_.parent_path() / "neighbour") << "changed";
    idle();
    server_->setPowerEvent(7);
    idle();
    EXPECT_FALSE(server_->hasRouterController());
    EXPECT_EQ(router.sessions, 1);

    server_->setPowerEvent(Server::kPowerResumeAutomatic);
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        return router.sessions == 2 && router.id_requests == 2 && consoleHostId() == 1001;
    }));
    EXPECT_TRUE(router.hasHost());
    EXPECT_TRUE(hasUser(u"#1001"));

    // With the router switched off, a resume leaves it off.
    server_->setPowerEvent(Server::kPowerSuspend);
    replaceSettings(nullptr);
    idle();
    server_->setPowerEvent(Server::kPowerResumeAutomatic);
    EXPECT_FALSE(server_->hasRouterController());
}

// Hundreds of connections from one address that send nothing, or only the start of a message,
// keep nobody else out.
TEST_F(ServerTest, LoginSucceedsWhileOneAddressHoldsHundredsOfConnections)
{
    startServer();

    std::vector<int> attack;
    for (int i = 0; i < 1000; ++i)
    {
        const int fd = base::connectSocketFrom("127.0.0.1", server_->listenPort());
        ASSERT_GE(fd, 0) << i;
        attack.push_back(fd);
        if (i % 2)
        {
            const uint8_t part[] = { 0x40, 0x08 };
            ASSERT_TRUE(base::writeAll(fd, part, sizeof(part)));
        }
    }

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(chatWorks(u"ann", u"ann-pass", "127.0.0.2"));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    RecordProperty("login_ms", static_cast<int>(elapsed.count()));

    // The dripping ones go on dripping; still nobody is kept out.
    for (size_t i = 1; i < attack.size(); i += 2)
    {
        const uint8_t more = 0x01;
        [[maybe_unused]] bool sent = base::writeAll(attack[i], &more, 1);
    }
    EXPECT_TRUE(chatWorks(u"ann", u"ann-pass", "127.0.0.2"));

    for (int fd : attack)
        close(fd);
}

// A logon in a session reaches the user-session manager, which starts the session's interface
// there as its user; other session events start nothing.
TEST_F(ServerTest, LogonStartsTheSessionInterface)
{
    base::win::UserAccount account;
    ASSERT_TRUE(base::win::UserAccount::fromUid(geteuid(), &account));

    // The interface double writes a line for every start.
    const std::filesystem::path out = temp_.path() / "starts.txt";
    const std::filesystem::path program = temp_.path() / "ui";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\necho \"$1 $(id -u)\" >> '" << out.string() << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    UserSessionManager::setUiProgramForTesting(program);

    startServer();
    idle();
    EXPECT_FALSE(std::filesystem::exists(out));

    base::win::SessionRecord console;
    ASSERT_TRUE(source_->session(kConsoleId, &console));
    console.user_name = account.name;
    console.uid = account.uid;
    console.gid = account.gid;
    console.home = account.home;
    console.display = ":4242";
    source_->setSessions({ console });

    server_->setSessionEvent(static_cast<uint32_t>(base::win::SessionStatus::SESSION_LOCK),
                             kConsoleId);
    server_->setSessionEvent(static_cast<uint32_t>(base::win::SessionStatus::SESSION_LOGON),
                             kConsoleId);
    const std::string expected = "--hidden " + std::to_string(account.uid) + "\n";
    ASSERT_TRUE(runUntil(&loop_, [&]() { return readFile(out) == expected; }));
    idle();
    EXPECT_EQ(readFile(out), expected);
}

} // namespace host
