#include "base/ipc/ipc_channel.h"

#include "base/desktop/shared_memory_frame.h"
#include "base/ipc/ipc_channel_proxy.h"
#include "base/ipc/ipc_child_secret.h"
#include "base/ipc/ipc_server.h"
#include "base/ipc/ipc_test_util.h"
#include "base/ipc/shared_memory.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <endian.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <numeric>
#include <sstream>
#include <thread>

namespace base {

namespace {

// Collects channels and messages; quits the loop whenever |quit_when| holds.
class Recorder final : public IpcServer::Delegate, public IpcChannel::Listener
{
public:
    explicit Recorder(MessageLoop* loop) : loop_(loop) {}

    void onNewConnection(std::unique_ptr<IpcChannel> channel) final
    {
        channels.push_back(std::move(channel));
        check();
    }
    void onErrorOccurred() final
    {
        ++server_errors;
        check();
    }
    void onDisconnected() final
    {
        ++disconnects;
        check();
    }
    void onMessageReceived(const ByteArray& buffer) final
    {
        messages.push_back(buffer);
        capacities.push_back(buffer.capacity());
        descriptors.push_back(descriptor_source ? descriptor_source->takeDescriptor() : ScopedFd());
        if (on_message)
            on_message();
        check();
    }

    void check()
    {
        if (quit_when && quit_when())
            loop_->quit();
    }

    // Runs the loop until the server has handed over a channel; false when none came in time.
    bool runUntilAccepted()
    {
        quit_when = [this]() { return !channels.empty(); };
        return runLoopWithTimeout(loop_);
    }

    std::function<bool()> quit_when;
    std::vector<std::unique_ptr<IpcChannel>> channels;
    std::vector<ByteArray> messages;
    // The capacity of the buffer each message was delivered in.
    std::vector<size_t> capacities;
    // The descriptor that came with each message, taken from |descriptor_source| when set.
    std::vector<ScopedFd> descriptors;
    IpcChannel* descriptor_source = nullptr;
    // Runs inside each delivery, after the message is recorded.
    std::function<void()> on_message;
    int disconnects = 0;
    int server_errors = 0;

private:
    MessageLoop* loop_;
};

ScopedFd connectRawPeer(const std::u16string& id);

class IpcChannelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp_.path().empty());
        runtime_dir_ = temp_.path() / "run";
        IpcChannel::setRuntimeDirectoryForTesting(runtime_dir_);
    }

    void TearDown() override { IpcChannel::setRuntimeDirectoryForTesting({}); }

    // Starts |server| on a fresh id and returns the id.
    std::u16string startServer(IpcServer* server, IpcServer::Delegate* delegate)
    {
        std::u16string id = IpcServer::createUniqueId();
        EXPECT_TRUE(server->start(id, delegate));
        return id;
    }

    // A peer of raw bytes on |server|, started here for |recorder|, whose channel is accepted,
    // heard by |recorder| and reading; null when a step failed.
    IpcChannel* acceptRawPeer(IpcServer* server, Recorder* recorder, ScopedFd* peer)
    {
        *peer = connectRawPeer(startServer(server, recorder));
        if (!peer->isValid() || !recorder->runUntilAccepted())
            return nullptr;
        IpcChannel* channel = recorder->channels[0].get();
        channel->setListener(recorder);
        channel->resume();
        return channel;
    }

    ChildProcess spawnPeer(const std::string& mode, const std::u16string& id,
                           const std::vector<std::string>& extra = {},
                           const std::string& uid_option = {},
                           const posix_spawn_file_actions_t* actions = nullptr)
    {
        std::vector<std::string> args = { ipcTestPeerPath().string() };
        if (!uid_option.empty())
            args.push_back(uid_option);
        args.push_back(runtime_dir_.string());
        args.push_back(mode);
        args.push_back(utf8FromUtf16(id));
        args.insert(args.end(), extra.begin(), extra.end());
        return ChildProcess(args, actions);
    }

    MessageLoop loop_{ MessageLoop::TYPE_ASIO };
    ScopedTempDir temp_;
    std::filesystem::path runtime_dir_;
};

ByteArray pattern(size_t size, uint8_t seed)
{
    ByteArray buffer(size);
    for (size_t i = 0; i < size; ++i)
        buffer[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
    return buffer;
}

// A peer that writes the byte stream itself, so that a test chooses where the writes cut it.
ScopedFd connectRawPeer(const std::u16string& id)
{
    ScopedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, utf8FromUtf16(IpcChannel::channelName(id)).c_str());
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return ScopedFd();
    return fd;
}

// Bytes written to |fd| that the other end has not read yet.
int unreadBytes(int fd)
{
    int bytes = -1;
    return ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

// Writes |size| bytes of |data| in one piece, with |descriptor| (if valid) on its first byte.
bool writeChunk(int fd, const uint8_t* data, size_t size, int descriptor)
{
    iovec part = { const_cast<uint8_t*>(data), size };
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) std::array<uint8_t, CMSG_SPACE(sizeof(int))> control = {};
    if (descriptor >= 0)
    {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof(descriptor));
    }
    return sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// Appends |body| to |stream| as the channel writes a message: a 4-byte little-endian size first.
void appendMessage(ByteArray* stream, const ByteArray& body)
{
    const uint32_t size = htole32(static_cast<uint32_t>(body.size()));
    const uint8_t* size_bytes = reinterpret_cast<const uint8_t*>(&size);
    stream->insert(stream->end(), size_bytes, size_bytes + sizeof(size));
    stream->insert(stream->end(), body.begin(), body.end());
}

// A pipe's read end that holds the one byte |tag|.
ScopedFd taggedPipe(uint8_t tag)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return ScopedFd();
    ScopedFd read_end(ends[0]);
    ScopedFd write_end(ends[1]);
    if (write(write_end.get(), &tag, 1) != 1)
        return ScopedFd();
    return read_end;
}

