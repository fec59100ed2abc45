#include "host/client_session.h"

#include "base/desktop/x11/xvfb_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/scoped_environment_test_util.h"
#include "base/sys_info.h"
#include "base/task_runner.h"
#include "base/win/session_source_simulated.h"
#include "base/win/session_source_x_display.h"
#include "host/client_budget.h"
#include "host/client_session_desktop.h"
#include "host/client_session_file_transfer.h"
#include "host/client_session_test_util.h"
#include "host/desktop_session_process.h"
#include "host/file_transfer_agent.h"
#include "host/client_session_text_chat.h"
#include "proto/common.pb.h"
#include "proto/desktop_session.pb.h"
#include "proto/file_transfer.pb.h"
#include "proto/system_info.pb.h"
#include "proto/system_info_constants.h"
#include "proto/text_chat.pb.h"

#include <gtest/gtest.h>

#include <systemd/sd-daemon.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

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
        host_.addUser(u"bob", u"bob-pass", proto::SESSION_TYPE_ALL);
        host_.on_session = [this](std::unique_ptr<ClientSession> session)
        {
            session->setSessionId(static_cast<int32_t>(session_id_));
            if (start_at_once_)
                session->start(&delegate_);
            sessions_.push_back(std::move(session));
        };
    }

    // A client of |type|, authenticated, with its host session made (and started unless the
    // test holds the start back).
    std::unique_ptr<TestClient> connect(proto::SessionType type, const char16_t* user = u"ann",
                                        const char16_t* password = u"ann-pass")
    {
        const size_t before = sessions_.size();
        auto client = std::make_unique<TestClient>(runner_, user, password, type);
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
    base::win::SessionId session_id_ = kSessionId;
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

// A client that asks and never reads: once its unwritten answers pass the bound, the session
// reads no further request, whatever the client sends; reading the answers lets it go on, and
// every request is answered in order.
TEST_F(ClientSessionTest, ClientThatNeverReadsHoldsItsRequests)
{
    // Each report of the environment carries this value: every answer is big.
    const std::string big(64 * 1024, 'x');
    base::test::ScopedEnvironment environment({ { "ORVEL_TEST_BIG_VARIABLE", big.c_str() } });
    proto::system_info::SystemInfoRequest report;
    report.set_category(proto::system_info::kEnvironmentVariables);

    struct Case
    {
        const char* what;
        proto::SessionType type;
        std::function<void(TestClient*)> ask;
        size_t greeting; // Messages the session sends before any answer.
    };
    const Case cases[] = {
        { "system information", proto::SESSION_TYPE_SYSTEM_INFO,
          [&](TestClient* client) { client->send(report); }, 0 },
        { "desktop extension", proto::SESSION_TYPE_DESKTOP_MANAGE,
          [&](TestClient* client)
          {
              proto::ClientToHost message;
              message.mutable_extension()->set_name("system_info");
              message.mutable_extension()->set_data(report.SerializeAsString());
              client->send(message);
          }, 1 },
    };

    // Far more than the sockets of the loopback link take in.
    constexpr size_t kRequests = 400;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        auto client = connect(test.type);
        ASSERT_TRUE(waitForMessages(client.get(), test.greeting));
        ClientSession* session = sessions_.back().get();
        client->pauseReading();
        for (size_t i = 0; i < kRequests; ++i)
            test.ask(client.get());

        size_t most_unwritten = 0;
        ASSERT_TRUE(runUntil(&loop_, [&]()
        {
            most_unwritten = std::max(most_unwritten, session->unwrittenBytes());
            return session->isReadHeld();
        }));
        // At most one answer beyond the bound, never the hundreds asked for.
        EXPECT_LE(most_unwritten, ClientSession::kUnwrittenBound + big.size() + 4096);
        EXPECT_GT(session->unwrittenBytes(), ClientSession::kUnwrittenBound);

        client->resumeReading();
        ASSERT_TRUE(waitForMessages(client.get(), test.greeting + kRequests));
        EXPECT_FALSE(session->isReadHeld());
        EXPECT_EQ(session->unwrittenBytes(), 0u);
        const size_t answers = static_cast<size_t>(std::count_if(
            client->messages.begin(), client->messages.end(),
            [&](const base::ByteArray& message) { return message.size() > big.size(); }));
        EXPECT_EQ(answers, kRequests);
    }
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

    proto::FileReply request(TestClient* client, const proto::FileRequest& request)
    {
        const size_t index = client->messages.size();
        client->send(request);
        EXPECT_TRUE(waitForMessages(client, index + 1));
        return client->message<proto::FileReply>(index);
    }

    proto::FileReply createDirectory(TestClient* client, const std::filesystem::path& path)
    {
        proto::FileRequest create;
        create.mutable_create_directory_request()->set_path(path.string());
        return request(client, create);
    }

    // The first packet of |path|'s download (the download is cancelled after it), or the
    // request's error.
    proto::FileError downloadStart(TestClient* client, const std::filesystem::path& path,
                                   std::string* data)
    {
        proto::FileRequest download;
        download.mutable_download_request()->set_path(path.string());
        const proto::FileError error = request(client, download).error_code();
        if (error != proto::FILE_ERROR_SUCCESS)
            return error;

        proto::FileRequest next;
        next.mutable_packet_request();
        const proto::FileReply first = request(client, next);
        *data = first.packet().data();
        if (!(first.packet().flags() & proto::FilePacket::LAST_PACKET))
        {
            next.mutable_packet_request()->set_flags(proto::FilePacketRequest::CANCEL);
            request(client, next);
        }
        return first.error_code();
    }

    proto::FileError upload(TestClient* client, const std::filesystem::path& path,
                            const std::string& data)
    {
        proto::FileRequest start;
        start.mutable_upload_request()->set_path(path.string());
        start.mutable_upload_request()->set_overwrite(true);
        const proto::FileError error = request(client, start).error_code();
        if (error != proto::FILE_ERROR_SUCCESS)
            return error;

        proto::FileRequest packet;
        packet.mutable_packet()->set_flags(proto::FilePacket::FIRST_PACKET |
                                           proto::FilePacket::LAST_PACKET);
        packet.mutable_packet()->set_file_size(data.size());
        packet.mutable_packet()->set_data(data);
        return request(client, packet).error_code();
    }

    // Sends |list| |count| times, then a request to make the folder |marker|, which the worker
    // makes once it has gone through the listings; returns that request.
    proto::FileRequest sendListingsThenMarker(TestClient* client, const proto::FileRequest& list,
                                              int count, const std::filesystem::path& marker)
    {
        for (int i = 0; i < count; ++i)
            client->send(list);
        proto::FileRequest create;
        create.mutable_create_directory_request()->set_path(marker.string());
        client->send(create);
        return create;
    }

    // A folder |name| of |names| names of 200 characters.
    std::filesystem::path makeFolder(const std::string& name, int names)
    {
        const std::filesystem::path folder = temp_.path() / name;
        std::filesystem::create_directory(folder);
        for (int i = 0; i < names; ++i)
        {
            const std::string number = std::to_string(i);
            std::ofstream(folder / (number + std::string(200 - number.size(), 'n')));
        }
        return folder;
    }

    // A folder of kFiles names of 200 characters: its listing is close to a megabyte.
    static constexpr int kFiles = 4000;
    std::filesystem::path makeBigFolder() { return makeFolder("big", kFiles); }

    // A file transfer client of the logged-on "nobody" whose end takes in little once it stops
    // reading; |session| is its host session.
    std::unique_ptr<TestClient> connectFileClient(ClientSessionFileTransfer** session)
    {
        addNobodySession();
        auto client = connect(proto::SESSION_TYPE_FILE_TRANSFER);
        client->fixReceiveBuffer(64 * 1024);
        *session = static_cast<ClientSessionFileTransfer*>(sessions_.back().get());
        return client;
    }

    // Ann's desktop client that reads nothing, sent a clipboard of kHeldClipboardSize 'c's,
    // larger than both ends of the connection take in: it alone holds more than a budget of a
    // few megabytes, until it reads. Null unless the budget holds the clipboard; |holder| is the
    // client's session.
    static constexpr size_t kHeldClipboardSize = 12 * 1024 * 1024;
    std::unique_ptr<TestClient> holdBudget(ClientSession** holder)
    {
        auto client = connect(proto::SESSION_TYPE_DESKTOP_MANAGE);
        *holder = sessions_.back().get();
        if (!waitForMessages(client.get(), 1))
            return nullptr;
        client->fixReceiveBuffer(64 * 1024);
        client->pauseReading();
        // The read the client had begun takes a small one and holds it.
        auto* desktop = static_cast<ClientSessionDesktop*>(*holder);
        proto::ClipboardEvent event;
        event.set_mime_type("text/plain");
        event.set_data("small");
        desktop->injectClipboardEvent(ClientSessionDesktop::serializeClipboardEvent(event));
        if (!runUntil(&loop_, [&]() { return (*holder)->unwrittenBytes() == 0; }))
            return nullptr;
        event.set_data(std::string(kHeldClipboardSize, 'c'));
        const auto clipboard = ClientSessionDesktop::serializeClipboardEvent(event);
        desktop->injectClipboardEvent(clipboard);
        if (ClientBudget::service().usedBy("ann") != clipboard->size())
            return nullptr;
        return client;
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

namespace host {

namespace {

// The first line of |path| as a process of |uid| alone reads it.
std::string firstLineAs(uid_t uid, const char* path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        const gid_t gid = uid;
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(1);
        const int fd = open(path, O_RDONLY);
        char buffer[4096];
        const ssize_t size = fd >= 0 ? read(fd, buffer, sizeof(buffer)) : -1;
        if (size > 0)
            (void)!write(fds[1], buffer, static_cast<size_t>(size));
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t size; (size = read(fds[0], buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<size_t>(size));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return text.substr(0, text.find('\n'));
}

} // namespace

TEST_F(ClientSessionFileTransferTest, GivenDisplaySessionActsAsTheDisplaysUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Acting as another user needs root";
    if (sd_booted() > 0)
        GTEST_SKIP() << "The system's login manager is the session source here";

    // The service started without a login manager, on a display (a root X server, as a display
    // manager's) whose authority file is another account's.
    std::unique_ptr<base::test::XvfbServer> xvfb = base::test::XvfbServer::start(base::Size(64, 64));
    ASSERT_TRUE(xvfb);
    const std::filesystem::path authority = temp_.path() / "Xauthority";
    std::ofstream(authority).put('\0');
    ASSERT_EQ(chown(authority.c_str(), kNobody, kNobody), 0);
    base::test::ScopedEnvironment environment({ { "DISPLAY", xvfb->displayName().c_str() },
                                                { "XAUTHORITY", authority.c_str() },
                                                { "SUDO_UID", nullptr },
                                                { "SUDO_GID", nullptr } });
    base::win::SessionSource::setCurrent(nullptr);
    session_id_ = base::win::SessionSource::current()->activeConsoleSessionId();
    ASSERT_EQ(session_id_, base::win::SessionSourceXDisplay::kSessionId);

    auto client = connect(proto::SESSION_TYPE_FILE_TRANSFER);

    const std::filesystem::path closed = temp_.path() / "closed";
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    proto::FileRequest list;
    list.mutable_file_list_request()->set_path(closed.string());
    EXPECT_EQ(request(client.get(), list).error_code(), proto::FILE_ERROR_ACCESS_DENIED);
    EXPECT_EQ(createDirectory(client.get(), closed / "made").error_code(),
              proto::FILE_ERROR_ACCESS_DENIED);

    ASSERT_EQ(createDirectory(client.get(), temp_.path() / "made").error_code(),
              proto::FILE_ERROR_SUCCESS);
    struct stat st = {};
    ASSERT_EQ(stat((temp_.path() / "made").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
}

TEST_F(ClientSessionFileTransferTest, RequestsRunWithTheUsersWholeIdentity)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Acting as another user needs root";

    addNobodySession();
    auto client = connect(proto::SESSION_TYPE_FILE_TRANSFER);

    // The kernel shows the user what it shows that user's own programs (no symbol addresses
    // without the right to see them).
    std::string data;
    ASSERT_EQ(downloadStart(client.get(), "/proc/kallsyms", &data), proto::FILE_ERROR_SUCCESS);
    EXPECT_EQ(data.substr(0, data.find('\n')), firstLineAs(kNobody, "/proc/kallsyms"));

    // Nothing of the service's own process, nor what only root may read.
    const std::filesystem::path service = "/proc/" + std::to_string(getpid());
    for (const char* path : { "maps", "environ", "fd/0" })
    {
        SCOPED_TRACE(path);
        EXPECT_NE(downloadStart(client.get(), service / path, &data), proto::FILE_ERROR_SUCCESS);
    }
    proto::FileRequest list;
    list.mutable_file_list_request()->set_path((service / "fd").string());
    EXPECT_EQ(request(client.get(), list).error_code(), proto::FILE_ERROR_ACCESS_DENIED);
    EXPECT_NE(downloadStart(client.get(), "/proc/sys/kernel/cad_pid", &data),
              proto::FILE_ERROR_SUCCESS);

    // The user's own files go both ways; new content never keeps a set-id bit.
    const std::filesystem::path own = temp_.path() / "own";
    ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
    ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
    const std::filesystem::path program = own / "program";
    std::ofstream(program) << "old";
    ASSERT_EQ(chown(program.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(program.c_str(), 06755), 0);

    ASSERT_EQ(upload(client.get(), program, "new content"), proto::FILE_ERROR_SUCCESS);
    struct stat st = {};
    ASSERT_EQ(stat(program.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(downloadStart(client.get(), program, &data), proto::FILE_ERROR_SUCCESS);
    EXPECT_EQ(data, "new content");
}

TEST_F(ClientSessionFileTransferTest, AWorkerThatNeverConnectsAnswersEveryRequest)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Acting as another user needs root";

    // A process that ends at once instead of serving.
    DesktopSessionProcess::setProgramForTesting("/bin/true");
    ClientSessionFileTransfer::Worker::setConnectTimeoutForTesting(std::chrono::milliseconds(300));
    std::shared_ptr<void> restore(nullptr, [](void*)
    {
        DesktopSessionProcess::setProgramForTesting({});
        ClientSessionFileTransfer::Worker::setConnectTimeoutForTesting(std::chrono::seconds(60));
    });

    addNobodySession();
    auto client = connect(proto::SESSION_TYPE_FILE_TRANSFER);

    // Both requests wait for the worker; neither is left without an answer.
    proto::FileRequest create;
    create.mutable_create_directory_request()->set_path((temp_.path() / "a").string());
    client->send(create);
    client->send(create);
    ASSERT_TRUE(waitForMessages(client.get(), 2));
    EXPECT_EQ(createDirectory(client.get(), temp_.path() / "b").error_code(),
              proto::FILE_ERROR_UNKNOWN);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(client->message<proto::FileReply>(i).error_code(), proto::FILE_ERROR_UNKNOWN);
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "a"));
}

} // namespace host

namespace host {

namespace {

// A program for the worker's place, run as the session user with the worker's arguments; it
// ends by becoming the real worker (same process, so the service sees the child it started).
std::filesystem::path writeWorkerScript(const std::filesystem::path& folder,
                                        const std::string& before_worker)
{
    const std::filesystem::path script = folder / "worker.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                          << before_worker << "\n"
                          << "exec '" << DesktopSessionProcess::filePath().string() << "' \"$@\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::all);
    return script;
}

} // namespace

TEST_F(ClientSessionFileTransferTest, RequestsForABusyWorkerWaitInTheClientsConnection)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Acting as another user needs root";

    // The worker stopped by its user after it connected, and a worker that has not connected
    // yet: either way the service holds a bounded part of what the client sends.
    enum class Busy { STOPPED, STARTING };
    for (Busy busy : { Busy::STOPPED, Busy::STARTING })
    {
        SCOPED_TRACE(busy == Busy::STOPPED ? "stopped" : "starting");
        const std::filesystem::path go = temp_.path() / "go";
        std::filesystem::remove(go);
        if (busy == Busy::STARTING)
        {
            DesktopSessionProcess::setProgramForTesting(writeWorkerScript(
                temp_.path(), "while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done"));
        }
        std::shared_ptr<void> restore(nullptr, [](void*)
        {
            DesktopSessionProcess::setProgramForTesting({});
        });

        addNobodySession();
        auto client = connect(proto::SESSION_TYPE_FILE_TRANSFER);
        auto* session = static_cast<ClientSessionFileTransfer*>(sessions_.back().get());

        size_t answers = 0;
        if (busy == Busy::STOPPED)
        {
            ASSERT_EQ(createDirectory(client.get(), temp_.path() / "made").error_code(),
                      proto::FILE_ERROR_SUCCESS);
            answers = 1;
            ASSERT_GT(session->workerProcessId(), 0);
            ASSERT_EQ(kill(session->workerProcessId(), SIGSTOP), 0);
        }
        const pid_t worker = session->workerProcessId();
        std::shared_ptr<void> wake(nullptr, [worker](void*)
        {
            if (worker > 0)
                kill(worker, SIGCONT);
        });

        // 40 packets of 1 MB (each answered with an error, no upload being open).
        constexpr int kRequests = 40;
        proto::FileRequest packet;
        packet.mutable_packet()->set_data(std::string(1000000, 'x'));
        for (int i = 0; i < kRequests; ++i)
            client->send(packet);

        // The service takes requests up to its bound, then leaves the rest in the connection.
        ASSERT_TRUE(runUntil(&loop_, [&]()
        {
            return session->backlogBytes() > ClientSessionFileTransfer::kMaxBacklogBytes;
        }));
        settle();
        EXPECT_LE(session->backlogBytes(), ClientSessionFileTransfer::kMaxBacklogBytes + 1000100);
        EXPECT_EQ(client->messages.size(), answers);

        // Once the worker runs, it answers every request, in order.
        if (busy == Busy::STOPPED)
            ASSERT_EQ(kill(worker, SIGCONT), 0);
        else
            std::ofstream(go).put('1');
        ASSERT_TRUE(waitForMessages(client.get(), answers + kRequests));
        for (size_t i = answers; i < client->messages.size(); ++i)
        {
            EXPECT_EQ(client->message<proto::FileReply>(i).error_code(),
                      proto::FILE_ERROR_UNKNOWN);
        }
        EXPECT_EQ(session->backlogBytes(), 0u);
        EXPECT_EQ(createDirectory(client.get(), temp_.path() / "after").error_code(),
                  proto::FILE_ERROR_SUCCESS);
        std::filesystem::remove(temp_.path() / "made");
        std::filesystem::remove(temp_.path() / "after");
    }
}

TEST_F(ClientSessionFileTransferTest, AnotherProcessOfTheUserConnectingFirstIsTurnedAway)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Acting as another user needs root";

    // Before the started worker connects, another process of the session user runs the same
    // program against the same channel with a wrong secret (an empty pipe gives none).
    const std::string agent = DesktopSessionProcess::filePath().string();
    DesktopSessionProcess::setProgramForTesting(
        writeWorkerScript(temp_.path(), "'" + agent + "' \"$@\" 3</dev/null"));
    std::shared_ptr<void> restore(nullptr, [](void*)
    {
        DesktopSessionProcess::setProgramForTesting({});
    });

    addNobodySession();
    auto client = connect(proto::SESSION_TYPE_FILE_TRANSFER);

    // The service waited for its child: the requests are carried out.
    EXPECT_EQ(createDirectory(client.get(), temp_.path() / "made").error_code(),
              proto::FILE_ERROR_SUCCESS);
    struct stat st = {};
    ASSERT_EQ(stat((temp_.path() / "made").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
}

TEST_F(ClientSessionFileTransferTest, ARequestThatDoesNotParseIsAnsweredInTurn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Acting as another user needs root";

    const std::filesystem::path folder = makeBigFolder();
    addNobodySession();
    auto client = connect(proto::SESSION_TYPE_FILE_TRANSFER);

    // The service passes requests on unread; the worker answers a broken one and goes on. Those
    // that look like the service's own messages to the worker (asking for a large reply's pieces,
    // here while the listing's are under way) are broken requests as well.
    proto::FileRequest create;
    create.mutable_create_directory_request()->set_path((temp_.path() / "a").string());
    client->send(create);
    proto::FileRequest list;
    list.mutable_file_list_request()->set_path(folder.string());
    client->send(list);
    const std::vector<base::ByteArray> broken = {
        { 0xFF, 0xFF, 0xFF },
        FileTransferAgent::replyPiecesRequest(true),
        FileTransferAgent::replyPiecesRequest(false),
        FileTransferAgent::replyNotice(1024 * 1024),
    };
    for (const base::ByteArray& request : broken)
        client->sendRaw(request);
    create.mutable_create_directory_request()->set_path((temp_.path() / "b").string());
    client->send(create);

    ASSERT_TRUE(waitForMessages(client.get(), 3 + broken.size()));
    EXPECT_EQ(client->message<proto::FileReply>(0).error_code(), proto::FILE_ERROR_SUCCESS);
    const proto::FileReply listing = client->message<proto::FileReply>(1);
    EXPECT_EQ(listing.error_code(), proto::FILE_ERROR_SUCCESS);
    EXPECT_EQ(listing.file_list().item_size(), kFiles);
    for (size_t i = 0; i < broken.size(); ++i)
    {
        EXPECT_EQ(client->message<proto::FileReply>(2 + i).error_code(),
                  proto::FILE_ERROR_INVALID_REQUEST) << i;
    }
    EXPECT_EQ(client->message<proto::FileReply>(2 + broken.size()).error_code(),
              proto::FILE_ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(temp_.path() / "b"));
    EXPECT_FALSE(client->isDisconnected());
}

// A worker that answers with large replies a client that reads none of them: the replies wait in
// the worker, which gives the service a piece of one as the client's link takes the last, so the
// service holds a piece at most, however many the worker has. Reading again, the client gets
// every reply whole and in order.
TEST_F(ClientSessionFileTransferTest, LargeRepliesForAClientThatReadsNothingWaitInTheWorker)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Acting as another user needs root";

    // A folder whose listing is close to a megabyte.
    const std::filesystem::path folder = makeBigFolder();

    addNobodySession();
    auto client = connect(proto::SESSION_TYPE_FILE_TRANSFER);
    auto* session = static_cast<ClientSessionFileTransfer*>(sessions_.back().get());
    ASSERT_EQ(createDirectory(client.get(), temp_.path() / "made").error_code(),
              proto::FILE_ERROR_SUCCESS);
    const pid_t worker = session->workerProcessId();
    ASSERT_GT(worker, 0);

    // Every request reaches the worker before it answers the first, and the client reads
    // nothing from then on.
    ASSERT_EQ(kill(worker, SIGSTOP), 0);
    std::shared_ptr<void> wake(nullptr, [worker](void*) { kill(worker, SIGCONT); });
    client->pauseReading();

    constexpr int kListings = 100;
    proto::FileRequest list;
    list.mutable_file_list_request()->set_path(folder.string());
    const size_t request_size = list.ByteSizeLong();
    const std::filesystem::path marker = temp_.path() / "marker";
    const proto::FileRequest create =
        sendListingsThenMarker(client.get(), list, kListings, marker);
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        return session->backlogBytes() == kListings * request_size + create.ByteSizeLong();
    }));

    // The worker's large replies wait in the worker, which goes no further than the one its
    // client's link has not taken; the service holds a piece of a listing at most.
    constexpr size_t kMaxReply = 2 * 1024 * 1024;
    size_t most_held = 0;
    auto measure = [&]()
    {
        most_held = std::max(most_held, session->unwrittenBytes() + session->heldReplyBytes());
    };
    ASSERT_EQ(kill(worker, SIGCONT), 0);
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        measure();
        return session->backlogBytes() < kListings * request_size + create.ByteSizeLong();
    }));
    for (int i = 0; i < 5; ++i)
    {
        settle();
        measure();
    }
    EXPECT_LE(most_held, FileTransferAgent::kReplyPiece);
    EXPECT_GT(session->backlogBytes(), 0u);
    EXPECT_FALSE(std::filesystem::exists(marker));

    // Reading again, the client gets every listing, whole and in order, then the last answer.
    client->resumeReading();
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        measure();
        return client->messages.size() >= 1 + kListings + 1;
    }));
    EXPECT_LE(most_held, FileTransferAgent::kReplyPiece);
    EXPECT_TRUE(std::filesystem::exists(marker));
    for (int i = 0; i < kListings; ++i)
    {
        const proto::FileReply reply = client->message<proto::FileReply>(1 + i);
        ASSERT_EQ(reply.error_code(), proto::FILE_ERROR_SUCCESS) << i;
        ASSERT_EQ(reply.file_list().item_size(), kFiles) << i;
        ASSERT_LE(client->messages[1 + i].size(), kMaxReply);
    }
    EXPECT_EQ(client->message<proto::FileReply>(1 + kListings).error_code(),
              proto::FILE_ERROR_SUCCESS);
    EXPECT_TRUE(runUntil(&loop_, [&]() { return session->unwrittenBytes() == 0; }));
    EXPECT_EQ(session->backlogBytes(), 0u);
    EXPECT_FALSE(client->isDisconnected());
}

