// The other process of the two-process IPC and shared-memory tests.
//
//   ipc_test_peer [--uid=N] <runtime folder> <mode> <channel id> [size]
//
// echo:   connects and sends every message back until the channel closes.
// shm:    connects, creates a block of <size> bytes filled with 0x5A, announces it as
//         "<id> <size>" and then as "<id> <size + 1>", and keeps it until the channel closes.
// server: serves the channel id and echoes on the first connection; runs until it is killed.

#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/ipc/shared_memory.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/strings/unicode.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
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

    base::IpcChannel::setRuntimeDirectoryForTesting(argv[arg]);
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

    auto channel = std::make_unique<base::IpcChannel>();
    if (!channel->connect(channel_id))
        return 4;
    peer.setChannel(std::move(channel));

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
            peer.channel()->send(base::ByteArray(text.begin(), text.end()));
        }
    }
    else if (mode != "echo")
    {
        return 2;
    }

    loop.run();
    return 0;
}