TEST_F(IpcChannelTest, TwoProcessesCarryMessagesUpToTheLimitAndRefuseALargerOne)
{
    Recorder recorder(&loop_);
    IpcServer server;
    const std::u16string id = startServer(&server, &recorder);

    struct stat info;
    ASSERT_EQ(lstat(runtime_dir_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0711u);
    EXPECT_EQ(info.st_uid, geteuid());

    ChildProcess child = spawnPeer("echo", id);
    ASSERT_TRUE(child.isValid());

    ASSERT_TRUE(recorder.runUntilAccepted());

    IpcChannel* channel = recorder.channels[0].get();
    EXPECT_EQ(channel->peerProcessId(), static_cast<uint32_t>(child.pid()));
    EXPECT_EQ(channel->peerUserId(), static_cast<uint32_t>(geteuid()));

    const IpcChannel::PeerIdentity peer = channel->peerIdentity();
    EXPECT_EQ(peer.file_path, ipcTestPeerPath());
    EXPECT_TRUE(IpcChannel::isPeerTrusted(peer, ipcTestPeerPath(), geteuid()));
    // Another program of the same user is refused.
    EXPECT_FALSE(IpcChannel::isPeerTrusted(
        peer, std::filesystem::read_symlink("/proc/self/exe"), geteuid()));

    channel->setListener(&recorder);
    channel->resume();

    const std::vector<size_t> sizes = { 1, 4, 65536, 65537, IpcChannel::kMaxMessageSize, 4 };
    for (size_t i = 0; i < sizes.size(); ++i)
        channel->send(pattern(sizes[i], static_cast<uint8_t>(i)));

    recorder.quit_when = [&]() { return recorder.messages.size() == sizes.size(); };
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(recorder.messages[i], pattern(sizes[i], static_cast<uint8_t>(i))) << sizes[i];
    // The buffer grown for the largest message is not kept for the small one after it.
    EXPECT_LE(recorder.capacities.back(), IpcChannel::kKeptReadBuffer);

    // One byte over the limit closes the sending channel before anything is written.
    channel->send(ByteArray(IpcChannel::kMaxMessageSize + 1));
    recorder.quit_when = [&]() { return recorder.disconnects == 1; };
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    EXPECT_EQ(recorder.messages.size(), sizes.size());

    // The child sees the end of the stream and leaves.
    EXPECT_EQ(child.waitForExit(), 0);

    // Once the peer has ended its executable can no longer be named.
    EXPECT_TRUE(channel->peerFilePath().empty());
}

TEST_F(IpcChannelTest, BrokenSizeFieldFromThePeerClosesTheChannel)
{
    for (uint32_t size : { 0u, IpcChannel::kMaxMessageSize + 1 })
    {
        Recorder recorder(&loop_);
        IpcServer server;
        ScopedFd peer;
        ASSERT_TRUE(acceptRawPeer(&server, &recorder, &peer));

        ASSERT_EQ(write(peer.get(), &size, sizeof(size)), 4);
        recorder.quit_when = [&]() { return recorder.disconnects == 1; };
        EXPECT_TRUE(runLoopWithTimeout(&loop_)) << size;
        EXPECT_TRUE(recorder.messages.empty());
    }
}

TEST_F(IpcChannelTest, PeerChecksCompareExactly)
{
    IpcChannel::PeerIdentity peer;
    peer.process_id = 1234;
    peer.user_id = 1000;
    peer.file_path = "/usr/lib/orvel/ravlin";

    struct Case
    {
        std::filesystem::path expected_file;
        std::optional<uint32_t> expected_user;
        bool trusted;
    };
    const Case cases[] = {
        { "/usr/lib/orvel/ravlin", 1000, true },
        { "/usr/lib/orvel/ravlin", std::nullopt, true },
        { "/usr/lib/orvel/ravlin", 1001, false },
        { "/usr/lib/orvel/ravlin", 0, false },
        { "/usr/lib/orvel/Ravlin", 1000, false },
        { "/usr/lib/orvel/../orvel/ravlin", 1000, false },
        { "/usr/lib/orvel/ravlin-agent", 1000, false },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IpcChannel::isPeerTrusted(peer, c.expected_file, c.expected_user), c.trusted)
            << c.expected_file << " " << c.expected_user.value_or(-1);
    }

    // A peer whose executable could not be read is never trusted.
    peer.file_path.clear();
    EXPECT_FALSE(IpcChannel::isPeerTrusted(peer, {}, std::nullopt));
}