// A client that asks for listing after listing and reads none: the worker carries out a request
// only while the replies the service has not taken stay within its bound, and then takes no
// more, so a request sent after many listings is carried out only once the client has read all
// but the replies that fit on the way to it. Small replies wait in the worker's socket and its
// queue; a large one waits in the worker alone, until the client's link asks for it.
TEST_F(ClientSessionFileTransferTest, AWorkerWhoseRepliesAreNotTakenStopsCarryingOutRequests)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Acting as another user needs root";

    struct Case
    {
        const char* name;
        int names;
        int listings;
    } cases[] = {
        { "large replies", kFiles, 60 },
        { "small replies", 300, 700 },
    };

    // What fits on the way from the worker to the client: the worker's queue and socket, what
    // the service holds, its connection's send buffer and the client's receive buffer.
    long tcp_send_buffer = 0;
    {
        std::ifstream tcp_wmem("/proc/sys/net/ipv4/tcp_wmem");
        long least = 0;
        long initial = 0;
        tcp_wmem >> least >> initial >> tcp_send_buffer;
    }
    long wmem_max = 0;
    std::ifstream("/proc/sys/net/core/wmem_max") >> wmem_max;
    const size_t on_the_way = FileTransferAgent::kMaxUnsentReplies +
        2 * static_cast<size_t>(std::min<long>(wmem_max, FileTransferAgent::kReplySocketBuffer)) +
        ClientSession::kUnwrittenBound + static_cast<size_t>(tcp_send_buffer) + 64 * 1024;

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = makeFolder(c.name, c.names);

        ClientSessionFileTransfer* session = nullptr;
        auto client = connectFileClient(&session);
        proto::FileRequest list;
        list.mutable_file_list_request()->set_path(folder.string());
        const proto::FileReply first = request(client.get(), list);
        ASSERT_EQ(first.file_list().item_size(), c.names);
        const size_t reply_size = first.ByteSizeLong();

        client->pauseReading();
        const std::filesystem::path marker = temp_.path() / "marker";
        sendListingsThenMarker(client.get(), list, c.listings, marker);
        ASSERT_TRUE(runUntil(&loop_, [&]()
        {
            return session->unwrittenBytes() + session->heldReplyBytes() > 0;
        }));

        // Reading again, the client has all but what was on the way when the marker is made.
        client->resumeReading();
        size_t read_before_marker = 0;
        ASSERT_TRUE(runUntil(&loop_, [&]()
        {
            if (!read_before_marker && std::filesystem::exists(marker))
                read_before_marker = client->messages.size();
            return client->messages.size() == 1 + static_cast<size_t>(c.listings) + 1;
        }));
        ASSERT_GT(read_before_marker, 0u);
        const size_t may_be_ahead = on_the_way / reply_size + 2;
        EXPECT_GE(read_before_marker + may_be_ahead, 1 + static_cast<size_t>(c.listings))
            << "replies on the way: " << may_be_ahead;
        for (int i = 0; i < c.listings; ++i)
        {
            ASSERT_EQ(client->message<proto::FileReply>(1 + i).file_list().item_size(), c.names)
                << i;
        }
        EXPECT_EQ(client->message<proto::FileReply>(1 + c.listings).error_code(),
                  proto::FILE_ERROR_SUCCESS);
        EXPECT_FALSE(client->isDisconnected());
        std::filesystem::remove(marker);
    }
}

