#include "base/net/network_channel.h"

#include "base/crypto/message_decryptor_fake.h"
#include "base/crypto/message_encryptor_fake.h"
#include "base/crypto/openssl_util.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/net/network_channel_proxy.h"
#include "base/strings/string_printf.h"
#include "base/strings/unicode.h"

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace base {

namespace {

constexpr uint8_t kServiceKeepAlive = 1;
constexpr uint8_t kKeepAliveRequest = 1;
constexpr uint8_t kKeepAliveResponse = 0;
constexpr size_t kServiceHeaderSize = 8;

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
    addWriteTask(WriteTask::Type::USER_DATA, std::move(buffer));
}

void NetworkChannel::addWriteTask(WriteTask::Type type, ByteArray&& data)
{
    const bool schedule_write = write_queue_.empty();

    if (type == WriteTask::Type::SERVICE_DATA)
        queued_service_bytes_ += data.size();

    write_queue_.emplace_back(type, std::move(data));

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
            onMessageReceived();
            if (!connected_ || paused_)
            {
                // The listener failed the channel or paused it again during delivery.
                if (connected_)
                    state_ = ReadState::IDLE;
                return;
            }
            break;

        case ReadState::IDLE:
            break;
    }

    doReadSize();
}

void NetworkChannel::setEncryptor(std::unique_ptr<MessageEncryptor> encryptor)
{
    encryptor_ = std::move(encryptor);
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

    std::error_code ignored;
    socket_.cancel(ignored);
    socket_.close(ignored);
}

void NetworkChannel::onErrorOccurred(const Location& location, const std::error_code& error_code)
{
    if (error_code == asio::error::operation_aborted)
        return;

    LOG(WARNING) << "Asio error: " << error_code.message() << " (" << error_code.value() << ")";
    onErrorOccurred(location, mapError(error_code));
}

void NetworkChannel::onErrorOccurred(const Location& location, ErrorCode error_code)
{
    LOG(WARNING) << "Connection finished with error " << errorToString(error_code)
                 << " from: " << location.toString();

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
    if (!connected_ || write_queue_.empty())
        return;

    const WriteTask& task = write_queue_.front();
    if (task.data.empty())
    {
        onErrorOccurred(FROM_HERE, ErrorCode::INVALID_PROTOCOL);
        return;
    }

    if (task.type == WriteTask::Type::USER_DATA)
    {
        const size_t target_size = encryptor_->encryptedDataSize(task.data.size());
        if (target_size > kMaxMessageSize)
        {
            LOG(ERROR) << "Too big outgoing message: " << target_size;
            onErrorOccurred(FROM_HERE, ErrorCode::INVALID_PROTOCOL);
            return;
        }

        const size_t prefix_size = writeSizePrefix(target_size, write_size_);
        write_buffer_.resize(prefix_size + target_size);
        memcpy(write_buffer_.data(), write_size_, prefix_size);

        if (!encryptor_->encrypt(task.data.data(), task.data.size(),
                                 write_buffer_.data() + prefix_size))
        {
            onErrorOccurred(FROM_HERE, ErrorCode::ACCESS_DENIED);
            return;
        }
    }
    else
    {
        write_buffer_.resize(task.data.size());
        memcpy(write_buffer_.data(), task.data.data(), task.data.size());
    }

    write_in_flight_ = true;

    std::weak_ptr<NetworkChannel*> alive = alive_;
    asio::async_write(socket_, asio::buffer(write_buffer_.data(), write_buffer_.size()),
        [this, alive](const std::error_code& error_code, size_t bytes_transferred)
    {
        if (alive.expired())
            return;
        onWrite(error_code, bytes_transferred);
    });
}

void NetworkChannel::onWrite(const std::error_code& error_code, size_t bytes_transferred)
{
    write_in_flight_ = false;

    if (error_code)
    {
        onErrorOccurred(FROM_HERE, error_code);
        return;
    }

    total_tx_ += bytes_transferred;
    tx_speed_.bytes += bytes_transferred;

    DCHECK(!write_queue_.empty());
    const WriteTask::Type type = write_queue_.front().type;
    if (type == WriteTask::Type::SERVICE_DATA)
        queued_service_bytes_ -= write_queue_.front().data.size();
    write_queue_.pop_front();

    if (write_queue_.empty())
        proxy_->reloadWriteQueue(&write_queue_);

    if (type == WriteTask::Type::USER_DATA && listener_)
    {
        listener_->onMessageWritten(write_queue_.size());
        if (!connected_)
            return;
    }

    if (!write_queue_.empty() && !write_in_flight_)
        doWrite();

    if (read_waits_for_write_ && queued_service_bytes_ <= kMaxMessageSize && connected_)
    {
        read_waits_for_write_ = false;
        doReadSize();
    }
}