TEST_F(IpcChannelTest, ForeignAccountsAreRefusedOnBothEnds)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the other process under another account";

    constexpr uid_t kNobody = 65534;

    // The other account must be able to run the helper where the build put it.
    for (std::filesystem::path path = ipcTestPeerPath(); path != path.root_path();
         path = path.parent_path())
    {
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH))
            GTEST_SKIP() << path << " is closed to other accounts";
    }

    // The other account must be able to walk to the runtime folder (as it can to /run).
    std::filesystem::permissions(temp_.path(), std::filesystem::perms::owner_all |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_exec);

    // A client of another account reaches our server; the user check refuses it.
    {
        Recorder recorder(&loop_);
        IpcServer server;
        const std::u16string id = startServer(&server, &recorder);
        ChildProcess child = spawnPeer("echo", id, {}, "--uid=" + std::to_string(kNobody));
        ASSERT_TRUE(recorder.runUntilAccepted());

        const IpcChannel::PeerIdentity peer = recorder.channels[0]->peerIdentity();
        EXPECT_EQ(peer.user_id, kNobody);
        EXPECT_EQ(peer.file_path, ipcTestPeerPath());
        EXPECT_FALSE(IpcChannel::isPeerTrusted(peer, ipcTestPeerPath(), geteuid()));
        EXPECT_TRUE(IpcChannel::isPeerTrusted(peer, ipcTestPeerPath(), kNobody));
    }

    // A server of another account is refused by our client.
    const std::filesystem::path shared_parent = temp_.path() / "shared";
    std::filesystem::create_directory(shared_parent);
    std::filesystem::permissions(shared_parent, std::filesystem::perms::all);
    runtime_dir_ = shared_parent / "run";
    IpcChannel::setRuntimeDirectoryForTesting(runtime_dir_);

    const std::u16string id = IpcServer::createUniqueId();
    ChildProcess child = spawnPeer("server", id, {}, "--uid=" + std::to_string(kNobody));
    const std::string socket_path = utf8FromUtf16(IpcChannel::channelName(id));
    ASSERT_TRUE(waitFor([&]() { return isUnixSocketListening(socket_path); }));

    // The socket itself is reachable; what refuses it is the account behind it.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);

    // Even where the folder counts as the service's own, the account behind the socket is
    // checked before anything is sent; as a folder of ours it is not even used.
    for (const std::filesystem::path& system_dir : { runtime_dir_, std::filesystem::path() })
    {
        IpcChannel::setSystemRuntimeDirectoryForTesting(system_dir);
        IpcChannel channel;
        EXPECT_FALSE(channel.connect(id));
    }
    IpcChannel::setSystemRuntimeDirectoryForTesting({});

    // The folder belongs to the other account, so our server refuses to put a socket there.
    IpcServer server;
    Recorder recorder(&loop_);
    EXPECT_FALSE(server.start(IpcServer::createUniqueId(), &recorder));
}

// A local user who makes the client's runtime folder first (as /tmp/ravlin-<uid> can be made by
// anyone) neither receives the connection nor keeps the client from the service.
TEST_F(IpcChannelTest, PlantedRuntimeFolderIsPassedOverForTheSystemFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the planted server under another account";
    constexpr uid_t kNobody = 65534;
    for (std::filesystem::path path = ipcTestPeerPath(); path != path.root_path();
         path = path.parent_path())
    {
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH))
            GTEST_SKIP() << path << " is closed to other accounts";
    }
    std::filesystem::permissions(temp_.path(), std::filesystem::perms::all);

    // The service's server in the system folder.
    const std::filesystem::path system_dir = temp_.path() / "system";
    IpcChannel::setRuntimeDirectoryForTesting(system_dir);
    Recorder service(&loop_);
    IpcServer server;
    const std::u16string id = startServer(&server, &service);

    // Sends the planted server a framed message and reads it back: it echoes only on its
    // first connection, so an echo proves nobody reached it before.
    auto isFirstToReach = [](const std::string& socket_path) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_path.c_str());
        const char message[] = { 6, 0, 0, 0, 'm', 'a', 'r', 'k', 'e', 'r' };
        char echo[sizeof(message)] = {};
        size_t received = 0;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            write(fd, message, sizeof(message)) == static_cast<ssize_t>(sizeof(message)))
        {
            pollfd ready{ fd, POLLIN, 0 };
            while (received < sizeof(echo) && poll(&ready, 1, 30000) == 1)
            {
                const ssize_t size = read(fd, echo + received, sizeof(echo) - received);
                if (size <= 0)
                    break;
                received += static_cast<size_t>(size);
            }
        }
        close(fd);
        return received == sizeof(echo) && std::memcmp(echo, message, sizeof(echo)) == 0;
    };

    struct Case
    {
        const char* name;
        bool foreign_owner;
    };
    for (const Case& test : { Case{ "foreign", true }, Case{ "open", false } })
    {
        SCOPED_TRACE(test.name);
        const std::filesystem::path planted = temp_.path() / test.name;
        const std::string planted_socket =
            (planted / ("ravlin." + utf8FromUtf16(id))).string();

        // Another account's folder with its server; or a folder of ours that anyone may write,
        // where a socket of our own account waits (the account check alone would pass it).
        std::unique_ptr<ChildProcess> attacker;
        int listener = -1;
        if (test.foreign_owner)
        {
            attacker = std::make_unique<ChildProcess>(std::vector<std::string>{
                ipcTestPeerPath().string(), "--uid=" + std::to_string(kNobody), planted.string(),
                "server", utf8FromUtf16(id) });
            ASSERT_TRUE(waitFor([&]() { return isUnixSocketListening(planted_socket); }));
        }
        else
        {
            std::filesystem::create_directory(planted);
            std::filesystem::permissions(planted, std::filesystem::perms::all);
            listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, planted_socket.c_str());
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            ASSERT_EQ(listen(listener, 8), 0);
        }

        IpcChannel::setRuntimeDirectoryForTesting(planted);
        IpcChannel::setSystemRuntimeDirectoryForTesting(system_dir);
        IpcChannel client;
        const bool connected = client.connect(id);
        IpcChannel::setSystemRuntimeDirectoryForTesting({});

        // Nothing reached the planted socket.
        if (test.foreign_owner)
        {
            EXPECT_TRUE(isFirstToReach(planted_socket));
        }
        else
        {
            EXPECT_LT(accept(listener, nullptr, nullptr), 0);
            EXPECT_EQ(errno, EAGAIN);
            close(listener);
        }

        // The client talks to the service instead.
        ASSERT_TRUE(connected);
        service.channels.clear();
        service.messages.clear();
        ASSERT_TRUE(service.runUntilAccepted());
        service.channels[0]->setListener(&service);
        service.channels[0]->resume();
        client.send(ByteArray{ 1, 2, 3 });
        service.quit_when = [&]() { return !service.messages.empty(); };
        ASSERT_TRUE(runLoopWithTimeout(&loop_));
        EXPECT_EQ(service.messages[0], (ByteArray{ 1, 2, 3 }));
    }
}