namespace {

// Bytes that process |peer| wrote to this process over a Unix socket and that wait there unread;
// -1 when no such socket is open here.
int unreadFromProcess(pid_t peer)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_storage address = {};
        socklen_t length = sizeof(address);
        ucred credentials = {};
        socklen_t credentials_length = sizeof(credentials);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.ss_family != AF_UNIX ||
            getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &credentials_length) != 0 ||
            credentials.pid != peer)
        {
            continue;
        }
        int unread = 0;
        return ioctl(fd, FIONREAD, &unread) == 0 ? unread : -1;
    }
    return -1;
}

} // namespace

// A client that stops reading in the middle of a download: what the service holds for it stays
// within its bound, and the worker's next replies wait in the kernel on their way to the
// service, where the service finds them as soon as the client's link has room, without the
// worker process having to run then. Reading again, the client gets the file whole and in order.
TEST_F(ClientSessionFileTransferTest, StalledDownloadsRepliesWaitInTheWorkersSocket)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Acting as another user needs root";

    constexpr size_t kPacket = 64 * 1024;
    constexpr int kPackets = 384;
    std::string content(kPacket * kPackets, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 2654435761u >> 13);
    const std::filesystem::path file = temp_.path() / "big.bin";
    std::ofstream(file, std::ios::binary) << content;
    std::filesystem::permissions(file, std::filesystem::perms::all);

    ClientSessionFileTransfer* session = nullptr;
    auto client = connectFileClient(&session);
    proto::FileRequest download;
    download.mutable_download_request()->set_path(file.string());
    ASSERT_EQ(request(client.get(), download).error_code(), proto::FILE_ERROR_SUCCESS);
    const pid_t worker = session->workerProcessId();
    ASSERT_GT(worker, 0);

    client->pauseReading();
    proto::FileRequest next;
    next.mutable_packet_request();
    for (int i = 0; i < kPackets; ++i)
        client->send(next);

    // Far more than the few replies a socket's default buffer holds.
    constexpr int kWaitingInTheSocket = 1024 * 1024;
    // The kernel caps what the worker asks for at net.core.wmem_max (the socket gets twice it).
    long wmem_max = 0;
    std::ifstream("/proc/sys/net/core/wmem_max") >> wmem_max;
    if (wmem_max < kWaitingInTheSocket)
        GTEST_SKIP() << "net.core.wmem_max (" << wmem_max << ") keeps the worker's socket small";
    constexpr size_t kReply = kPacket + 1024;
    size_t most_unwritten = 0;
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        most_unwritten = std::max(most_unwritten, session->unwrittenBytes());
        return unreadFromProcess(worker) >= kWaitingInTheSocket;
    })) << "unread from the worker: " << unreadFromProcess(worker);
    most_unwritten = std::max(most_unwritten, session->unwrittenBytes());
    EXPECT_LE(most_unwritten, ClientSession::kUnwrittenBound + kReply);

    client->resumeReading();
    ASSERT_TRUE(waitForMessages(client.get(), 1 + kPackets));
    std::string received;
    for (int i = 0; i < kPackets; ++i)
    {
        const proto::FileReply reply = client->message<proto::FileReply>(1 + i);
        ASSERT_EQ(reply.error_code(), proto::FILE_ERROR_SUCCESS) << i;
        ASSERT_EQ((reply.packet().flags() & proto::FilePacket::LAST_PACKET) != 0,
                  i == kPackets - 1) << i;
        received += reply.packet().data();
    }
    EXPECT_TRUE(received == content);
    EXPECT_TRUE(runUntil(&loop_, [&]() { return session->unwrittenBytes() == 0; }));
    EXPECT_FALSE(client->isDisconnected());
}

