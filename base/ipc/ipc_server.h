#ifndef BASE_IPC_IPC_SERVER_H
#define BASE_IPC_IPC_SERVER_H

#include "base/location.h"
#include "base/memory/local_memory.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include <asio/local/stream_protocol.hpp>

namespace base {

class IpcChannel;

// Accepts connections on one channel id and hands every client to its delegate as a paused
// IpcChannel without listener. The socket file lives in the runtime folder, which only the
// server's account can write. Lives on one thread whose loop is of the ASIO type.
//
// Who may talk to a server: the delegate authorises each channel before it acts on a message.
// - The account: peerUserId() (SO_PEERCRED, set by the kernel at connect) must be the one the
//   channel serves; on the user-interface channel that account's session (peerSessionId())
//   decides which session the peer may act for. These cannot be forged by the peer.
// - A process that the server's program starts itself (the desktop agent) also proves it is
//   that child: the parent starts it with an IpcChildSecret and the channel's first message
//   must be that secret (IpcChildSecret::verify); anything else closes the channel.
// - The executable (IpcChannel::isPeerTrusted) is an extra condition only, never enough alone:
//   a process can connect, fork a child that keeps the socket and exec the trusted program, and
//   /proc/<pid>/exe then names the trusted program while the child sends.
class IpcServer
{
public:
    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        virtual void onNewConnection(std::unique_ptr<IpcChannel> channel) = 0;
        virtual void onErrorOccurred() = 0;
    };

    static constexpr size_t kListenersCount = 8;

    IpcServer();
    ~IpcServer();

    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;

    bool start(std::u16string_view channel_id, Delegate* delegate);
    void stop();

    // "<process id>.<counter>.<random>"; the counter starts at 0 in every process.
    static std::u16string createUniqueId();

private:
    class Listener;

    bool createSocket();
    void onNewConnection(size_t index, std::unique_ptr<IpcChannel> channel);
    void onErrorOccurred(const Location& location);

    Delegate* delegate_ = nullptr;
    asio::io_context& io_context_;
    std::u16string channel_name_;
    std::unique_ptr<asio::local::stream_protocol::acceptor> acceptor_;
    std::array<local_shared_ptr<Listener>, kListenersCount> listeners_;
};

} // namespace base

#endif // BASE_IPC_IPC_SERVER_H
