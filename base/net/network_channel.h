#ifndef BASE_NET_NETWORK_CHANNEL_H
#define BASE_NET_NETWORK_CHANNEL_H

#include "base/location.h"
#include "base/memory/byte_array.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

namespace base {

class MessageDecryptor;
class MessageEncryptor;
class NetworkChannelProxy;

// The framed TCP connection between peers. Turns the byte stream into messages with a size
// prefix, seals and opens user messages with its encryptor and decryptor, carries its own
// keep-alive service messages and reports every failure once, as an error code.
// Lives on one thread whose loop is of the ASIO type; other threads send through the proxy.
class NetworkChannel
{
public:
    enum class ErrorCode
    {
        UNKNOWN = 0,
        SUCCESS = 1,
        INVALID_PROTOCOL = 2,
        ACCESS_DENIED = 3,
        NETWORK_ERROR = 4,
        CONNECTION_REFUSED = 5,
        REMOTE_HOST_CLOSED = 6,
        SPECIFIED_HOST_NOT_FOUND = 7,
        SOCKET_TIMEOUT = 8,
        ADDRESS_IN_USE = 9,
        ADDRESS_NOT_AVAILABLE = 10
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void onConnected() = 0;
        // At most once; the channel may be destroyed only after this returns.
        virtual void onDisconnected(ErrorCode error_code) = 0;
        // |buffer| belongs to the channel and is valid during the call only.
        virtual void onMessageReceived(const ByteArray& buffer) = 0;
        // |pending| is the number of write tasks still queued.
        virtual void onMessageWritten(size_t pending) = 0;
    };

    // Gives the bytes of a message too large to hold (a file worker's large reply) as the channel
    // takes them. The seal's head, the first bytes on the wire, covers the whole message, so the
    // channel reads it twice from its first byte on: once for the head, once to seal and write it.
    class StreamSource
    {
    public:
        virtual ~StreamSource() = default;
        // From now on the channel takes the bytes with streamBytes(), from the first on: for the
        // head (|writing| false) all of them as they come, to write them (true) while
        // isStreamWanted().
        virtual void onStreamWanted(bool writing) = 0;
    };

    struct WriteTask
    {
        enum class Type
        {
            SERVICE_DATA = 0,
            USER_DATA = 1
        };

        WriteTask(Type type, ByteArray&& data, size_t bound_size = 0)
            : type(type), data(std::move(data)), bound_size(bound_size)
        {
        }
        WriteTask(std::shared_ptr<const ByteArray> shared, size_t bound_size)
            : type(Type::USER_DATA), shared(std::move(shared)), bound_size(bound_size)
        {
        }

        const ByteArray& bytes() const { return shared ? *shared : data; }

        Type type;
        ByteArray data;
        // Bytes shared with other channels, used instead of |data| until sealed.
        std::shared_ptr<const ByteArray> shared;
        // Bytes counted against the unwritten bound until written (|data| goes once sealed).
        size_t bound_size;
        // The size of a message that |stream_source| (or its own shared bytes) gives as it is
        // written; 0 for every other message. A stream whose source went before any of it was
        // written has no source.
        size_t stream_size = 0;
        StreamSource* stream_source = nullptr;
        // Sent with sendPaced(): its sender may give it up while none of it is written.
        bool paced = false;
        // Given up before any of it was written: it leaves the queue in its turn, reported
        // written though no byte of it goes out, so that the messages behind it keep their count.
        bool given_up = false;
        // Our own keep-alive request: a response is due once its bytes go into a write.
        bool keep_alive_request = false;
    };

    using WriteQueue = std::deque<WriteTask>;


    enum class ReadState
    {
        IDLE = 0,
        READ_SIZE = 1,
        READ_SERVICE_HEADER = 2,
        READ_SERVICE_DATA = 3,
        READ_USER_DATA = 4,
        PENDING = 5
    };

    using Seconds = std::chrono::seconds;

    // The largest body of a frame, inclusive.
    static constexpr size_t kMaxMessageSize = 0x1000000;

    // For an outgoing connection; not connected, paused.
    NetworkChannel();
    // Around a connected socket (server, relay connector); connected, paused.
    explicit NetworkChannel(asio::ip::tcp::socket&& socket);
    ~NetworkChannel();

    NetworkChannel(const NetworkChannel&) = delete;
    NetworkChannel& operator=(const NetworkChannel&) = delete;

    void setListener(Listener* listener);

    void connect(std::u16string_view address, uint16_t port);