TEST_F(IpcChannelTest, ConnectAndStartRefuseBadNames)
{
    IpcChannel channel;
    EXPECT_FALSE(channel.connect(u"nobody-listens-here"));
    EXPECT_FALSE(channel.connect(u"../escape"));
    EXPECT_FALSE(channel.connect(u""));

    Recorder recorder(&loop_);
    IpcServer server;
    EXPECT_FALSE(server.start(u"", &recorder));
    EXPECT_FALSE(std::filesystem::exists(runtime_dir_));
    EXPECT_FALSE(server.start(u"..", &recorder));
    EXPECT_FALSE(server.start(u"a/b", &recorder));
    EXPECT_FALSE(server.start(std::u16string(200, u'x'), &recorder));

    // A live server keeps its name; a second one on the same id fails.
    const std::u16string id = startServer(&server, &recorder);
    IpcServer second;
    EXPECT_FALSE(second.start(id, &recorder));
    server.stop();

    // A stopped server removed its socket; a stale one left behind would be replaced.
    EXPECT_FALSE(std::filesystem::exists(utf8FromUtf16(IpcChannel::channelName(id))));
    EXPECT_TRUE(second.start(id, &recorder));
}

TEST_F(IpcChannelTest, UniqueIdsCountUpWithinTheProcess)
{
    auto parse = [](const std::u16string& id)
    {
        std::istringstream in(utf8FromUtf16(id));
        uint64_t pid = 0, counter = 0, random = 0;
        char dot1 = 0, dot2 = 0;
        in >> pid >> dot1 >> counter >> dot2 >> random;
        EXPECT_TRUE(in.eof() && dot1 == '.' && dot2 == '.') << utf8FromUtf16(id);
        EXPECT_EQ(pid, static_cast<uint64_t>(getpid()));
        EXPECT_LE(random, 0xFFFFFFFFu);
        return counter;
    };

    const uint64_t first = parse(IpcServer::createUniqueId());
    EXPECT_EQ(parse(IpcServer::createUniqueId()), first + 1);
}

TEST_F(IpcChannelTest, DisconnectIsSilentAndAMissingListenerDropsMessages)
{
    Recorder recorder(&loop_);
    IpcServer server;
    const std::u16string id = startServer(&server, &recorder);

    Recorder client_recorder(&loop_);
    IpcChannel client;
    ASSERT_TRUE(client.connect(id));
    EXPECT_EQ(client.peerProcessId(), static_cast<uint32_t>(getpid()));
    client.setListener(&client_recorder);
    client.resume();

    ASSERT_TRUE(recorder.runUntilAccepted());
    IpcChannel* accepted = recorder.channels[0].get();
    accepted->resume();

    // No listener yet: the first message is dropped, the next one arrives.
    client.send(ByteArray{ 1 });
    client.send(ByteArray{ 2 });
    loop_.taskRunner()->postDelayedTask([&]() { accepted->setListener(&recorder); },
                                        std::chrono::milliseconds(0));
    recorder.quit_when = [&]() { return !recorder.messages.empty(); };
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    ASSERT_GE(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages.back(), ByteArray{ 2 });

    // An explicit disconnect reports nothing, twice over; the peer sees the end of the stream.
    client.disconnect();
    client.disconnect();
    recorder.quit_when = [&]() { return recorder.disconnects == 1; };
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    EXPECT_EQ(client_recorder.disconnects, 0);

    // A send on the closed channel fails at once and is reported to the listener still set.
    client_recorder.quit_when = [&]() { return client_recorder.disconnects == 1; };
    client.send(ByteArray{ 3 });
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
}

TEST_F(IpcChannelTest, ProxiesFromOtherThreadsKeepTheirOrder)
{
    Recorder recorder(&loop_);
    IpcServer server;
    const std::u16string id = startServer(&server, &recorder);

    IpcChannel client;
    ASSERT_TRUE(client.connect(id));
    client.resume();

    ASSERT_TRUE(recorder.runUntilAccepted());
    recorder.channels[0]->setListener(&recorder);
    recorder.channels[0]->resume();

    constexpr int kThreads = 4;
    constexpr int kMessages = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([proxy = client.channelProxy(), t]()
        {
            for (int i = 0; i < kMessages; ++i)
                proxy->send(ByteArray{ static_cast<uint8_t>(t), static_cast<uint8_t>(i >> 8),
                                       static_cast<uint8_t>(i) });
        });
    }
    // The channel's own sends interleave with the proxy's batches.
    for (int i = 0; i < kMessages; ++i)
        client.send(ByteArray{ kThreads, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i) });

    for (std::thread& thread : threads)
        thread.join();

    const size_t total = (kThreads + 1) * kMessages;
    recorder.quit_when = [&]() { return recorder.messages.size() == total; };
    ASSERT_TRUE(runLoopWithTimeout(&loop_));

    std::vector<int> next(kThreads + 1, 0);
    for (const ByteArray& message : recorder.messages)
    {
        ASSERT_EQ(message.size(), 3u);
        const int source = message[0];
        EXPECT_EQ((message[1] << 8) | message[2], next[source]++) << "source " << source;
    }

    // A proxy kept after its channel is gone drops what it is given.
    std::shared_ptr<IpcChannelProxy> proxy = recorder.channels[0]->channelProxy();
    proxy->send(ByteArray{ 1 });
    recorder.channels.clear();
    proxy->send(ByteArray{ 2 });
    loop_.taskRunner()->postTask([&]() { loop_.quit(); });
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
}

