#include "host/client_session.h"

#include "base/files/scoped_temp_dir.h"
#include "base/sys_info.h"
#include "base/task_runner.h"
#include "base/win/session_source_simulated.h"
#include "host/client_session_file_transfer.h"
#include "host/client_session_test_util.h"
#include "host/client_session_text_chat.h"
#include "proto/common.pb.h"
#include "proto/file_transfer.pb.h"
#include "proto/system_info.pb.h"
#include "proto/text_chat.pb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

constexpr uid_t kNobody = 65534;
constexpr base::win::SessionId kSessionId = 7;

} // namespace

class ClientSessionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        host_.addUser(u"ann", u"ann-pass", proto::SESSION_TYPE_ALL);
        host_.on_session = [this](std::unique_ptr<ClientSession> session)
        {
            session->setSessionId(static_cast<int32_t>(kSessionId));
            if (start_at_once_)
                session->start(&delegate_);
            sessions_.push_back(std::move(session));
        };
    }

    // A client of |type|, authenticated, with its host session made (and started unless the
    // test holds the start back).
    std::unique_ptr<TestClient> connect(proto::SessionType type)
    {
        const size_t before = sessions_.size();
        auto client = std::make_unique<TestClient>(runner_, u"ann", u"ann-pass", type);
        client->connect(host_.port());
        EXPECT_TRUE(runUntil(&loop_, [&]()
        {
            return client->isAuthenticated() && sessions_.size() > before;
        }));
        return client;
    }

    bool waitForMessages(TestClient* client, size_t count)
    {
        return runUntil(&loop_, [&]() { return client->messages.size() >= count; });
    }

    // Lets the loop run a little so that anything in flight arrives.
    void settle()
    {
        bool done = false;
        runner_->postDelayedTask([&]() { done = true; }, std::chrono::milliseconds(100));
        runUntil(&loop_, [&]() { return done; });
    }

    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    std::shared_ptr<base::TaskRunner> runner_ = loop_.taskRunner();
    LoopbackHost host_{ runner_ };
    TestClientDelegate delegate_;
    std::vector<std::unique_ptr<ClientSession>> sessions_;
    bool start_at_once_ = true;
};

TEST_F(ClientSessionTest, CreateTakesIdsOnlyForKnownTypes)
{
    EXPECT_FALSE(ClientSession::create(proto::SESSION_TYPE_TEXT_CHAT, nullptr));

    auto first = ClientSession::create(proto::SESSION_TYPE_TEXT_CHAT,
                                       std::make_unique<base::NetworkChannel>());
    ASSERT_TRUE(first);
    for (uint32_t type : { 0u, 3u, 31u, 32u, 0xFFFFFFFFu })
    {
        EXPECT_FALSE(ClientSession::create(type, std::make_unique<base::NetworkChannel>()))
            << type;
    }
    auto second = ClientSession::create(proto::SESSION_TYPE_SYSTEM_INFO,
                                        std::make_unique<base::NetworkChannel>());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id(), first->id() + 1);
    EXPECT_EQ(second->sessionType(), proto::SESSION_TYPE_SYSTEM_INFO);
    EXPECT_EQ(second->state(), ClientSession::State::CREATED);
    EXPECT_EQ(second->sessionId(), -1);
}

TEST_F(ClientSessionTest, StopAndDisconnectFinish)
{
    auto client = connect(proto::SESSION_TYPE_TEXT_CHAT);
    ASSERT_EQ(sessions_.size(), 1u);
    EXPECT_EQ(sessions_[0]->state(), ClientSession::State::STARTED);
    EXPECT_EQ(sessions_[0]->userName(), "ann");
    EXPECT_EQ(sessions_[0]->computerName(), base::SysInfo::computerName());

    sessions_[0]->stop();
    EXPECT_EQ(sessions_[0]->state(), ClientSession::State::FINISHED);
    EXPECT_EQ(delegate_.finished, 1);

    auto other = connect(proto::SESSION_TYPE_TEXT_CHAT);
    ASSERT_EQ(sessions_.size(), 2u);
    other.reset(); // The peer closes the connection.
    ASSERT_TRUE(runUntil(&loop_, [&]() { return delegate_.finished == 2; }));
    EXPECT_EQ(sessions_[1]->state(), ClientSession::State::FINISHED);
}

TEST_F(ClientSessionTest, SystemInfoAnswersEveryRequestInOrder)
{
    auto client = connect(proto::SESSION_TYPE_SYSTEM_INFO);

    client->sendRaw({ 0xFF, 0xFF, 0xFF }); // Does not parse: no answer.
    proto::system_info::SystemInfoRequest request;
    request.set_category("{00000000-0000-0000-0000-000000000001}");
    client->send(request);
    request.set_category("{00000000-0000-0000-0000-000000000002}");
    client->send(request);

    ASSERT_TRUE(waitForMessages(client.get(), 2));
    settle();
    ASSERT_EQ(client->messages.size(), 2u);
    EXPECT_EQ(client->message<proto::system_info::SystemInfo>(0).footer().category(),
              "{00000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(client->message<proto::system_info::SystemInfo>(1).footer().category(),
              "{00000000-0000-0000-0000-000000000002}");
}