// File-transfer clients asking for large listings and desktop clients sent large clipboard
// events, none of them reading: the listings wait in the workers, of which the service holds a
// piece at most for each client, and the clipboards within the one budget, whatever the clients'
// number; the clients of another account are served meanwhile. Once the clients read again, each
// gets every listing whole and in order and the newest clipboard, and the budget is whole again.
TEST_F(ClientSessionFileTransferTest, ClientsThatReadNothingShareOneBudget)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Acting as another user needs root";

    constexpr size_t kCapacity = 3 * 1024 * 1024;
    constexpr size_t kAccountShare = 3 * 512 * 1024;
    ClientBudget::setServiceLimitsForTesting(kCapacity, kAccountShare);
    std::shared_ptr<void> restore(nullptr, [](void*)
    {
        ClientBudget::setServiceLimitsForTesting(0, 0);
    });
    ClientBudget& budget = ClientBudget::service();

    // A folder whose listing is close to a megabyte, more than a client may hold on its own.
    const std::filesystem::path folder = makeBigFolder();
    addNobodySession();

    // The listings are more than the connections themselves take in.
    constexpr int kFileClients = 6;
    constexpr int kDesktopClients = 3;
    constexpr int kListings = 10;
    constexpr int kClipboards = 10;
    constexpr size_t kClipboardSize = 1024 * 1024;

    std::vector<std::unique_ptr<TestClient>> clients;
    std::vector<ClientSession*> stalled;
    proto::FileRequest list;
    list.mutable_file_list_request()->set_path(folder.string());
    auto marker = [&](int i) { return temp_.path() / ("marker" + std::to_string(i)); };
    for (int i = 0; i < kFileClients; ++i)
    {
        clients.push_back(connect(proto::SESSION_TYPE_FILE_TRANSFER));
        stalled.push_back(sessions_.back().get());
        clients.back()->pauseReading();
        sendListingsThenMarker(clients.back().get(), list, kListings, marker(i));
    }
    for (int i = 0; i < kDesktopClients; ++i)
    {
        clients.push_back(connect(proto::SESSION_TYPE_DESKTOP_MANAGE));
        stalled.push_back(sessions_.back().get());
        ASSERT_TRUE(waitForMessages(clients.back().get(), 1)); // The configuration request.
        clients.back()->pauseReading();
    }

    size_t most_unwritten = 0;
    size_t most_held_for_files = 0;
    size_t most_used = 0;
    auto measure = [&]()
    {
        size_t unwritten = 0;
        for (ClientSession* session : stalled)
            unwritten += session->unwrittenBytes();
        size_t held_for_files = 0;
        for (int i = 0; i < kFileClients; ++i)
        {
            auto* session = static_cast<ClientSessionFileTransfer*>(stalled[i]);
            held_for_files += session->unwrittenBytes() + session->heldReplyBytes();
        }
        most_unwritten = std::max(most_unwritten, unwritten);
        most_held_for_files = std::max(most_held_for_files, held_for_files);
        most_used = std::max(most_used, budget.used());
    };

    // As the user session passes the desktop's clipboard on: serialized once for all.
    auto clipboardTo = [&](const std::vector<ClientSession*>& sessions, char fill)
    {
        proto::ClipboardEvent event;
        event.set_mime_type("text/plain");
        event.set_data(std::string(kClipboardSize, fill));
        const auto message = ClientSessionDesktop::serializeClipboardEvent(event);
        for (ClientSession* session : sessions)
            static_cast<ClientSessionDesktop*>(session)->injectClipboardEvent(message);
    };
    const std::vector<ClientSession*> stalled_desktops(stalled.end() - kDesktopClients,
                                                       stalled.end());
    for (int i = 0; i < kClipboards; ++i)
    {
        clipboardTo(stalled_desktops, static_cast<char>('a' + i));
        measure();
    }

    // Listings reach every file client's end, and then their workers go no further than the
    // listings the clients' links have not taken.
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        measure();
        for (int i = 0; i < kFileClients; ++i)
        {
            if (clients[i]->unreadBytes() < 64 * 1024)
                return false;
        }
        return true;
    }));
    for (int i = 0; i < 5; ++i)
    {
        settle();
        measure();
    }
    for (int i = 0; i < kFileClients; ++i)
        EXPECT_FALSE(std::filesystem::exists(marker(i))) << i;

    // Small messages (each desktop's configuration request, the file clients' small answers)
    // aside, the budget holds the clipboards, and each file client's listings take a piece.
    EXPECT_LE(most_used, kCapacity);
    EXPECT_LE(most_held_for_files, kFileClients * (FileTransferAgent::kReplyPiece + 1024));
    EXPECT_LE(most_unwritten, kCapacity + stalled.size() * 1024);
    EXPECT_LE(budget.usedBy("ann"), kAccountShare);

    // Another account's clients get a listing and a clipboard meanwhile.
    auto files = connect(proto::SESSION_TYPE_FILE_TRANSFER, u"bob", u"bob-pass");
    const proto::FileReply listing = request(files.get(), list);
    EXPECT_EQ(listing.error_code(), proto::FILE_ERROR_SUCCESS);
    EXPECT_EQ(listing.file_list().item_size(), kFiles);
    auto desktop = connect(proto::SESSION_TYPE_DESKTOP_MANAGE, u"bob", u"bob-pass");
    ASSERT_TRUE(waitForMessages(desktop.get(), 1));
    std::vector<ClientSession*> all_desktops = stalled_desktops;
    all_desktops.push_back(sessions_.back().get());
    clipboardTo(all_desktops, 'z');
    ASSERT_TRUE(waitForMessages(desktop.get(), 2));
    EXPECT_EQ(desktop->message<proto::HostToClient>(1).clipboard_event().data(),
              std::string(kClipboardSize, 'z'));
    measure();
    EXPECT_LE(most_used, kCapacity);

    // Reading again, every client gets all that was asked, in order, and the newest clipboard.
    for (int i = 0; i < kFileClients + kDesktopClients; ++i)
        clients[i]->resumeReading();
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        for (int i = 0; i < kFileClients; ++i)
        {
            if (clients[i]->messages.size() < kListings + 1)
                return false;
        }
        for (int i = kFileClients; i < kFileClients + kDesktopClients; ++i)
        {
            const auto& messages = clients[i]->messages;
            if (messages.size() < 2 ||
                clients[i]->message<proto::HostToClient>(messages.size() - 1)
                        .clipboard_event().data() != std::string(kClipboardSize, 'z'))
            {
                return false;
            }
        }
        return true;
    }));
    for (int i = 0; i < kFileClients; ++i)
    {
        for (int j = 0; j < kListings; ++j)
        {
            const proto::FileReply reply = clients[i]->message<proto::FileReply>(j);
            ASSERT_EQ(reply.error_code(), proto::FILE_ERROR_SUCCESS) << i << " " << j;
            ASSERT_EQ(reply.file_list().item_size(), kFiles) << i << " " << j;
        }
        EXPECT_EQ(clients[i]->message<proto::FileReply>(kListings).error_code(),
                  proto::FILE_ERROR_SUCCESS);
        EXPECT_TRUE(std::filesystem::exists(marker(i))) << i;
    }
    EXPECT_TRUE(runUntil(&loop_, [&]() { return budget.used() == 0; }));
    EXPECT_EQ(budget.waiting(), 0u);
    for (const auto& client : clients)
        EXPECT_FALSE(client->isDisconnected());
}