void NetworkChannel::doReadSize()
{
    state_ = ReadState::READ_SIZE;

    std::weak_ptr<NetworkChannel*> alive = alive_;
    asio::async_read(socket_, asio::buffer(&read_size_[read_size_index_], 1),
        [this, alive](const std::error_code& error_code, size_t bytes_transferred)
    {
        if (alive.expired())
            return;
        onReadSize(error_code, bytes_transferred);
    });
}

void NetworkChannel::onBytesRead(size_t bytes_transferred)
{
    total_rx_ += bytes_transferred;
    rx_speed_.bytes += bytes_transferred;
}

void NetworkChannel::onReadSize(const std::error_code& error_code, size_t bytes_transferred)
{
    if (error_code)
    {
        onErrorOccurred(FROM_HERE, error_code);
        return;
    }

    onBytesRead(bytes_transferred);

    if (read_size_index_ < 3 && (read_size_[read_size_index_] & 0x80))
    {
        ++read_size_index_;
        doReadSize();
        return;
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

    std::weak_ptr<NetworkChannel*> alive = alive_;

    if (!size)
    {
        read_buffer_.resize(kServiceHeaderSize);
        state_ = ReadState::READ_SERVICE_HEADER;

        asio::async_read(socket_, asio::buffer(read_buffer_.data(), kServiceHeaderSize),
            [this, alive](const std::error_code& error_code, size_t bytes_transferred)
        {
            if (alive.expired())
                return;
            onReadServiceHeader(error_code, bytes_transferred);
        });
        return;
    }

    read_buffer_.resize(size);
    state_ = ReadState::READ_USER_DATA;

    asio::async_read(socket_, asio::buffer(read_buffer_.data(), size),
        [this, alive](const std::error_code& error_code, size_t bytes_transferred)
    {
        if (alive.expired())
            return;
        onReadUserData(error_code, bytes_transferred);
    });
}

void NetworkChannel::onReadServiceHeader(const std::error_code& error_code,
                                         size_t bytes_transferred)
{
    if (error_code)
    {
        onErrorOccurred(FROM_HERE, error_code);
        return;
    }

    onBytesRead(bytes_transferred);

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

    read_buffer_.resize(kServiceHeaderSize + length);
    state_ = ReadState::READ_SERVICE_DATA;

    std::weak_ptr<NetworkChannel*> alive = alive_;
    asio::async_read(socket_, asio::buffer(read_buffer_.data() + kServiceHeaderSize, length),
        [this, alive](const std::error_code& error_code, size_t bytes_transferred)
    {
        if (alive.expired())
            return;
        onReadServiceData(error_code, bytes_transferred);
    });
}

void NetworkChannel::onReadServiceData(const std::error_code& error_code,
                                       size_t bytes_transferred)
{
    if (error_code)
    {
        onErrorOccurred(FROM_HERE, error_code);
        return;
    }

    onBytesRead(bytes_transferred);

    // The only service message type; the header check let nothing else through.
    onKeepAliveMessage();
    if (!connected_)
        return;

    if (queued_service_bytes_ > kMaxMessageSize)
    {
        // The peer sends requests faster than it reads our answers: read on once they drain.
        read_waits_for_write_ = true;
        return;
    }

    doReadSize();
}

void NetworkChannel::onReadUserData(const std::error_code& error_code, size_t bytes_transferred)
{
    if (error_code)
    {
        onErrorOccurred(FROM_HERE, error_code);
        return;
    }

    onBytesRead(bytes_transferred);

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

    doReadSize();
}

void NetworkChannel::onMessageReceived()
{
    const size_t target_size = decryptor_->decryptedDataSize(read_buffer_.size());
    decrypt_buffer_.resize(target_size);

    if (!decryptor_->decrypt(read_buffer_.data(), read_buffer_.size(), decrypt_buffer_.data()))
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
    const size_t length = read_buffer_.size() - kServiceHeaderSize;

    if (flags & kKeepAliveRequest)
    {
        // Answered whatever our own keep-alive does, and also while paused.
        sendKeepAlive(kKeepAliveResponse, data, length);
        return;
    }

    if (length != keep_alive_counter_.size() ||
        memcmp(data, keep_alive_counter_.data(), length) != 0)
    {
        LOG(ERROR) << "Invalid keep alive response";
        onErrorOccurred(FROM_HERE, ErrorCode::INVALID_PROTOCOL);
        return;
    }

    if (keep_alive_timer_)
    {
        largeNumberIncrement(keep_alive_counter_.data(), keep_alive_counter_.size());
        // Re-arming cancels the pending timeout wait.
        armKeepAliveTimer(keep_alive_interval_.count() * interval_unit_, true);
    }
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

    addWriteTask(WriteTask::Type::SERVICE_DATA, std::move(buffer));
}

} // namespace base