TEST_F(IpcChannelTest, SharedBlockWrittenByOneProcessIsReadByTheOther)
{
    Recorder recorder(&loop_);
    IpcServer server;
    const std::u16string id = startServer(&server, &recorder);

    constexpr size_t kSize = 1920 * 1080 * 4;
    ChildProcess child = spawnPeer("shm", id, { std::to_string(kSize) });

    ASSERT_TRUE(recorder.runUntilAccepted());
    recorder.descriptor_source = recorder.channels[0].get();
    recorder.channels[0]->setListener(&recorder);
    recorder.channels[0]->resume();

    recorder.quit_when = [&]() { return recorder.messages.size() == 3; };
    ASSERT_TRUE(runLoopWithTimeout(&loop_));

    auto announcement = [](const ByteArray& message)
    {
        std::istringstream in(toStdString(message));
        int block_id = 0;
        size_t size = 0;
        in >> block_id >> size;
        return std::make_pair(block_id, size);
    };

    const auto [block_id, size] = announcement(recorder.messages[0]);
    ASSERT_TRUE(recorder.descriptors[0].isValid());
    ScopedFd second_descriptor = recorder.descriptors[1].duplicate();
    std::unique_ptr<SharedMemory> block =
        SharedMemory::open(block_id, std::move(recorder.descriptors[0]), {});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), kSize);
    ASSERT_TRUE(block->contains(0, size));

    // The creator could not shrink the block under us: every byte can still be read.
    EXPECT_EQ(toStdString(recorder.messages[2]), "shrink " + std::to_string(EPERM));
    EXPECT_FALSE(recorder.descriptors[2].isValid());
    const uint8_t* data = static_cast<const uint8_t*>(block->data());
    size_t mismatches = 0;
    for (size_t i = 0; i < kSize; ++i)
        mismatches += data[i] != 0x5A;
    EXPECT_EQ(mismatches, 0u);

    // The second announcement claims one byte more than the block holds.
    const auto [same_id, too_large] = announcement(recorder.messages[1]);
    EXPECT_EQ(same_id, block_id);
    EXPECT_FALSE(block->contains(0, too_large));

    // A frame on the announced block: a full-screen frame fits, one row more does not.
    std::unique_ptr<SharedMemoryFrame> frame = SharedMemoryFrame::open(
        SharedMemory::open(block_id, second_descriptor.duplicate(), {}), Size(1920, 1080),
        PixelFormat::ARGB(), 1920 * 4);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(frame->frameDataAtPos(1919, 1079)), 0x5A5A5A5Au);
    EXPECT_FALSE(SharedMemoryFrame::open(
        SharedMemory::open(block_id, std::move(second_descriptor), {}), Size(1920, 1081),
        PixelFormat::ARGB(), 1920 * 4));
    frame.reset();

    // Our mapping outlives the creator, and nothing of the block stays behind by name.
    recorder.channels.clear();
    EXPECT_EQ(child.waitForExit(), 0);
    EXPECT_EQ(data[kSize - 1], 0x5A);
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + SharedMemory::mappingName(block_id)));
}

TEST_F(IpcChannelTest, DescriptorsTravelWithTheirOwnMessage)
{
    Recorder recorder(&loop_);
    IpcServer server;
    const std::u16string id = startServer(&server, &recorder);

    IpcChannel client;
    ASSERT_TRUE(client.connect(id));
    client.resume();

    ASSERT_TRUE(recorder.runUntilAccepted());
    recorder.descriptor_source = recorder.channels[0].get();
    recorder.channels[0]->setListener(&recorder);
    recorder.channels[0]->resume();

    // Each descriptor is a pipe whose content names the message it belongs to; messages larger
    // than the socket's buffer make the writes and reads come in pieces.
    struct Case
    {
        size_t size;
        bool with_descriptor;
    };
    const Case cases[] = {
        { 1, true }, { 10, false }, { 3 * 1024 * 1024, true }, { 7, true },
        { 2 * 1024 * 1024, false }, { 5, true }, { 1, false },
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        ScopedFd descriptor;
        if (cases[i].with_descriptor)
        {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            const uint8_t tag = static_cast<uint8_t>(i);
            ASSERT_EQ(write(ends[1], &tag, 1), 1);
            close(ends[1]);
            descriptor.reset(ends[0]);
        }
        client.send(pattern(cases[i].size, static_cast<uint8_t>(i)), std::move(descriptor));
    }

    recorder.quit_when = [&]() { return recorder.messages.size() == std::size(cases); };
    ASSERT_TRUE(runLoopWithTimeout(&loop_));

    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorder.messages[i], pattern(cases[i].size, static_cast<uint8_t>(i)));
        ASSERT_EQ(recorder.descriptors[i].isValid(), cases[i].with_descriptor);
        if (cases[i].with_descriptor)
        {
            uint8_t tag = 0xFF;
            EXPECT_EQ(read(recorder.descriptors[i].get(), &tag, 1), 1);
            EXPECT_EQ(tag, i);
        }
    }

    // A burst that lies whole in the socket before the reader wakes: every message is read,
    // though no more bytes come to wake it again.
    recorder.messages.clear();
    recorder.descriptors.clear();
    for (uint8_t i = 0; i < 5; ++i)
        client.send(ByteArray{ i });
    recorder.quit_when = [&]() { return recorder.messages.size() == 5; };
    ASSERT_TRUE(runLoopWithTimeout(&loop_, std::chrono::seconds(10)));
    EXPECT_EQ(recorder.messages.back(), ByteArray{ 4 });

    EXPECT_EQ(recorder.disconnects, 0);
}