// A client that holds the budget while its link writes nothing keeps a reading client of another
// account waiting only for a few looks at its link: then it is dropped, and what it held goes to
// the reader at once.
TEST_F(ClientSessionFileTransferTest, StalledHolderIsDroppedForAnotherAccountsClipboard)
{
    constexpr size_t kCapacity = 1024 * 1024;
    // Beyond the client's own bound: the clipboard needs budget bytes.
    constexpr size_t kClipboardSize = kCapacity * 3 / 4;
    static_assert(kClipboardSize > ClientSession::kUnwrittenBound);
    ClientSession::setHeldBudgetCheckForTesting(std::chrono::milliseconds(20));
    ClientBudget::setServiceLimitsForTesting(kCapacity, kCapacity);
    std::shared_ptr<void> restore(nullptr, [](void*)
    {
        ClientSession::setHeldBudgetCheckForTesting(std::chrono::milliseconds(0));
        ClientBudget::setServiceLimitsForTesting(0, 0);
    });
    ClientBudget& budget = ClientBudget::service();

    // A desktop client that reads nothing holds more than the whole budget.
    ClientSession* holder = nullptr;
    auto stalled = holdBudget(&holder);
    ASSERT_TRUE(stalled);

    // Another account's clipboard waits for room, until the holder is dropped for it.
    auto reader = connect(proto::SESSION_TYPE_DESKTOP_MANAGE, u"bob", u"bob-pass");
    ASSERT_TRUE(waitForMessages(reader.get(), 1)); // The configuration request.
    proto::ClipboardEvent event;
    event.set_mime_type("text/plain");
    event.set_data(std::string(kClipboardSize, 'b'));
    static_cast<ClientSessionDesktop*>(sessions_.back().get())
        ->injectClipboardEvent(ClientSessionDesktop::serializeClipboardEvent(event));
    ASSERT_EQ(budget.waiting(), 1u);
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        return holder->state() == ClientSession::State::FINISHED || reader->messages.size() > 1;
    }));
    EXPECT_EQ(holder->state(), ClientSession::State::FINISHED);
    EXPECT_EQ(delegate_.finished, 1);
    EXPECT_EQ(budget.usedBy("ann"), 0u);

    ASSERT_TRUE(waitForMessages(reader.get(), 2));
    EXPECT_TRUE(reader->message<proto::HostToClient>(1).clipboard_event().data() == event.data());
    EXPECT_TRUE(runUntil(&loop_, [&]() { return budget.used() == 0; }));
    EXPECT_FALSE(reader->isDisconnected());
}

