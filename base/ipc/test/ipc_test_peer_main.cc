// The other process of the two-process IPC and shared-memory tests.
//
//   ipc_test_peer [--uid=N] <runtime folder> <mode> <channel id> [size]
//
// echo:   connects and sends every message back until the channel closes.
// shm:    connects, creates a block of <size> bytes filled with 0x5A, announces it with its
//         descriptor as "<id> <size>" and then as "<id> <size + 1>", then tries to shrink it
//         to nothing and reports "shrink <0 or errno>"; keeps it until the channel closes.
// server: serves the channel id and echoes on the first connection; runs until it is killed.
// secret: reads the secret its parent left at descriptor 3, connects, sends it, then echoes.
// spoof:  connects, forks a child that keeps the socket, and execs /bin/sleep; once the exec
//         is done the child sends a 32-byte guess as its first message and waits for the end.

#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_child_secret.h"
#include "base/ipc/ipc_server.h"
#include "base/ipc/shared_memory.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/strings/unicode.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

class Peer final : public base::IpcChannel::Listener, public base::IpcServer::Delegate
{
public:
    explicit Peer(base::MessageLoop* loop) : loop_(loop) {}

    void setChannel(std::unique_ptr<base::IpcChannel> channel)
    {
        channel_ = std::move(channel);
        channel_->setListener(this);
        channel_->resume();
    }

    base::IpcChannel* channel() { return channel_.get(); }
    bool echo = true;
    bool quit_on_disconnect = true;

    // base::IpcChannel::Listener
    void onDisconnected() final
    {
        if (quit_on_disconnect)
            loop_->quit();
    }
    void onMessageReceived(const base::ByteArray& buffer) final
    {
        if (echo)
            channel_->send(base::ByteArray(buffer));
    }

    // base::IpcServer::Delegate
    void onNewConnection(std::unique_ptr<base::IpcChannel> channel) final
    {
        if (!channel_)
            setChannel(std::move(channel));
    }
    void onErrorOccurred() final { loop_->quit(); }

private:
    base::MessageLoop* loop_;
    std::unique_ptr<base::IpcChannel> channel_;
};

bool writeAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size)
    {
        const ssize_t written = write(fd, bytes, size);
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

int spoof(const std::string& socket_path)
{
    const int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof(address.sun_path))
        return 7;
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size());
    if (connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return 4;

    // The exec closes the parent's write end: the child's read sees the end of the pipe.
    int exec_done[2];
    if (pipe2(exec_done, O_CLOEXEC) != 0)
        return 8;

    const pid_t child = fork();
    if (child < 0)
        return 9;

    if (child > 0)
    {
        close(exec_done[0]);
        execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        return 11;
    }

    close(exec_done[1]);
    char ignored;
    while (read(exec_done[0], &ignored, 1) > 0) {}

    const uint32_t size = htole32(base::IpcChildSecret::kSize);
    const std::string guess(base::IpcChildSecret::kSize, 'g');
    if (!writeAll(socket_fd, &size, sizeof(size)) ||
        !writeAll(socket_fd, guess.data(), guess.size()))
    {
        _exit(12);
    }

    char buffer[256];
    while (read(socket_fd, buffer, sizeof(buffer)) > 0) {}
    _exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    int arg = 1;
    if (arg < argc && std::strncmp(argv[arg], "--uid=", 6) == 0)
    {
        const uid_t uid = static_cast<uid_t>(std::atoi(argv[arg] + 6));
        if (setgid(uid) != 0 || setuid(uid) != 0)
            return 10;
        ++arg;
    }

    if (argc - arg < 3)
        return 2;

    // The folder stands for the service's system folder, which clients of any account use.
    base::IpcChannel::setRuntimeDirectoryForTesting(argv[arg]);
    base::IpcChannel::setSystemRuntimeDirectoryForTesting(argv[arg]);
    const std::string mode = argv[arg + 1];
    const std::u16string channel_id = base::utf16FromUtf8(argv[arg + 2]);

    base::MessageLoop loop(base::MessageLoop::TYPE_ASIO);
    Peer peer(&loop);

    if (mode == "server")
    {
        peer.quit_on_disconnect = false;
        base::IpcServer server;
        if (!server.start(channel_id, &peer))
            return 3;
        loop.run();
        return 0;
    }

    if (mode == "spoof")
        return spoof(base::utf8FromUtf16(base::IpcChannel::channelName(channel_id)));

    std::optional<base::ByteArray> secret;
    if (mode == "secret")
    {
        secret = base::IpcChildSecret::readInChild();
        if (!secret)
            return 6;
    }

    auto channel = std::make_unique<base::IpcChannel>();
    if (!channel->connect(channel_id))
        return 4;
    peer.setChannel(std::move(channel));
    if (secret)
        peer.channel()->send(std::move(*secret));

    std::unique_ptr<base::SharedMemory> block;
    if (mode == "shm")
    {
        if (argc - arg < 4)
            return 2;

        const size_t size = std::strtoull(argv[arg + 3], nullptr, 10);
        block = base::SharedMemory::create(size, {});
        if (!block)
            return 5;
        std::memset(block->data(), 0x5A, size);

        peer.echo = false;
        for (size_t announced : { size, size + 1 })
        {
            const std::string text = std::to_string(block->id()) + " " + std::to_string(announced);
            base::ScopedFd descriptor(fcntl(block->handle(), F_DUPFD_CLOEXEC, 0));
            peer.channel()->send(base::ByteArray(text.begin(), text.end()), std::move(descriptor));
        }

        // The reader has mapped the block by now or will soon: a shrink must be refused.
        const int result = ftruncate(block->handle(), 0) == 0 ? 0 : errno;
        const std::string text = "shrink " + std::to_string(result);
        peer.channel()->send(base::ByteArray(text.begin(), text.end()));
    }
    else if (mode != "echo" && mode != "secret")
    {
        return 2;
    }

    loop.run();
    return 0;
}