TEST_F(IpcChannelTest, EveryMessageArrivesWhereverTheWritesCutTheStream)
{
    // Three small messages as the channel writes them: size field [0, 4) and body [4, 9), size
    // field [9, 13) and body [13, 14), size field [14, 18) and body [18, 25).
    const std::vector<size_t> small = { 5, 1, 7 };
    std::vector<size_t> every_byte(25);
    std::iota(every_byte.begin(), every_byte.end(), 1);

    // Bursts of 3-byte messages (7 bytes each) after one message that leaves the channel waiting.
    const std::vector<size_t> burst_64(65, 3);
    const std::vector<size_t> burst_65(66, 3);
    const std::vector<size_t> burst_129(130, 3);
    constexpr size_t kSmallMessage = 7;
    constexpr size_t kMiB = 1024 * 1024;

    struct Case
    {
        const char* name;
        std::vector<size_t> sizes;
        // Where each write ends. Each write waits until the channel has read all before it, unless
        // |together|: then all lie in the socket before the channel reads.
        std::vector<size_t> ends;
        bool together;
        // Messages whose descriptor rides with their first byte, which begins a write.
        std::vector<size_t> with_descriptor;
    };
    const Case cases[] = {
        { "all in one write", small, { 25 }, false, {} },
        { "size field cut 1 + 3", small, { 1, 25 }, false, {} },
        { "size field cut 2 + 2", small, { 2, 25 }, false, {} },
        { "size field cut 3 + 1", small, { 3, 25 }, false, {} },
        { "a body ends where a write ends", small, { 9, 25 }, false, {} },
        { "a body's end with 2 bytes of the next size field", small, { 11, 25 }, false, {} },
        { "a body's end with 3 bytes of the next size field", small, { 12, 25 }, false, {} },
        { "a body's end with the whole next size field", small, { 13, 25 }, false, {} },
        { "one byte per write", small, every_byte, false, {} },
        { "descriptors on cut size fields, read with a body's end", small, { 9, 11, 14, 25 },
          true, { 1, 2 } },
        { "descriptors on cut size fields, one write at a time", small, { 9, 11, 14, 25 }, false,
          { 1, 2 } },
        { "64 in a burst, then silence", burst_64, { kSmallMessage, 65 * kSmallMessage }, false,
          {} },
        { "65 in a burst, then silence", burst_65, { kSmallMessage, 66 * kSmallMessage }, false,
          {} },
        { "129 in a burst, then silence", burst_129, { kSmallMessage, 130 * kSmallMessage },
          false, {} },
        { "64 and the 65th's size field in a burst, its body later", burst_65,
          { kSmallMessage, 65 * kSmallMessage + 4, 66 * kSmallMessage }, false, {} },
        { "64 and 2 bytes of the 65th's size field in a burst", burst_65,
          { kSmallMessage, 65 * kSmallMessage + 2, 66 * kSmallMessage }, false, {} },
        { "4 MiB in a burst, then silence", { 3, 2 * kMiB, 2 * kMiB, 3 },
          { kSmallMessage, kSmallMessage + 2 * (2 * kMiB + 4) + kSmallMessage }, false, {} },
    };

    for (const Case& test_case : cases)
    {
        SCOPED_TRACE(test_case.name);

        ByteArray stream;
        std::vector<size_t> starts;
        for (size_t i = 0; i < test_case.sizes.size(); ++i)
        {
            starts.push_back(stream.size());
            appendMessage(&stream, pattern(test_case.sizes[i], static_cast<uint8_t>(i)));
        }
        ASSERT_EQ(test_case.ends.back(), stream.size());

        Recorder recorder(&loop_);
        IpcServer server;
        const std::u16string id = startServer(&server, &recorder);
        ScopedFd peer = connectRawPeer(id);
        ASSERT_TRUE(peer.isValid());
        // The largest burst must fit in the socket whole.
        const int send_buffer = 16 * kMiB;
        ASSERT_EQ(setsockopt(peer.get(), SOL_SOCKET, SO_SNDBUFFORCE, &send_buffer,
                             sizeof(send_buffer)), 0);

        ASSERT_TRUE(recorder.runUntilAccepted());
        IpcChannel* channel = recorder.channels[0].get();
        recorder.descriptor_source = channel;
        channel->setListener(&recorder);
        channel->resume();

        size_t begin = 0;
        for (size_t end : test_case.ends)
        {
            ScopedFd descriptor;
            for (size_t i : test_case.with_descriptor)
            {
                if (starts[i] == begin)
                    descriptor = taggedPipe(static_cast<uint8_t>(i));
            }
            ASSERT_TRUE(writeChunk(peer.get(), stream.data() + begin, end - begin,
                                   descriptor.isValid() ? descriptor.get() : -1));
            begin = end;

            // Read to the last byte, though no more bytes come to wake the channel again.
            if (!test_case.together)
            {
                ASSERT_TRUE(runLoopUntilCondition(
                    &loop_, [&]() { return unreadBytes(peer.get()) == 0; },
                    std::chrono::seconds(10))) << "unread at " << end;
            }
        }

        ASSERT_TRUE(runLoopUntilCondition(
            &loop_, [&]() { return recorder.messages.size() >= test_case.sizes.size(); },
            std::chrono::seconds(10)));
        ASSERT_EQ(recorder.messages.size(), test_case.sizes.size());
        for (size_t i = 0; i < test_case.sizes.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(recorder.messages[i], pattern(test_case.sizes[i], static_cast<uint8_t>(i)));
            const bool with_descriptor =
                std::find(test_case.with_descriptor.begin(), test_case.with_descriptor.end(), i) !=
                test_case.with_descriptor.end();
            ASSERT_EQ(recorder.descriptors[i].isValid(), with_descriptor);
            if (with_descriptor)
            {
                uint8_t tag = 0xFF;
                EXPECT_EQ(read(recorder.descriptors[i].get(), &tag, 1), 1);
                EXPECT_EQ(tag, i);
            }
        }
        EXPECT_EQ(recorder.disconnects, 0);
    }
}

