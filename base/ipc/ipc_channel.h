#ifndef BASE_IPC_IPC_CHANNEL_H
#define BASE_IPC_IPC_CHANNEL_H

#include "base/files/scoped_fd.h"
#include "base/location.h"
#include "base/memory/byte_array.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/socket.h>

#include <asio/local/stream_protocol.hpp>

namespace base {

class IpcChannelProxy;

// Messages between processes of one computer over a Unix domain stream socket: a 4-byte
// little-endian size (1 to 16 MiB) and the bytes. A message may carry one file descriptor (a
// shared-memory block, a secret pipe): it travels as SCM_RIGHTS data with the message's first
// byte. One side connects to a channel id, the other receives the channel from its IpcServer.
// Lives on one thread whose loop is of the ASIO type; other threads send through channelProxy().
class IpcChannel
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // Only after an error, at most once; an explicit disconnect() is not reported.
        virtual void onDisconnected() = 0;
        // |buffer| is valid during the call only.
        virtual void onMessageReceived(const ByteArray& buffer) = 0;
        // Sent messages went to the socket and unsentBytes() fell; for a listener that holds
        // back what it sends. Never from inside send().
        virtual void onMessagesWritten() {}
    };

    // Who is on the other end, as the kernel reports it when the connection is made.
    struct PeerIdentity
    {
        uint32_t process_id = 0;
        uint32_t user_id = 0xFFFFFFFF;
        uint32_t session_id = 0xFFFFFFFF;
        std::filesystem::path file_path;
    };

    using Stream = asio::local::stream_protocol::socket;

    // A message waiting to be written, with the descriptor that goes with it (if any).
    struct OutgoingMessage
    {
        ByteArray data;
        ScopedFd descriptor;
        // Counted in unsentBytes() until written.
        size_t counted = 0;
    };

    static constexpr uint32_t kMaxMessageSize = 0x1000000;
    // The largest read buffer kept for the next message.
    static constexpr size_t kKeptReadBuffer = 1024 * 1024;
    static constexpr uint32_t kUnknownSessionId = 0xFFFFFFFF;
    static constexpr uint32_t kUnknownUserId = 0xFFFFFFFF;

    // Client side: not connected, paused.
    IpcChannel();
    // Server side (IpcServer only): connected, paused.
    IpcChannel(std::u16string_view channel_name, Stream&& stream);
    ~IpcChannel();

    IpcChannel(const IpcChannel&) = delete;
    IpcChannel& operator=(const IpcChannel&) = delete;

    void setListener(Listener* listener);

    // Never uses a runtime folder that is not ours alone (the service's system folder then
    // stands in), and refuses a server that runs under an account other than ours or root's;
    // nothing is sent before both checks pass.
    bool connect(std::u16string_view channel_id);
    void disconnect();
    // Reading starts with the first resume(). A paused channel delivers no further message
    // (the one being delivered ends its call); what the peer sends meanwhile waits in the socket.
    void resume();
    void pause();

    // On the channel's thread only.
    void send(ByteArray&& buffer);
    // Sends |descriptor| along with the message; the peer takes it with takeDescriptor().
    void send(ByteArray&& buffer, ScopedFd descriptor);
    // Lets about |bytes| of sent messages wait in the kernel until the peer reads them (the
    // kernel's net.core.wmem_max caps it), so that the peer finds them there while this process
    // does not run; false when the socket refuses.
    bool setSendBufferSize(int bytes);
    // Bytes of messages sent on the channel's thread that the socket has not taken yet.
    size_t unsentBytes() const { return unsent_bytes_; }

    // The descriptor that came with the message being delivered, inside onMessageReceived only;
    // one that the listener does not take is closed after the call.
    ScopedFd takeDescriptor() { return std::move(read_descriptor_); }
    // The message being delivered, inside onMessageReceived only: the listener keeps it without a
    // copy (the buffer it was given is empty afterwards).
    ByteArray takeMessage() { return std::move(read_buffer_); }

    std::shared_ptr<IpcChannelProxy> channelProxy() const { return proxy_; }

    uint32_t peerProcessId() const { return peer_process_id_; }
    uint32_t peerSessionId() const { return peer_session_id_; }
    uint32_t peerUserId() const { return peer_user_id_; }
    // The peer's executable, read now; empty when the process has gone or cannot be read.
    std::filesystem::path peerFilePath() const;
    PeerIdentity peerIdentity() const;

    // True when |peer| runs exactly |expected_file| and, when given, under |expected_user|.
    // The executable can be swapped under a connected socket, so this is an extra condition on
    // top of the account and the child's secret (see ipc_server.h), never the only one.
    static bool isPeerTrusted(const PeerIdentity& peer, const std::filesystem::path& expected_file,
                              std::optional<uint32_t> expected_user);

    // The socket path of |channel_id| in the runtime folder.
    static std::u16string channelName(std::u16string_view channel_id);

    // Ids name files: no separators, no dot names, and short enough for a socket path.
    static bool isValidChannelId(std::u16string_view channel_id);

    // Where servers put their sockets: /run/ravlin for root, else $XDG_RUNTIME_DIR/ravlin.
    static std::filesystem::path runtimeDirectory();
    // Test seams; an empty path restores the default. While only the runtime folder is moved,
    // connect() never leaves it for the system folder.
    static void setRuntimeDirectoryForTesting(const std::filesystem::path& directory);
    static void setSystemRuntimeDirectoryForTesting(const std::filesystem::path& directory);