    void send(ByteArray&& buffer);
    // A message whose bytes other channels send too (a clipboard text): it is sealed into this
    // channel's write buffer only when its turn comes, so that waiting costs no copy of it.
    void send(std::shared_ptr<const ByteArray> buffer);
    // A message whose sender bounds its own backlog (a desktop's frames): it does not count
    // against the unwritten bound.
    void sendPaced(ByteArray&& buffer);
    // Gives up every paced message of which nothing is written yet (those of the write in flight
    // go as they are): its bytes go at once, and it is reported written in its turn. Returns how
    // many; they are the last ones sent with sendPaced().
    size_t cancelPaced();
    void addWriteTask(WriteTask::Type type, ByteArray&& data, size_t bound_size = 0);
    // A message of |size| bytes that |source| gives when its turn comes. What waits of it is the
    // source's, so it does not count against the unwritten bound; the channel holds one piece of
    // it at a time.
    void sendStream(size_t size, StreamSource* source);
    // The stream's next bytes, while isStreamWanted(). A stream whose second reading differs
    // from its first fails the connection; the peer gets no message of it.
    void streamBytes(const uint8_t* data, size_t size);
    bool isStreamWanted() const { return stream_wanted_; }
    // The streams' source goes away: one of which nothing is written is dropped in its turn (it
    // is reported written, though no byte of it goes out); one that is partly written fails the
    // connection (soon, not within this call).
    void cancelStream();

    // Reading stops while more than |bytes| of sent messages (those sent through the proxy too)
    // wait to be written, and goes on once they drain: a peer that sends requests and never reads
    // the answers cannot make them pile up. 0, the default, reads whatever waits.
    void setUnwrittenBound(size_t bytes) { unwritten_bound_ = bytes; }
    // Bytes of sent messages counted against the bound that are not written yet.
    size_t unwrittenBytes() const;
    // Reading waits for queued writes to drain.
    bool isReadHeld() const { return read_waits_for_write_; }

    void pause();
    void resume();

    bool isConnected() const { return connected_; }
    bool isPaused() const { return paused_; }

    void setEncryptor(std::unique_ptr<MessageEncryptor> encryptor);
    void setDecryptor(std::unique_ptr<MessageDecryptor> decryptor);

    std::u16string peerAddress() const;

    std::shared_ptr<NetworkChannelProxy> channelProxy() const { return proxy_; }

    // Own keep-alive: a request every |interval| (15..300 s) that must be answered within
    // |timeout| (5..60 s). A response is taken only for the request outstanding, one whose bytes
    // have gone to the socket; any other ends the connection as a protocol error, so that a peer
    // cannot stay connected by answering requests it never read.
    bool setOwnKeepAlive(Seconds interval, Seconds timeout);
    bool setNoDelay(bool enable);
    bool setReadBufferSize(size_t size);

    // The native handle for socket options such as setTcpKeepAlive.
    asio::ip::tcp::socket::native_handle_type nativeHandle() { return socket_.native_handle(); }

    uint64_t totalRx() const { return total_rx_; }
    uint64_t totalTx() const { return total_tx_; }
    int32_t speedRx();
    int32_t speedTx();

    uint64_t hostId() const { return host_id_; }
    void setHostId(uint64_t host_id) { host_id_ = host_id; }

    static std::string errorToString(ErrorCode error_code);

    // Gives |channel| up wherever it is, inside its own callbacks too, where it cannot be destroyed
    // yet: the connection closes at once, and the channel with its buffers goes right after what
    // its socket had already queued, whether or not the loop is ever idle.
    static void discard(std::unique_ptr<NetworkChannel> channel);

    // The bytes of the buffer the channel seals messages into for writing.
    size_t writeBufferBytesForTesting() const { return write_buffer_.size(); }
    // Test seam: how long one keep-alive "second" lasts, separately for the interval and the
    // timeout, so tests need not wait the real 15 to 300 seconds.
    void setKeepAliveUnitsForTesting(std::chrono::milliseconds interval_unit,
                                     std::chrono::milliseconds timeout_unit);

    using Clock = std::chrono::steady_clock;

    struct SpeedState
    {
        Clock::time_point last_time;
        uint64_t bytes = 0;
        int32_t speed = 0;
    };

    // One speed query at |now|: a moving average in bytes per second. Returns the last speed
    // when less than a millisecond has passed; never overflows. Public for tests.
    static int32_t calculateSpeed(SpeedState* state, Clock::time_point now);

private:
    friend class NetworkChannelProxy;

    void init();
    void disconnect();
    void onErrorOccurred(const Location& location, const std::error_code& error_code);
    void onErrorOccurred(const Location& location, ErrorCode error_code);

    void queueWriteTask(WriteTask&& task);
    void doWrite();
    // Seals the message in |data| in its own bytes, which have room for the |prefix_size| bytes
    // of write_size_ and a seal of |target_size|.
    bool sealInPlace(ByteArray* data, size_t prefix_size, size_t target_size);
    // Makes the write buffer at least |size| bytes, keeping its first write_length_ bytes.
    void growWriteBuffer(size_t size);
    // Writes |length| bytes from |data|, which stay until onWrite().
    void startWrite(const uint8_t* data, size_t length);
    void onWrite(const std::error_code& error_code, size_t bytes_transferred);
    // The stream is first in the queue and nothing is being written: asks its source for bytes.
    void wantStreamBytes();
    // Writes the first |write_length_| bytes of the write buffer: a piece of the stream, its
    // |last| one ends the message.
    void writeStreamPiece(bool last);
    // Reports |error_code| from the loop, not within the caller's call.
    void failSoon(ErrorCode error_code);