TEST_F(IpcChannelTest, ListenerSwitchDisconnectOrDestructionInsideABurstTakesEffectAtOnce)
{
    enum class Action { SWITCH_LISTENER, DISCONNECT, DESTROY };
    for (Action action : { Action::SWITCH_LISTENER, Action::DISCONNECT, Action::DESTROY })
    {
        SCOPED_TRACE(static_cast<int>(action));

        Recorder recorder(&loop_);
        Recorder second(&loop_);
        IpcServer server;
        ScopedFd peer;
        ASSERT_TRUE(acceptRawPeer(&server, &recorder, &peer));

        // The third message of ten in one write acts on the channel.
        recorder.on_message = [&]()
        {
            if (recorder.messages.size() != 3)
                return;
            if (action == Action::SWITCH_LISTENER)
                recorder.channels[0]->setListener(&second);
            else if (action == Action::DISCONNECT)
                recorder.channels[0]->disconnect();
            else
                recorder.channels.clear();
        };

        ByteArray stream;
        for (uint8_t i = 0; i < 10; ++i)
            appendMessage(&stream, ByteArray{ i });
        ASSERT_TRUE(writeChunk(peer.get(), stream.data(), stream.size(), -1));

        if (action == Action::SWITCH_LISTENER)
        {
            ASSERT_TRUE(runLoopUntilCondition(
                &loop_, [&]() { return second.messages.size() == 7; },
                std::chrono::seconds(10)));
            EXPECT_EQ(second.messages.front(), ByteArray{ 3 });
            EXPECT_EQ(second.messages.back(), ByteArray{ 9 });
        }
        else
        {
            // The peer sees the end of the stream once the channel is closed; nothing more is
            // delivered and nothing is reported.
            ASSERT_TRUE(runLoopUntilCondition(&loop_, [&]()
            {
                pollfd poll_fd = { peer.get(), POLLIN, 0 };
                return poll(&poll_fd, 1, 0) == 1 && (poll_fd.revents & (POLLIN | POLLHUP));
            }, std::chrono::seconds(10)));
            // One more turn of the loop, for a delivery that would have been queued.
            loop_.taskRunner()->postTask([&]() { loop_.quit(); });
            ASSERT_TRUE(runLoopWithTimeout(&loop_));
        }
        EXPECT_EQ(recorder.messages.size(), 3u);
        EXPECT_EQ(recorder.disconnects + second.disconnects, 0);
    }
}

// A listener pauses its channel inside a delivery, or while the channel waits: no further message
// is delivered and the rest stays in the socket (the size field read with the body aside) until
// it resumes; then every message arrives, in order.
TEST_F(IpcChannelTest, PausedChannelLeavesTheRestInTheSocket)
{
    Recorder recorder(&loop_);
    IpcServer server;
    ScopedFd peer;
    IpcChannel* channel = acceptRawPeer(&server, &recorder, &peer);
    ASSERT_TRUE(channel);

    recorder.quit_when = nullptr;
    recorder.on_message = [&]()
    {
        if (recorder.messages.size() == 3)
            recorder.channels[0]->pause();
    };

    // Ten messages of 1000 bytes in one write.
    ByteArray stream;
    for (uint8_t i = 0; i < 10; ++i)
        appendMessage(&stream, pattern(1000, i));
    ASSERT_TRUE(writeChunk(peer.get(), stream.data(), stream.size(), -1));

    // Without the pause the same turn would deliver all ten.
    ASSERT_TRUE(runLoopUntilCondition(&loop_, [&]() { return recorder.messages.size() >= 3; },
                                      std::chrono::seconds(10)));
    loop_.taskRunner()->postTask([&]() { loop_.quit(); });
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    EXPECT_EQ(recorder.messages.size(), 3u);
    EXPECT_GT(unreadBytes(peer.get()), 0);

    channel->resume();
    ASSERT_TRUE(runLoopUntilCondition(&loop_, [&]() { return recorder.messages.size() == 10; },
                                      std::chrono::seconds(10)));

    // Paused from outside while it waits for the peer: what comes meanwhile waits too.
    channel->pause();
    ByteArray more;
    appendMessage(&more, pattern(1000, 10));
    ASSERT_TRUE(writeChunk(peer.get(), more.data(), more.size(), -1));
    loop_.taskRunner()->postTask([&]() { loop_.quit(); });
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    EXPECT_EQ(recorder.messages.size(), 10u);

    channel->resume();
    ASSERT_TRUE(runLoopUntilCondition(&loop_, [&]() { return recorder.messages.size() == 11; },
                                      std::chrono::seconds(10)));
    for (uint8_t i = 0; i < 11; ++i)
        EXPECT_EQ(recorder.messages[i], pattern(1000, i)) << static_cast<int>(i);
    EXPECT_EQ(recorder.disconnects, 0);
}