private:
    friend class IpcChannelProxy;

    // Reads and writes go through recvmsg/sendmsg so that descriptors are neither lost nor glued
    // to the wrong message. A read takes the rest of a body together with the size field after
    // it, never two size fields: a descriptor, which rides with a message's first byte, then
    // belongs to the message whose size field the read began.
    void doWrite();
    void writeQueued();
    void doReadSize();
    void doRead();
    // doRead() from the loop.
    void postRead();
    // After sendmsg/recvmsg failed: true when interrupted (call again at once); otherwise waits
    // until the socket is ready to |direction| and then resumes doWrite()/doRead(), or reports
    // the error.
    bool retryAfterSocketError(Stream::wait_type direction);
    // Turns the size field just read into the body's buffer; false for a size out of range.
    bool startBody();
    // The descriptor that came with a read, in |descriptor|; false when the read was refused.
    bool takeControlData(msghdr* message, ScopedFd* descriptor);
    void onMessageReceived();
    void onErrorOccurred(const Location& location, const std::error_code& error_code);
    void postError(const Location& location, const std::error_code& error_code);
    void readPeerIdentity();

    std::u16string channel_name_;
    Stream stream_;
    std::shared_ptr<IpcChannelProxy> proxy_;
    Listener* listener_ = nullptr;
    bool is_connected_ = false;
    bool is_paused_ = true;
    bool read_started_ = false;
    // A wait for readability or a posted read is pending; it reads on when it runs.
    bool read_waiting_ = false;
    // The listener is being handed a message; the read that delivers it goes on afterwards.
    bool delivering_ = false;

    std::deque<OutgoingMessage> write_queue_;
    size_t unsent_bytes_ = 0;
    // Inside send(): its caller sees unsentBytes() itself.
    bool sending_ = false;
    uint32_t write_size_ = 0;
    size_t write_offset_ = 0;

    // The size field being read; |read_offset_| counts its bytes, then the body's.
    uint32_t read_size_ = 0;
    size_t read_offset_ = 0;
    bool reading_body_ = false;
    ByteArray read_buffer_;
    ScopedFd read_descriptor_;
    // The next message's size field, read along with the end of the current body.
    uint32_t next_size_ = 0;
    size_t next_size_offset_ = 0;
    ScopedFd next_descriptor_;

    uint32_t peer_process_id_ = 0;
    uint32_t peer_session_id_ = kUnknownSessionId;
    uint32_t peer_user_id_ = kUnknownUserId;

    // Completions hold this weakly: one queued before the channel died must not touch it.
    std::shared_ptr<IpcChannel*> alive_;
};

} // namespace base

#endif // BASE_IPC_IPC_CHANNEL_H