// The accounts take turns in the budget's line: another account's first clipboard goes before the
// next one of the account that held the budget, though it was sent later.
TEST_F(ClientSessionFileTransferTest, AnotherAccountsClipboardGoesBeforeTheHoldersNext)
{
    constexpr size_t kCapacity = 1024 * 1024;
    // Beyond the client's own bound: each clipboard needs budget bytes.
    constexpr size_t kClipboardSize = kCapacity * 3 / 4;
    static_assert(kClipboardSize > ClientSession::kUnwrittenBound);
    ClientBudget::setServiceLimitsForTesting(kCapacity, kCapacity);
    ClientBudget& budget = ClientBudget::service();
    // A third account's message as large as the whole budget, asked for after Bob's clipboard:
    // once granted it holds the budget, and those after it in line wait.
    GrantRecorder whole;
    std::shared_ptr<void> restore(nullptr, [&](void*)
    {
        budget.cancel(&whole);
        if (whole.granted)
            budget.give("carol", kCapacity);
        ClientBudget::setServiceLimitsForTesting(0, 0);
    });

    // Ann's desktop client holds the whole budget with a clipboard it does not read yet.
    ClientSession* holder_session = nullptr;
    auto holder = holdBudget(&holder_session);
    ASSERT_TRUE(holder);

    // A new desktop client of |user|, sent a clipboard of |fill|.
    auto clipboardFor = [&](const char16_t* user, const char16_t* password, char fill)
    {
        auto client = connect(proto::SESSION_TYPE_DESKTOP_MANAGE, user, password);
        EXPECT_TRUE(waitForMessages(client.get(), 1)); // The configuration request.
        proto::ClipboardEvent event;
        event.set_mime_type("text/plain");
        event.set_data(std::string(kClipboardSize, fill));
        static_cast<ClientSessionDesktop*>(sessions_.back().get())
            ->injectClipboardEvent(ClientSessionDesktop::serializeClipboardEvent(event));
        return client;
    };

    // Ann's second client's clipboard waits first, then Bob's, then Carol's message.
    auto ann = clipboardFor(u"ann", u"ann-pass", 'a');
    ASSERT_EQ(budget.waiting(), 1u);
    auto bob = clipboardFor(u"bob", u"bob-pass", 'b');
    ASSERT_EQ(budget.waiting(), 2u);
    ASSERT_FALSE(budget.take(&whole, "carol", kCapacity));

    // Bob's clipboard and Carol's message go before Ann's next.
    holder->resumeReading();
    ASSERT_TRUE(runUntil(&loop_, [&]() { return whole.granted; }));
    EXPECT_EQ(budget.waiting(), 1u);
    EXPECT_EQ(budget.usedBy("ann"), 0u);
    ASSERT_TRUE(waitForMessages(bob.get(), 2));
    EXPECT_EQ(ann->messages.size(), 1u);

    // Then Ann's, and every clipboard is whole.
    whole.granted = false;
    budget.give("carol", kCapacity);
    ASSERT_TRUE(waitForMessages(ann.get(), 2));
    ASSERT_TRUE(waitForMessages(holder.get(), 3));
    const std::pair<TestClient*, std::string> clipboards[] = {
        { holder.get(), std::string(kHeldClipboardSize, 'c') },
        { ann.get(), std::string(kClipboardSize, 'a') },
        { bob.get(), std::string(kClipboardSize, 'b') },
    };
    for (const auto& [client, data] : clipboards)
    {
        EXPECT_TRUE(client->message<proto::HostToClient>(client->messages.size() - 1)
                        .clipboard_event().data() == data);
    }
    EXPECT_TRUE(runUntil(&loop_, [&]() { return budget.used() == 0; }));
}

} // namespace host
