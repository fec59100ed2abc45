#include "base/net/network_channel.h"

#include "base/crypto/message_decryptor_fake.h"
#include "base/crypto/message_encryptor_fake.h"
#include "base/crypto/openssl_util.h"
#include "base/logging.h"
#include "base/memory/free_memory.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/net/network_channel_proxy.h"
#include "base/strings/string_printf.h"
#include "base/strings/unicode.h"

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace base {

namespace {

constexpr uint8_t kServiceKeepAlive = 1;
constexpr uint8_t kKeepAliveRequest = 1;
constexpr uint8_t kKeepAliveResponse = 0;
constexpr size_t kServiceHeaderSize = 8;

// One socket read takes up to this much; small frames are then parsed without further reads.
constexpr size_t kReceiveChunkSize = 16 * 1024;
// The first piece of a large body that is read before its buffer grows further.
constexpr size_t kFirstReadWindow = 64 * 1024;
// Queued frames are gathered into one write of at most this much (one larger message goes alone).
constexpr size_t kMaxGatherSize = 256 * 1024;

constexpr NetworkChannel::Seconds kMinKeepAliveInterval{ 15 };
constexpr NetworkChannel::Seconds kMaxKeepAliveInterval{ 300 };
constexpr NetworkChannel::Seconds kMinKeepAliveTimeout{ 5 };
constexpr NetworkChannel::Seconds kMaxKeepAliveTimeout{ 60 };

asio::io_context& currentIoContext()
{
    MessageLoop* loop = MessageLoop::current();
    CHECK(loop);
    CHECK(loop->type() == MessageLoop::TYPE_ASIO);
    return loop->pumpAsio()->ioContext();
}

// Shortest form: 7 bits in each of the first three bytes, then 8 bits in the fourth.
size_t writeSizePrefix(size_t size, uint8_t* prefix)
{
    if (size < 0x80)
    {
        prefix[0] = static_cast<uint8_t>(size);
        return 1;
    }

    prefix[0] = static_cast<uint8_t>((size & 0x7F) | 0x80);

    if (size < 0x4000)
    {
        prefix[1] = static_cast<uint8_t>(size >> 7);
        return 2;
    }

    prefix[1] = static_cast<uint8_t>(((size >> 7) & 0x7F) | 0x80);

    if (size < 0x200000)
    {
        prefix[2] = static_cast<uint8_t>(size >> 14);
        return 3;
    }

    prefix[2] = static_cast<uint8_t>(((size >> 14) & 0x7F) | 0x80);
    prefix[3] = static_cast<uint8_t>(size >> 21);
    return 4;
}

// False once the channel is gone or has closed its socket: a completion queued before then
// (a read or write that succeeded just before the close) is dropped.
bool isOpen(const std::weak_ptr<NetworkChannel*>& alive)
{
    const std::shared_ptr<NetworkChannel*> channel = alive.lock();
    return channel && (*channel)->isConnected();
}

// The completion condition of a read or write of |length| bytes made of several socket calls:
// all that is left, until an error or the close. Without the close the next call would reach
// a closed socket, or one destroyed with its channel.
auto untilClosed(std::weak_ptr<NetworkChannel*> alive, size_t length)
{
    return [alive = std::move(alive), length](const std::error_code& error_code,
                                              size_t bytes_transferred) -> size_t
    {
        return error_code || !isOpen(alive) ? 0 : length - bytes_transferred;
    };
}

NetworkChannel::ErrorCode mapError(const std::error_code& error_code)
{
    if (error_code == asio::error::host_not_found ||
        error_code == asio::error::host_not_found_try_again)
    {
        return NetworkChannel::ErrorCode::SPECIFIED_HOST_NOT_FOUND;
    }
    if (error_code == asio::error::connection_refused)
        return NetworkChannel::ErrorCode::CONNECTION_REFUSED;
    if (error_code == asio::error::address_in_use)
        return NetworkChannel::ErrorCode::ADDRESS_IN_USE;
    if (error_code == asio::error::timed_out)
        return NetworkChannel::ErrorCode::SOCKET_TIMEOUT;
    if (error_code == asio::error::host_unreachable)
        return NetworkChannel::ErrorCode::ADDRESS_NOT_AVAILABLE;
    // A write to a socket the peer has closed fails with a broken pipe here, where the other
    // platform reports a reset.
    if (error_code == asio::error::connection_reset || error_code == asio::error::eof ||
        error_code == asio::error::broken_pipe)
    {
        return NetworkChannel::ErrorCode::REMOTE_HOST_CLOSED;
    }
    if (error_code == asio::error::network_down)
        return NetworkChannel::ErrorCode::NETWORK_ERROR;
    return NetworkChannel::ErrorCode::UNKNOWN;
}

} // namespace

NetworkChannel::NetworkChannel()
    : io_context_(currentIoContext()),
      socket_(io_context_),
      resolver_(std::make_unique<asio::ip::tcp::resolver>(io_context_))
{
    init();
}

NetworkChannel::NetworkChannel(asio::ip::tcp::socket&& socket)
    : io_context_(currentIoContext()),
      socket_(std::move(socket)),
      connected_(true)
{
    DCHECK(socket_.is_open());
    init();
}

void NetworkChannel::init()
{
    LOG(INFO) << "Ctor";

    alive_ = std::make_shared<NetworkChannel*>(this);
    proxy_ = std::make_shared<NetworkChannelProxy>(MessageLoop::current()->taskRunner(), this);
    encryptor_ = std::make_unique<MessageEncryptorFake>();
    decryptor_ = std::make_unique<MessageDecryptorFake>();
}

NetworkChannel::~NetworkChannel()
{
    LOG(INFO) << "Dtor";

    alive_.reset();
    proxy_->willDestroyCurrentChannel();
    proxy_ = nullptr;
    listener_ = nullptr;

    disconnect();
}

void NetworkChannel::setListener(Listener* listener)
{
    listener_ = listener;
}

void NetworkChannel::connect(std::u16string_view address, uint16_t port)
{
    if (connected_ || !resolver_)
        return;

    std::string host = utf8FromUtf16(address);
    std::string service = std::to_string(port);

    std::weak_ptr<NetworkChannel*> alive = alive_;
    resolver_->async_resolve(host, service,
        [this, alive](const std::error_code& error_code,
                      const asio::ip::tcp::resolver::results_type& endpoints)
    {
        if (alive.expired())
            return;

        if (error_code)
        {
            onErrorOccurred(FROM_HERE, error_code);
            return;
        }

        asio::async_connect(socket_, endpoints,
            [this, alive](const std::error_code& error_code,
                          const asio::ip::tcp::endpoint& /* endpoint */)
        {
            if (alive.expired())
                return;

            if (error_code)
            {
                onErrorOccurred(FROM_HERE, error_code);
                return;
            }

            connected_ = true;

            // Messages queued before the connection existed go out now.
            if (!write_queue_.empty() && !write_in_flight_)
                doWrite();

            if (listener_)
                listener_->onConnected();
        });
    });
}

void NetworkChannel::send(ByteArray&& buffer)
{
    const size_t size = buffer.size();
    addWriteTask(WriteTask::Type::USER_DATA, std::move(buffer), size);
}

void NetworkChannel::send(std::shared_ptr<const ByteArray> buffer)
{
    if (!buffer)
        buffer = std::make_shared<const ByteArray>();
    const size_t size = buffer->size();
    queueWriteTask(WriteTask(std::move(buffer), size));
}

void NetworkChannel::sendPaced(ByteArray&& buffer)
{
    WriteTask task(WriteTask::Type::USER_DATA, std::move(buffer));
    task.paced = true;
    queueWriteTask(std::move(task));
}

size_t NetworkChannel::cancelPaced()
{
    // The tasks of the write in flight are sealed or being written (a stream's piece keeps a
    // batch of none): they go as they are.
    const size_t begun = write_in_flight_ ? std::max<size_t>(write_batch_, 1) : 0;
    size_t count = 0;
    size_t index = 0;
    for (WriteTask& task : write_queue_)
    {
        if (index++ < begun || !task.paced || task.given_up)
            continue;
        ByteArray().swap(task.data);
        task.given_up = true;
        ++count;
    }
    return count;
}

void NetworkChannel::sendStream(size_t size, StreamSource* source)
{
    if (!size || !source)
    {
        LOG(ERROR) << "An empty stream";
        failSoon(ErrorCode::INVALID_PROTOCOL);
        return;
    }

    WriteTask task(WriteTask::Type::USER_DATA, ByteArray());
    task.stream_size = size;
    task.stream_source = source;
    queueWriteTask(std::move(task));
}

void NetworkChannel::streamBytes(const uint8_t* data, size_t size)
{
    if (!connected_ || !stream_wanted_)
        return;
    const size_t stream_size = write_queue_.front().stream_size;
    if (!size || size > stream_size - stream_done_)
    {
        LOG(ERROR) << "Stream bytes beyond its size";
        stream_wanted_ = false;
        failSoon(ErrorCode::INVALID_PROTOCOL);
        return;
    }

    if (stream_state_ == StreamState::HEAD)
    {
        if (!encryptor_->headPiece(data, size))
        {
            stream_wanted_ = false;
            failSoon(ErrorCode::ACCESS_DENIED);
            return;
        }
        stream_done_ += size;
        if (stream_done_ < stream_size)
            return;

        // The size prefix and the seal's head go first; the bytes follow as they come again.
        stream_wanted_ = false;
        const size_t target_size = encryptor_->encryptedDataSize(stream_size);
        const size_t prefix_size = writeSizePrefix(target_size, write_size_);
        write_length_ = 0;
        growWriteBuffer(prefix_size + target_size - stream_size);
        memcpy(write_buffer_.data(), write_size_, prefix_size);
        if (!encryptor_->endHead(write_buffer_.data() + prefix_size))
        {
            failSoon(ErrorCode::ACCESS_DENIED);
            return;
        }
        write_length_ = prefix_size + target_size - stream_size;
        stream_state_ = StreamState::BODY;
        stream_done_ = 0;
        writeStreamPiece(false);
        return;
    }

    stream_wanted_ = false;
    write_length_ = 0;
    growWriteBuffer(size);
    if (!encryptor_->sealPiece(data, size, write_buffer_.data()))
    {
        // The source gave other bytes than it gave for the head: the message cannot be ended.
        LOG(ERROR) << "Stream changed between its readings";
        failSoon(ErrorCode::ACCESS_DENIED);
        return;
    }
    write_length_ = size;
    stream_done_ += size;
    writeStreamPiece(stream_done_ == stream_size);
}

void NetworkChannel::cancelStream()
{
    for (WriteTask& task : write_queue_)
    {
        if (!task.stream_size || !task.stream_source)
            continue;

        const bool first = &task == &write_queue_.front();
        if (first && stream_state_ == StreamState::BODY)
        {
            // Given whole, it ends as it is; partly written, it cannot be ended.
            if (stream_done_ < task.stream_size)
            {
                task.stream_source = nullptr;
                stream_wanted_ = false;
                failSoon(ErrorCode::ACCESS_DENIED);
            }
            continue;
        }

        // Nothing of it went out: it leaves the queue in its turn without a byte written (an
        // unfinished head leaves no trace in the encryptor), and the messages behind it go on.
        task.stream_source = nullptr;
        task.given_up = true;
        if (first && stream_state_ == StreamState::HEAD)
        {
            stream_state_ = StreamState::NONE;
            stream_wanted_ = false;
            std::weak_ptr<NetworkChannel*> alive = alive_;
            asio::post(io_context_, [this, alive]()
            {
                if (isOpen(alive))
                    doWrite();
            });
        }
    }
}

void NetworkChannel::wantStreamBytes()
{
    WriteTask& task = write_queue_.front();
    if (stream_wanted_ || (!task.stream_source && !task.shared))
        return;

    bool writing = true;
    if (stream_state_ == StreamState::NONE)
    {
        const size_t target_size = encryptor_->encryptedDataSize(task.stream_size);
        if (target_size > kMaxMessageSize)
        {
            LOG(ERROR) << "Too big outgoing message: " << target_size;
            failSoon(ErrorCode::INVALID_PROTOCOL);
            return;
        }
        if (!encryptor_->beginHead(task.stream_size))
        {
            failSoon(ErrorCode::ACCESS_DENIED);
            return;
        }
        stream_state_ = StreamState::HEAD;
        stream_done_ = 0;
        writing = false;
    }
    else if (stream_state_ != StreamState::BODY || stream_done_ == task.stream_size)
    {
        return;
    }

    stream_wanted_ = true;
    if (task.shared)
    {
        // Its own source: all of it for the head, then a piece that fills the write buffer.
        const ByteArray& bytes = *task.shared;
        const size_t size =
            writing ? std::min(kMaxGatherSize, bytes.size() - stream_done_) : bytes.size();
        streamBytes(bytes.data() + stream_done_, size);
        return;
    }
    // The source may give bytes within this call.
    task.stream_source->onStreamWanted(writing);
}

void NetworkChannel::writeStreamPiece(bool last)
{
    write_batch_ = last ? 1 : 0;
    write_in_place_ = false;
    write_in_flight_ = true;
    startWrite(write_buffer_.data(), write_length_);
}

void NetworkChannel::startWrite(const uint8_t* data, size_t length)
{
    // All that is left in each call: by default a write is cut into calls of 64 KiB, which
    // sends a 64 KiB message's last bytes in a segment of their own.
    std::weak_ptr<NetworkChannel*> alive = alive_;
    asio::async_write(socket_, asio::buffer(data, length), untilClosed(alive, length),
        [this, alive](const std::error_code& error_code, size_t bytes_transferred)
    {
        if (!isOpen(alive))
            return;
        onWrite(error_code, bytes_transferred);
    });
}

void NetworkChannel::failSoon(ErrorCode error_code)
{
    std::weak_ptr<NetworkChannel*> alive = alive_;
    asio::post(io_context_, [this, alive, error_code]()
    {
        if (isOpen(alive))
            onErrorOccurred(FROM_HERE, error_code);
    });
}

void NetworkChannel::addWriteTask(WriteTask::Type type, ByteArray&& data, size_t bound_size)
{
    queueWriteTask(WriteTask(type, std::move(data), bound_size));
}

void NetworkChannel::queueWriteTask(WriteTask&& task)
{
    const bool schedule_write = write_queue_.empty();

    if (task.type == WriteTask::Type::SERVICE_DATA)
        queued_service_bytes_ += task.data.size();
    queued_user_bytes_ += task.bound_size;

    write_queue_.push_back(std::move(task));

    if (schedule_write && !write_in_flight_)
        doWrite();
}

void NetworkChannel::pause()
{
    paused_ = true;
}

void NetworkChannel::resume()
{
    if (!connected_ || !paused_)
        return;

    paused_ = false;

    switch (state_)
    {
        case ReadState::READ_SIZE:
        case ReadState::READ_SERVICE_HEADER:
        case ReadState::READ_SERVICE_DATA:
        case ReadState::READ_USER_DATA:
            // A read is already pending.
            return;

        case ReadState::PENDING:
            // Reading goes on after the held message even if the listener pauses again during
            // its delivery: keep-alive requests are still answered and the next user message
            // is held. Set first, so a resume from inside the delivery cannot deliver it twice.
            state_ = ReadState::READ_SIZE;
            onMessageReceived();
            if (!connected_)
                return;
            break;

        case ReadState::IDLE:
            break;
    }

    doReadSize();
}

void NetworkChannel::setEncryptor(std::unique_ptr<MessageEncryptor> encryptor)
{
    encryptor_ = std::move(encryptor);
    gather_writes_ = true;
}

void NetworkChannel::setDecryptor(std::unique_ptr<MessageDecryptor> decryptor)
{
    decryptor_ = std::move(decryptor);
}

std::u16string NetworkChannel::peerAddress() const
{
    if (!socket_.is_open())
        return std::u16string();

    std::error_code error_code;
    asio::ip::tcp::endpoint endpoint = socket_.remote_endpoint(error_code);
    if (error_code)
    {
        LOG(WARNING) << "Unable to get peer address: " << error_code.message();
        return std::u16string();
    }

    return utf16FromUtf8(endpoint.address().to_string());
}

bool NetworkChannel::setOwnKeepAlive(Seconds interval, Seconds timeout)
{
    if (keep_alive_timer_)
    {
        LOG(WARNING) << "Keep alive already active";
        return false;
    }

    if (interval < kMinKeepAliveInterval || interval > kMaxKeepAliveInterval)
    {
        LOG(ERROR) << "Invalid interval: " << interval.count();
        return false;
    }

    if (timeout < kMinKeepAliveTimeout || timeout > kMaxKeepAliveTimeout)
    {
        LOG(ERROR) << "Invalid timeout: " << timeout.count();
        return false;
    }

    keep_alive_interval_ = interval;
    keep_alive_timeout_ = timeout;
    keep_alive_counter_.assign(4, 0);
    keep_alive_timer_ = std::make_unique<asio::steady_timer>(io_context_);

    armKeepAliveTimer(keep_alive_interval_.count() * interval_unit_, true);
    return true;
}

bool NetworkChannel::setNoDelay(bool enable)
{
    std::error_code error_code;
    socket_.set_option(asio::ip::tcp::no_delay(enable), error_code);
    if (error_code)
    {
        LOG(ERROR) << "Failed to disable Nagle's algorithm: " << error_code.message();
        return false;
    }
    return true;
}

bool NetworkChannel::setReadBufferSize(size_t size)
{
    std::error_code error_code;
    socket_.set_option(asio::socket_base::receive_buffer_size(static_cast<int>(size)),
                       error_code);
    if (error_code)
    {
        LOG(ERROR) << "Failed to set read buffer size: " << error_code.message();
        return false;
    }
    return true;
}

int32_t NetworkChannel::speedRx()
{
    return calculateSpeed(&rx_speed_, Clock::now());
}

int32_t NetworkChannel::speedTx()
{
    return calculateSpeed(&tx_speed_, Clock::now());
}

// static
int32_t NetworkChannel::calculateSpeed(SpeedState* state, Clock::time_point now)
{
    const int64_t elapsed_ms = std::chrono::duration_cast<std::chrono::nanoseconds>(
        now - state->last_time).count() / 1000000;

    // Less than a millisecond since the last query: nothing to divide by yet. The bytes stay
    // counted for the next query.
    if (elapsed_ms <= 0)
        return state->speed;

    const double speed = (1000.0 / static_cast<double>(elapsed_ms)) *
        static_cast<double>(state->bytes) * 0.1 + static_cast<double>(state->speed) * 0.9;

    int32_t result;
    if (!std::isfinite(speed))
        result = state->speed;
    else if (speed >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        result = std::numeric_limits<int32_t>::max();
    else if (speed <= 0.0)
        result = 0;
    else
        result = static_cast<int32_t>(speed);

    state->last_time = now;
    state->bytes = 0;
    state->speed = result;
    return result;
}

// static
std::string NetworkChannel::errorToString(ErrorCode error_code)
{
    const char* name;

    switch (error_code)
    {
        case ErrorCode::SUCCESS: name = "SUCCESS"; break;
        case ErrorCode::INVALID_PROTOCOL: name = "INVALID_PROTOCOL"; break;
        case ErrorCode::ACCESS_DENIED: name = "ACCESS_DENIED"; break;
        case ErrorCode::NETWORK_ERROR: name = "NETWORK_ERROR"; break;
        case ErrorCode::CONNECTION_REFUSED: name = "CONNECTION_REFUSED"; break;
        case ErrorCode::REMOTE_HOST_CLOSED: name = "REMOTE_HOST_CLOSED"; break;
        case ErrorCode::SPECIFIED_HOST_NOT_FOUND: name = "SPECIFIED_HOST_NOT_FOUND"; break;
        case ErrorCode::SOCKET_TIMEOUT: name = "SOCKET_TIMEOUT"; break;
        case ErrorCode::ADDRESS_IN_USE: name = "ADDRESS_IN_USE"; break;
        case ErrorCode::ADDRESS_NOT_AVAILABLE: name = "ADDRESS_NOT_AVAILABLE"; break;
        default: name = "UNKNOWN"; break;
    }

    return stringPrintf("%s (%d)", name, static_cast<int>(error_code));
}

// static
void NetworkChannel::discard(std::unique_ptr<NetworkChannel> channel)
{
    if (!channel)
        return;

    channel->listener_ = nullptr;
    // A reset: nothing more goes out, and no state of the connection stays behind in the system
    // waiting for a peer that reads nothing. Also when a connect is still under way.
    std::error_code ignored;
    channel->socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    channel->disconnect();
    channel->socket_.close(ignored);

    // The completions of what the socket had under way are queued now, ahead of this handler:
    // asio's own parts of them still touch the socket, so it must outlive them.
    asio::io_context& io_context = channel->io_context_;
    asio::post(io_context, [channel = std::shared_ptr<NetworkChannel>(std::move(channel))]() {});
}

void NetworkChannel::setKeepAliveUnitsForTesting(std::chrono::milliseconds interval_unit,
                                                 std::chrono::milliseconds timeout_unit)
{
    interval_unit_ = interval_unit;
    timeout_unit_ = timeout_unit;
}

void NetworkChannel::disconnect()
{
    if (!connected_)
        return;

    connected_ = false;
    stream_wanted_ = false;

    std::error_code ignored;
    socket_.cancel(ignored);
    socket_.close(ignored);
}

void NetworkChannel::onErrorOccurred(const Location& location, const std::error_code& error_code)
{
    if (error_code == asio::error::operation_aborted)
        return;

    // The peer closing its end is how a connection normally ends.
    if (error_code == asio::error::eof)
        LOG(INFO) << "Asio error: " << error_code.message() << " (" << error_code.value() << ")";
    else
        LOG(WARNING) << "Asio error: " << error_code.message() << " (" << error_code.value() << ")";
    onErrorOccurred(location, mapError(error_code));
}

void NetworkChannel::onErrorOccurred(const Location& location, ErrorCode error_code)
{
    if (error_code == ErrorCode::REMOTE_HOST_CLOSED)
    {
        LOG(INFO) << "Connection closed by the peer (from: " << location.toString() << ")";
    }
    else
    {
        LOG(WARNING) << "Connection finished with error " << errorToString(error_code)
                     << " from: " << location.toString();
    }

    disconnect();

    if (listener_)
    {
        Listener* listener = listener_;
        listener_ = nullptr;
        listener->onDisconnected(error_code);
    }
}

void NetworkChannel::doWrite()
{
    if (!connected_ || write_queue_.empty() || write_in_flight_)
        return;

    write_length_ = 0;
    write_batch_ = 0;
    bool sealed_big = false;

    for (WriteTask& task : write_queue_)
    {
        const bool first = write_batch_ == 0;
        if (!first && (!gather_writes_ || write_length_ >= kMaxGatherSize))
            break;

        if (task.given_up)
        {
            if (!first)
                break;
            write_batch_ = 1;
            write_in_flight_ = true;
            std::weak_ptr<NetworkChannel*> alive = alive_;
            asio::post(io_context_, [this, alive]()
            {
                if (isOpen(alive))
                    onWrite(std::error_code(), 0);
            });
            return;
        }

        if (task.stream_size)
        {
            // Its pieces are written as they come, each on its own.
            if (!first)
                break;
            wantStreamBytes();
            return;
        }

        const ByteArray& bytes = task.bytes();
        if (bytes.empty())
        {
            if (!first)
                break; // Fails when its turn comes, after the frames before it are out.
            onErrorOccurred(FROM_HERE, ErrorCode::INVALID_PROTOCOL);
            return;
        }

        if (task.type == WriteTask::Type::USER_DATA)
        {
            const size_t target_size = encryptor_->encryptedDataSize(bytes.size());
            if (target_size > kMaxMessageSize)
            {
                if (!first)
                    break;
                LOG(ERROR) << "Too big outgoing message: " << target_size;
                onErrorOccurred(FROM_HERE, ErrorCode::INVALID_PROTOCOL);
                return;
            }

            const size_t prefix_size = writeSizePrefix(target_size, write_size_);

            // A large message other channels send too is sealed and written a piece at a time,
            // as a stream whose source is its shared bytes: a connection that is slow to take it
            // holds a piece, not a sealed copy of the whole.
            if (task.shared && prefix_size + target_size > kMaxGatherSize)
            {
                if (!first)
                    break;
                task.stream_size = bytes.size();
                wantStreamBytes();
                return;
            }

            // A large message with room for its prefix and seal is sealed where it lies and
            // written on its own from there: it is never held twice, and the write buffer stays
            // small.
            if (prefix_size + target_size > kMaxGatherSize && !task.shared &&
                task.data.capacity() >= prefix_size + target_size)
            {
                if (!first)
                    break;
                if (!sealInPlace(&task.data, prefix_size, target_size))
                {
                    onErrorOccurred(FROM_HERE, ErrorCode::ACCESS_DENIED);
                    return;
                }
                write_in_place_ = true;
                ++write_batch_;
                break;
            }

            const size_t frame_start = write_length_;
            const size_t frame_end = frame_start + prefix_size + target_size;
            // A message that would take the batch past the gather size waits for the next write:
            // steady traffic of messages under it (file packets) then never grows the buffer into
            // one that is dropped and given back after each write.
            if (!first && frame_end > kMaxGatherSize)
                break;
            growWriteBuffer(frame_end);
            if (task.bound_size && frame_end > kMaxGatherSize)
            {
                drop_big_write_buffer_ = true;
                sealed_big = true;
            }
            memcpy(write_buffer_.data() + frame_start, write_size_, prefix_size);

            if (!encryptor_->encrypt(bytes.data(), bytes.size(),
                                     write_buffer_.data() + frame_start + prefix_size))
            {
                if (!first)
                    break;
                onErrorOccurred(FROM_HERE, ErrorCode::ACCESS_DENIED);
                return;
            }
            write_length_ = frame_end;

            // The sealed copy is what goes out: a big message is not held twice while it is
            // written.
            ByteArray().swap(task.data);
            task.shared.reset();
        }
        else
        {
            const size_t frame_end = write_length_ + task.data.size();
            if (!first && frame_end > kMaxGatherSize)
                break;
            growWriteBuffer(frame_end);
            memcpy(write_buffer_.data() + write_length_, task.data.data(), task.data.size());
            write_length_ = frame_end;
            if (task.keep_alive_request)
                keep_alive_outstanding_ = true;
        }

        ++write_batch_;
    }

    // The heap keeps freed blocks for reuse (frames); a large message's own bytes, gone once
    // sealed, are not wanted again.
    if (sealed_big)
        releaseFreeMemorySoon();

    write_in_flight_ = true;

    const ByteArray& source = write_in_place_ ? write_queue_.front().data : write_buffer_;
    startWrite(source.data(), write_in_place_ ? source.size() : write_length_);
}

bool NetworkChannel::sealInPlace(ByteArray* data, size_t prefix_size, size_t target_size)
{
    const size_t size = data->size();
    data->resize(prefix_size + target_size);
    uint8_t* bytes = data->data();
    const size_t message_start = prefix_size + target_size - size;
    memmove(bytes + message_start, bytes, size);
    memcpy(bytes, write_size_, prefix_size);
    return encryptor_->encrypt(bytes + message_start, size, bytes + prefix_size);
}

void NetworkChannel::growWriteBuffer(size_t size)
{
    if (write_buffer_.size() >= size)
        return;
    if (size <= kMaxGatherSize)
    {
        write_buffer_.resize(size);
        return;
    }
    // A big message gets a buffer of its own size, not twice the last one: this buffer is kept
    // for the next one (a frame), unless it was grown for a message counted against the unwritten
    // bound. Only the messages already in it this batch are carried over.
    ByteArray bigger(size);
    if (write_length_)
        memcpy(bigger.data(), write_buffer_.data(), write_length_);
    write_buffer_.swap(bigger);
}

void NetworkChannel::onWrite(const std::error_code& error_code, size_t bytes_transferred)
{
    if (error_code)
    {
        write_in_flight_ = false;
        write_in_place_ = false;
        onErrorOccurred(FROM_HERE, error_code);
        return;
    }

    total_tx_ += bytes_transferred;
    tx_speed_.bytes += bytes_transferred;

    // The write stays "in flight" until every task of the batch has left the queue, so that a
    // send from onMessageWritten cannot start a write of frames that are already out.
    const size_t batch = write_batch_;
    write_batch_ = 0;
    // A large reply written from its own bytes: they go with its task, and are not wanted again.
    if (std::exchange(write_in_place_, false) && write_queue_.front().bound_size)
        releaseFreeMemorySoon();

    for (size_t i = 0; i < batch; ++i)
    {
        DCHECK(!write_queue_.empty());
        const WriteTask::Type type = write_queue_.front().type;
        if (type == WriteTask::Type::SERVICE_DATA)
            queued_service_bytes_ -= write_queue_.front().data.size();
        if (write_queue_.front().stream_size)
        {
            stream_state_ = StreamState::NONE;
            stream_done_ = 0;
        }
        queued_user_bytes_ -= write_queue_.front().bound_size;
        write_queue_.pop_front();

        if (write_queue_.empty())
            proxy_->reloadWriteQueue(&write_queue_, &queued_user_bytes_);

        if (type == WriteTask::Type::USER_DATA && listener_)
        {
            listener_->onMessageWritten(write_queue_.size());
            if (!connected_)
            {
                write_in_flight_ = false;
                return;
            }
        }
    }

    write_in_flight_ = false;

    if (drop_big_write_buffer_ && write_queue_.empty())
    {
        drop_big_write_buffer_ = false;
        ByteArray().swap(write_buffer_);
        releaseFreeMemorySoon();
    }

    if (!write_queue_.empty())
        doWrite();

    if (read_waits_for_write_ && queued_service_bytes_ <= kMaxMessageSize &&
        !overUnwrittenBound() && connected_)
    {
        read_waits_for_write_ = false;
        doReadSize();
    }
}

void NetworkChannel::doReadSize()
{
    state_ = ReadState::READ_SIZE;
    readFrames();
}

size_t NetworkChannel::unwrittenBytes() const
{
    return queued_user_bytes_ + proxy_->incomingBytes();
}

bool NetworkChannel::overUnwrittenBound() const
{
    return unwritten_bound_ && unwrittenBytes() > unwritten_bound_;
}

void NetworkChannel::consumeReceived(size_t count)
{
    received_begin_ += count;
    total_rx_ += count;
    rx_speed_.bytes += count;
}

void NetworkChannel::readFrames()
{
    for (;;)
    {
        switch (state_)
        {
            case ReadState::READ_SIZE:
            {
                if (read_size_index_ == 0 && overUnwrittenBound())
                {
                    // The peer asks faster than it reads the answers: the next request waits
                    // (in the socket) until they drain.
                    read_waits_for_write_ = true;
                    return;
                }

                if (received_begin_ == received_end_)
                {
                    readMore();
                    return;
                }

                // One prefix byte at a time, as the byte-wise reader always did.
                const uint8_t byte = received_[received_begin_];
                consumeReceived(1);
                read_size_[read_size_index_] = byte;

                if (read_size_index_ < 3 && (byte & 0x80))
                {
                    ++read_size_index_;
                    continue;
                }

                size_t size = read_size_[0] & 0x7F;
                if (read_size_index_ >= 1)
                    size += static_cast<size_t>(read_size_[1] & 0x7F) << 7;
                if (read_size_index_ >= 2)
                    size += static_cast<size_t>(read_size_[2] & 0x7F) << 14;
                if (read_size_index_ >= 3)
                    size += static_cast<size_t>(read_size_[3]) << 21;

                read_size_index_ = 0;
                memset(read_size_, 0, sizeof(read_size_));

                if (size > kMaxMessageSize)
                {
                    LOG(ERROR) << "Too big incoming message: " << size;
                    onErrorOccurred(FROM_HERE, ErrorCode::INVALID_PROTOCOL);
                    return;
                }

                if (!size)
                {
                    read_target_ = kServiceHeaderSize;
                    read_filled_ = 0;
                    state_ = ReadState::READ_SERVICE_HEADER;
                    continue;
                }

                state_ = ReadState::READ_USER_DATA;
                const size_t available = received_end_ - received_begin_;
                if (available >= size)
                {
                    // The whole body is here: open it where it lies.
                    body_ = received_.data() + received_begin_;
                    body_size_ = size;
                    consumeReceived(size);
                    onUserData();
                    if (state_ != ReadState::READ_SIZE)
                        return;
                    continue;
                }

                // The buffer grows as the body arrives (fillReadBuffer): a size prefix alone,
                // which costs a peer nothing, must not cost us the memory it announces.
                read_target_ = size;
                read_filled_ = 0;
                continue;
            }

            case ReadState::READ_SERVICE_HEADER:
            {
                if (!fillReadBuffer())
                    return;

                const uint8_t type = read_buffer_[0];
                const uint32_t length = static_cast<uint32_t>(read_buffer_[4]) |
                    (static_cast<uint32_t>(read_buffer_[5]) << 8) |
                    (static_cast<uint32_t>(read_buffer_[6]) << 16) |
                    (static_cast<uint32_t>(read_buffer_[7]) << 24);

                if (length > kMaxMessageSize || type != kServiceKeepAlive || !length)
                {
                    LOG(ERROR) << "Invalid service message (type " << static_cast<int>(type)
                               << ", length " << length << ")";
                    onErrorOccurred(FROM_HERE, ErrorCode::INVALID_PROTOCOL);
                    return;
                }

                read_target_ = kServiceHeaderSize + length;
                state_ = ReadState::READ_SERVICE_DATA;
                continue;
            }

            case ReadState::READ_SERVICE_DATA:
            {
                if (!fillReadBuffer())
                    return;

                // The only service message type; the header check let nothing else through.
                onKeepAliveMessage();
                if (!connected_)
                    return;

                state_ = ReadState::READ_SIZE;
                if (queued_service_bytes_ > kMaxMessageSize)
                {
                    // The peer sends requests faster than it reads our answers: read on once
                    // they drain.
                    read_waits_for_write_ = true;
                    return;
                }
                continue;
            }

            case ReadState::READ_USER_DATA:
            {
                if (!fillReadBuffer())
                    return;

                body_ = read_buffer_.data();
                body_size_ = read_target_;
                onUserData();
                if (state_ != ReadState::READ_SIZE)
                    return;
                continue;
            }

            case ReadState::IDLE:
            case ReadState::PENDING:
                return;
        }
    }
}

bool NetworkChannel::fillReadBuffer()
{
    const size_t count =
        std::min(read_target_ - read_filled_, received_end_ - received_begin_);
    if (count)
    {
        growReadBuffer(read_filled_ + count);
        memcpy(read_buffer_.data() + read_filled_, received_.data() + received_begin_, count);
        read_filled_ += count;
        consumeReceived(count);
    }

    if (read_filled_ == read_target_)
        return true;

    // Headers come through the receive buffer; the rest of a body goes straight to its place.
    if (state_ == ReadState::READ_SERVICE_HEADER)
        readMore();
    else
        readExact();
    return false;
}

void NetworkChannel::growReadBuffer(size_t size)
{
    // Only grows, and is never cleared: steady traffic neither allocates nor zeroes.
    if (read_buffer_.size() < size)
        read_buffer_.resize(size);
}

void NetworkChannel::readMore()
{
    if (received_.empty())
        received_.resize(kReceiveChunkSize);

    // Whatever is left is part of a prefix or header: a few bytes to move to the front.
    const size_t left = received_end_ - received_begin_;
    if (left && received_begin_)
        memmove(received_.data(), received_.data() + received_begin_, left);
    received_begin_ = 0;
    received_end_ = left;

    std::weak_ptr<NetworkChannel*> alive = alive_;
    socket_.async_read_some(
        asio::buffer(received_.data() + received_end_, received_.size() - received_end_),
        [this, alive](const std::error_code& error_code, size_t bytes_transferred)
    {
        if (!isOpen(alive))
            return;
        onReadMore(error_code, bytes_transferred);
    });
}

void NetworkChannel::readExact()
{
    DCHECK_EQ(received_begin_, received_end_);
    received_begin_ = 0;
    received_end_ = 0;

    // Room for what has arrived and as much again (at least kFirstReadWindow), so memory
    // follows the bytes received; a buffer grown by earlier messages is used as it is.
    growReadBuffer(std::min(read_target_, std::max(read_filled_ * 2, kFirstReadWindow)));
    const size_t window = std::min(read_target_, read_buffer_.size());

    const size_t length = window - read_filled_;
    std::weak_ptr<NetworkChannel*> alive = alive_;
    asio::async_read(socket_, asio::buffer(read_buffer_.data() + read_filled_, length),
                     untilClosed(alive, length),
        [this, alive](const std::error_code& error_code, size_t bytes_transferred)
    {
        if (!isOpen(alive))
            return;
        onReadExact(error_code, bytes_transferred);
    });
}

void NetworkChannel::onReadMore(const std::error_code& error_code, size_t bytes_transferred)
{
    if (error_code)
    {
        onErrorOccurred(FROM_HERE, error_code);
        return;
    }

    received_end_ += bytes_transferred;
    readFrames();
}

void NetworkChannel::onReadExact(const std::error_code& error_code, size_t bytes_transferred)
{
    if (error_code)
    {
        onErrorOccurred(FROM_HERE, error_code);
        return;
    }

    total_rx_ += bytes_transferred;
    rx_speed_.bytes += bytes_transferred;
    read_filled_ += bytes_transferred;
    readFrames();
}

void NetworkChannel::onUserData()
{
    if (paused_)
    {
        state_ = ReadState::PENDING;
        return;
    }

    onMessageReceived();

    if (!connected_)
        return;

    if (paused_)
    {
        state_ = ReadState::IDLE;
        return;
    }

    state_ = ReadState::READ_SIZE;
}

void NetworkChannel::onMessageReceived()
{
    const size_t target_size = decryptor_->decryptedDataSize(body_size_);
    decrypt_buffer_.resize(target_size);

    if (!decryptor_->decrypt(body_, body_size_, decrypt_buffer_.data()))
    {
        onErrorOccurred(FROM_HERE, ErrorCode::ACCESS_DENIED);
        return;
    }

    if (listener_)
        listener_->onMessageReceived(decrypt_buffer_);
}

void NetworkChannel::armKeepAliveTimer(std::chrono::milliseconds delay, bool interval)
{
    keep_alive_timer_->expires_after(delay);

    std::weak_ptr<NetworkChannel*> alive = alive_;
    keep_alive_timer_->async_wait([this, alive, interval](const std::error_code& error_code)
    {
        if (alive.expired())
            return;

        if (interval)
            onKeepAliveInterval(error_code);
        else
            onKeepAliveTimeout(error_code);
    });
}

void NetworkChannel::onKeepAliveInterval(const std::error_code& error_code)
{
    if (error_code == asio::error::operation_aborted)
        return;

    if (error_code)
    {
        LOG(ERROR) << "Keep alive timer error: " << error_code.message();
        armKeepAliveTimer(keep_alive_interval_.count() * interval_unit_, true);
        return;
    }

    sendKeepAlive(kKeepAliveRequest, keep_alive_counter_.data(), keep_alive_counter_.size());
    armKeepAliveTimer(keep_alive_timeout_.count() * timeout_unit_, false);
}

void NetworkChannel::onKeepAliveTimeout(const std::error_code& error_code)
{
    if (error_code == asio::error::operation_aborted)
        return;

    if (error_code)
        LOG(ERROR) << "Keep alive timer error: " << error_code.message();

    onErrorOccurred(FROM_HERE, ErrorCode::SOCKET_TIMEOUT);
}

void NetworkChannel::onKeepAliveMessage()
{
    const uint8_t flags = read_buffer_[1];
    const uint8_t* data = read_buffer_.data() + kServiceHeaderSize;
    const size_t length = read_target_ - kServiceHeaderSize;

    if (flags & kKeepAliveRequest)
    {
        // Answered whatever our own keep-alive does, and also while paused.
        sendKeepAlive(kKeepAliveResponse, data, length);
        return;
    }

    // Only the request that went out may be answered: the counter is no secret, and a response
    // sent without reading the request would keep a peer that reads nothing connected.
    if (!keep_alive_outstanding_ || length != keep_alive_counter_.size() ||
        memcmp(data, keep_alive_counter_.data(), length) != 0)
    {
        LOG(ERROR) << "Invalid keep alive response";
        onErrorOccurred(FROM_HERE, ErrorCode::INVALID_PROTOCOL);
        return;
    }

    keep_alive_outstanding_ = false;
    largeNumberIncrement(keep_alive_counter_.data(), keep_alive_counter_.size());
    // Re-arming cancels the pending timeout wait.
    armKeepAliveTimer(keep_alive_interval_.count() * interval_unit_, true);
}

void NetworkChannel::sendKeepAlive(uint8_t flags, const void* data, size_t size)
{
    ByteArray buffer(1 + kServiceHeaderSize + size);

    buffer[0] = 0; // Size prefix of a service message.
    buffer[1] = kServiceKeepAlive;
    buffer[2] = flags;
    buffer[3] = 0;
    buffer[4] = 0;
    buffer[5] = static_cast<uint8_t>(size & 0xFF);
    buffer[6] = static_cast<uint8_t>((size >> 8) & 0xFF);
    buffer[7] = static_cast<uint8_t>((size >> 16) & 0xFF);
    buffer[8] = static_cast<uint8_t>((size >> 24) & 0xFF);
    if (size)
        memcpy(buffer.data() + 1 + kServiceHeaderSize, data, size);

    WriteTask task(WriteTask::Type::SERVICE_DATA, std::move(buffer));
    task.keep_alive_request = (flags & kKeepAliveRequest) != 0;
    queueWriteTask(std::move(task));
}

} // namespace base