TEST_F(ClientSessionTest, TextChatWithoutAndWithUser)
{
    start_at_once_ = false;
    auto client = connect(proto::SESSION_TYPE_TEXT_CHAT);

    // Sent before the host starts the session: held, then handled during the start.
    proto::TextChat message;
    message.mutable_chat_message()->set_text("hello");
    message.mutable_chat_message()->set_source("someone-else");
    client->send(message);
    proto::TextChat typing;
    typing.mutable_chat_status()->set_status(proto::TextChatStatus::STATUS_TYPING);
    client->send(typing);
    settle();
    EXPECT_TRUE(client->messages.empty());

    sessions_[0]->start(&delegate_);
    ASSERT_TRUE(waitForMessages(client.get(), 1));
    settle();
    // Nobody reads: one status for the message, nothing for the typing status.
    ASSERT_EQ(client->messages.size(), 1u);
    proto::TextChat reply = client->message<proto::TextChat>(0);
    EXPECT_EQ(reply.chat_status().status(), proto::TextChatStatus::STATUS_USER_DISCONNECTED);
    EXPECT_EQ(reply.chat_status().source(), base::SysInfo::computerName());
    EXPECT_TRUE(delegate_.chats.empty());

    auto* chat = static_cast<ClientSessionTextChat*>(sessions_[0].get());
    chat->setHasUser(true);
    client->send(message);
    client->send(typing);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return delegate_.chats.size() == 2; }));

    // The sender is the authenticated client, whatever it wrote itself.
    proto::TextChat forwarded;
    forwarded.ParseFromString(delegate_.chats[0].second);
    EXPECT_EQ(delegate_.chats[0].first, chat->id());
    EXPECT_EQ(forwarded.chat_message().text(), "hello");
    EXPECT_EQ(forwarded.chat_message().source(), chat->computerName());

    // The host's side goes out unchanged.
    proto::TextChat from_host;
    from_host.mutable_chat_message()->set_text("hi there");
    from_host.mutable_chat_message()->set_source("operator");
    chat->sendTextChat(from_host);
    ASSERT_TRUE(waitForMessages(client.get(), 2));
    EXPECT_EQ(client->message<proto::TextChat>(1).chat_message().source(), "operator");
}

class ClientSessionFileTransferTest : public ClientSessionTest
{
protected:
    void SetUp() override
    {
        ClientSessionTest::SetUp();
        source_ = std::make_shared<base::win::SessionSourceSimulated>();
        base::win::SessionSource::setCurrent(source_);
        std::filesystem::permissions(temp_.path(), std::filesystem::perms::all);
    }

    void TearDown() override { base::win::SessionSource::setCurrent(nullptr); }

    void addNobodySession()
    {
        base::win::SessionRecord record;
        record.id = kSessionId;
        record.state = base::win::ConnectState::ACTIVE;
        record.user_name = "nobody";
        record.uid = kNobody;
        record.gid = kNobody;
        record.home = "/nonexistent";
        record.console = true;
        source_->setSessions({ record });
    }

    proto::FileReply createDirectory(TestClient* client, const std::filesystem::path& path)
    {
        const size_t index = client->messages.size();
        proto::FileRequest request;
        request.mutable_create_directory_request()->set_path(path.string());
        client->send(request);
        EXPECT_TRUE(waitForMessages(client, index + 1));
        return client->message<proto::FileReply>(index);
    }

    base::ScopedTempDir temp_;
    std::shared_ptr<base::win::SessionSourceSimulated> source_;
};

TEST_F(ClientSessionFileTransferTest, NoLoggedOnUserForEveryRequest)
{
    source_->setSessions({});
    auto client = connect(proto::SESSION_TYPE_FILE_TRANSFER);

    EXPECT_EQ(createDirectory(client.get(), temp_.path() / "a").error_code(),
              proto::FILE_ERROR_NO_LOGGED_ON_USER);

    // A user who logs on later does not change this session's answer.
    addNobodySession();
    EXPECT_EQ(createDirectory(client.get(), temp_.path() / "b").error_code(),
              proto::FILE_ERROR_NO_LOGGED_ON_USER);
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "a"));
}

TEST_F(ClientSessionFileTransferTest, RequestsRunAsTheSessionUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Acting as another user needs root";

    addNobodySession();
    auto client = connect(proto::SESSION_TYPE_FILE_TRANSFER);

    // A folder the user may write to: what is created belongs to that user.
    const std::filesystem::path open = temp_.path() / "open";
    std::filesystem::create_directory(open);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    ASSERT_EQ(createDirectory(client.get(), open / "made").error_code(),
              proto::FILE_ERROR_SUCCESS);
    struct stat st = {};
    ASSERT_EQ(stat((open / "made").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);

    // A folder only root may write to stays closed to the client.
    const std::filesystem::path closed = temp_.path() / "closed";
    std::filesystem::create_directory(closed);
    std::filesystem::permissions(closed, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
    EXPECT_EQ(createDirectory(client.get(), closed / "made").error_code(),
              proto::FILE_ERROR_ACCESS_DENIED);
    EXPECT_FALSE(std::filesystem::exists(closed / "made"));

    // The service thread itself still acts as root.
    EXPECT_EQ(geteuid(), 0u);
}

} // namespace host