    void doReadSize();
    bool overUnwrittenBound() const;
    // Parses frames from the bytes already received and starts the next socket read when they
    // run out.
    void readFrames();
    // Fills |read_buffer_| from the received bytes; false when a read for the rest had to be
    // started.
    bool fillReadBuffer();
    void growReadBuffer(size_t size);
    void readMore();
    void readExact();
    void onReadMore(const std::error_code& error_code, size_t bytes_transferred);
    void onReadExact(const std::error_code& error_code, size_t bytes_transferred);
    void onUserData();
    void onMessageReceived();
    void consumeReceived(size_t count);

    void onKeepAliveInterval(const std::error_code& error_code);
    void onKeepAliveTimeout(const std::error_code& error_code);
    void onKeepAliveMessage();
    void sendKeepAlive(uint8_t flags, const void* data, size_t size);
    void armKeepAliveTimer(std::chrono::milliseconds delay, bool interval);

    // Completion handlers hold this weakly: a completion queued before the channel died must
    // not touch it.
    std::shared_ptr<NetworkChannel*> alive_;

    std::shared_ptr<NetworkChannelProxy> proxy_;
    asio::io_context& io_context_;
    asio::ip::tcp::socket socket_;
    std::unique_ptr<asio::ip::tcp::resolver> resolver_;

    std::unique_ptr<asio::steady_timer> keep_alive_timer_;
    Seconds keep_alive_interval_{ 0 };
    Seconds keep_alive_timeout_{ 0 };
    ByteArray keep_alive_counter_;
    // Our request went into a write and its response has not come.
    bool keep_alive_outstanding_ = false;
    std::chrono::milliseconds interval_unit_{ std::chrono::seconds(1) };
    std::chrono::milliseconds timeout_unit_{ std::chrono::seconds(1) };

    Listener* listener_ = nullptr;
    bool connected_ = false;
    bool paused_ = true;

    std::unique_ptr<MessageEncryptor> encryptor_;
    std::unique_ptr<MessageDecryptor> decryptor_;

    WriteQueue write_queue_;
    bool write_in_flight_ = false;
    uint8_t write_size_[4] = { 0, 0, 0, 0 };
    // Holds the frames of the write in flight: the first |write_length_| bytes. Only grows (but
    // see below), so steady traffic neither allocates nor clears it.
    ByteArray write_buffer_;
    size_t write_length_ = 0;
    // The buffer grew for a message counted against the unwritten bound (a large reply): it goes
    // once the queue is written, so that the sealed copy is held no longer than the message.
    bool drop_big_write_buffer_ = false;
    // Tasks at the head of the queue whose frames are in the write in flight.
    size_t write_batch_ = 0;
    // The write in flight is the first task's own bytes, sealed where they lay.
    bool write_in_place_ = false;
    // The stream first in the queue: not begun, its head being read, its bytes being written.
    enum class StreamState { NONE, HEAD, BODY };
    StreamState stream_state_ = StreamState::NONE;
    // Bytes taken in the present reading.
    size_t stream_done_ = 0;
    bool stream_wanted_ = false;
    // Set once keys are installed: from then on queued messages are sealed and written together.
    // Before that each message is sealed only when the previous one is written, so an
    // authenticator that installs keys from onMessageWritten gets the next message sealed.
    bool gather_writes_ = false;

    // Bytes of keep-alive answers queued but not yet written. Reading stops while they exceed
    // one maximum body, so a peer that never reads cannot make the queue grow without bound.
    size_t queued_service_bytes_ = 0;
    bool read_waits_for_write_ = false;
    // The same for user messages, once a bound is set; the proxy counts what it still holds.
    size_t queued_user_bytes_ = 0;
    size_t unwritten_bound_ = 0;

    ReadState state_ = ReadState::IDLE;
    uint8_t read_size_[4] = { 0, 0, 0, 0 };
    uint32_t read_size_index_ = 0;
    // Bytes taken from the socket in chunks; [received_begin_, received_end_) are not parsed yet.
    // Prefixes, headers and small frames are parsed from here; the rest of a large body is read
    // straight into |read_buffer_| with one exact read.
    ByteArray received_;
    size_t received_begin_ = 0;
    size_t received_end_ = 0;
    // The frame being read occupies the first |read_target_| bytes of |read_buffer_| once
    // complete; the buffer grows with the bytes that arrive, not with the size announced.
    ByteArray read_buffer_;
    size_t read_target_ = 0;
    size_t read_filled_ = 0;
    // The complete body of the user message to deliver: in |received_| or |read_buffer_|.
    const uint8_t* body_ = nullptr;
    size_t body_size_ = 0;
    ByteArray decrypt_buffer_;

    uint64_t total_tx_ = 0;
    uint64_t total_rx_ = 0;
    SpeedState tx_speed_;
    SpeedState rx_speed_;

    uint64_t host_id_ = 0;
};

} // namespace base

#endif // BASE_NET_NETWORK_CHANNEL_H