// A listener that pauses and resumes its channel inside deliveries leaves it reading as one that
// never did: a burst from the peer still gives the loop its turn after as many messages, not once
// for every pause that came before.
TEST_F(IpcChannelTest, PauseAndResumeInsideDeliveriesKeepOneReadGoing)
{
    constexpr size_t kRounds = 5;
    constexpr size_t kBurst = 1000;

    size_t turn_sizes[2] = {};
    for (bool pause_and_resume : { false, true })
    {
        SCOPED_TRACE(pause_and_resume);

        Recorder recorder(&loop_);
        IpcServer server;
        ScopedFd peer;
        IpcChannel* channel = acceptRawPeer(&server, &recorder, &peer);
        ASSERT_TRUE(channel);
        recorder.quit_when = nullptr;

        // One message at a time, each delivered before the next is written.
        recorder.on_message = [&]()
        {
            if (pause_and_resume)
            {
                channel->pause();
                channel->resume();
            }
        };
        for (size_t i = 0; i < kRounds; ++i)
        {
            ByteArray message;
            appendMessage(&message, pattern(10, static_cast<uint8_t>(i)));
            ASSERT_TRUE(writeChunk(peer.get(), message.data(), message.size(), -1));
            ASSERT_TRUE(runLoopUntilCondition(
                &loop_, [&]() { return recorder.messages.size() == i + 1; },
                std::chrono::seconds(10)));
        }

        // A burst larger than one turn takes, all of it in the socket before the channel reads
        // any: a handler posted from its first delivery runs once the channel lets others run.
        size_t& turn_size = turn_sizes[pause_and_resume];
        recorder.on_message = [&]()
        {
            if (recorder.messages.size() != kRounds + 1)
                return;
            asio::post(loop_.pumpAsio()->ioContext(),
                       [&]() { turn_size = recorder.messages.size() - kRounds; });
        };
        ByteArray burst;
        for (size_t i = 0; i < kBurst; ++i)
            appendMessage(&burst, ByteArray{ static_cast<uint8_t>(i) });
        ASSERT_TRUE(writeChunk(peer.get(), burst.data(), burst.size(), -1));
        ASSERT_TRUE(runLoopUntilCondition(
            &loop_, [&]() { return recorder.messages.size() == kRounds + kBurst; },
            std::chrono::seconds(10)));

        EXPECT_GT(turn_size, 0u);
        EXPECT_LT(turn_size, kBurst);
        for (size_t i = 0; i < kBurst; ++i)
            EXPECT_EQ(recorder.messages[kRounds + i], ByteArray{ static_cast<uint8_t>(i) });
        EXPECT_EQ(recorder.disconnects, 0);
    }
    EXPECT_EQ(turn_sizes[true], turn_sizes[false]);
}

TEST_F(IpcChannelTest, ErrorsReachTheListenerFromTheLoopNeverFromInsideSend)
{
    Recorder recorder(&loop_);
    IpcServer server;
    const std::u16string id = startServer(&server, &recorder);

    auto client = std::make_unique<IpcChannel>();
    ASSERT_TRUE(client->connect(id));
    ASSERT_TRUE(recorder.runUntilAccepted());
    std::unique_ptr<IpcChannel> channel = std::move(recorder.channels[0]);

    // The peer is gone; the owner drops the channel when it hears of it.
    client.reset();
    class Owner final : public IpcChannel::Listener
    {
    public:
        void onDisconnected() final
        {
            reported_inside_send = inside_send;
            channel->reset();
            loop->quit();
        }
        void onMessageReceived(const ByteArray&) final {}

        std::unique_ptr<IpcChannel>* channel = nullptr;
        MessageLoop* loop = nullptr;
        bool inside_send = false;
        bool reported_inside_send = false;
    } owner;
    owner.channel = &channel;
    owner.loop = &loop_;
    channel->setListener(&owner);

    // Written into a closed socket: the error waits for the loop.
    owner.inside_send = true;
    channel->send(pattern(300000, 1));
    owner.inside_send = false;
    EXPECT_TRUE(channel);

    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    EXPECT_FALSE(owner.reported_inside_send);
    EXPECT_FALSE(channel);
}

TEST_F(IpcChannelTest, StartedChildProvesItselfWithItsSecretAndASpoofCannot)
{
    Recorder recorder(&loop_);
    IpcServer server;
    const std::u16string id = startServer(&server, &recorder);

    // The child that the service starts gets the secret through descriptor 3.
    {
        std::unique_ptr<IpcChildSecret> secret = IpcChildSecret::create();
        ASSERT_TRUE(secret);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        ASSERT_TRUE(secret->addToSpawnActions(&actions));
        ChildProcess child = spawnPeer("secret", id, {}, {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_TRUE(child.isValid());
        secret->closeChildEnd();

        ASSERT_TRUE(recorder.runUntilAccepted());
        recorder.channels[0]->setListener(&recorder);
        recorder.channels[0]->resume();
        recorder.quit_when = [&]() { return recorder.messages.size() == 1; };
        ASSERT_TRUE(runLoopWithTimeout(&loop_));
        EXPECT_EQ(recorder.channels[0]->peerUserId(), static_cast<uint32_t>(geteuid()));
        EXPECT_TRUE(secret->verify(recorder.messages[0]));
        // Spent: the same message does not pass twice.
        EXPECT_FALSE(secret->verify(recorder.messages[0]));
        recorder.channels.clear();
        recorder.messages.clear();
    }

    // A process connects, forks a child that keeps the socket and execs the "trusted" program.
    std::unique_ptr<IpcChildSecret> secret = IpcChildSecret::create();
    ASSERT_TRUE(secret);
    ChildProcess spoofer = spawnPeer("spoof", id);
    ASSERT_TRUE(spoofer.isValid());

    ASSERT_TRUE(recorder.runUntilAccepted());
    recorder.channels[0]->setListener(&recorder);
    recorder.channels[0]->resume();
    recorder.quit_when = [&]() { return recorder.messages.size() == 1; };
    ASSERT_TRUE(runLoopWithTimeout(&loop_));

    // The executable check alone is fooled: the connecting process now runs the trusted
    // program. The secret, which the spoofer never had, is what refuses it.
    const IpcChannel::PeerIdentity peer = recorder.channels[0]->peerIdentity();
    const std::filesystem::path sleep_program = std::filesystem::canonical("/bin/sleep");
    EXPECT_EQ(peer.file_path, sleep_program);
    EXPECT_TRUE(IpcChannel::isPeerTrusted(peer, sleep_program, geteuid()));
    EXPECT_FALSE(secret->verify(recorder.messages[0]));
}

} // namespace

} // namespace base
