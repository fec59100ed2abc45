#include "base/ipc/ipc_channel.h"

#include "base/ipc/ipc_channel_proxy.h"
#include "base/logging.h"
#include "base/memory/free_memory.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/strings/unicode.h"
#include "base/system_error.h"
#include "base/task_runner.h"

#include <asio/post.hpp>

#include <endian.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace base {

namespace {

constexpr char kSystemRuntimeDirectory[] = "/run/ravlin";
constexpr char kChannelPrefix[] = "ravlin.";
constexpr int kConnectTimeoutSeconds = 5;
// Messages delivered from one wake-up before the loop runs other work.
constexpr int kMessagesPerTurn = 64;
constexpr size_t kBytesPerTurn = 4 * 1024 * 1024;

asio::io_context& currentIoContext()
{
    MessageLoop* loop = MessageLoop::current();
    CHECK(loop);
    CHECK(loop->type() == MessageLoop::TYPE_ASIO);
    return loop->pumpAsio()->ioContext();
}

std::shared_ptr<TaskRunner> currentTaskRunner()
{
    MessageLoop* loop = MessageLoop::current();
    CHECK(loop);
    return loop->taskRunner();
}

std::mutex& runtimeDirectoryLock()
{
    static std::mutex lock;
    return lock;
}

std::filesystem::path& runtimeDirectoryOverride()
{
    static std::filesystem::path directory;
    return directory;
}

std::error_code systemError(int code)
{
    return std::error_code(code, std::system_category());
}

// The audit session of |pid|; the kernel writes 4294967295 when it has none.
uint32_t sessionIdOf(uint32_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/sessionid");
    uint64_t session_id = IpcChannel::kUnknownSessionId;
    if (!(file >> session_id) || session_id > IpcChannel::kUnknownSessionId)
        return IpcChannel::kUnknownSessionId;
    return static_cast<uint32_t>(session_id);
}

std::filesystem::path& systemRuntimeDirectoryOverride()
{
    static std::filesystem::path directory;
    return directory;
}

// The folder itself (not a link) belongs to this account and nobody else may write to it.
bool isPrivateFolder(const std::filesystem::path& folder)
{
    struct stat info;
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Where the service's channels are; empty in tests that moved only the runtime folder, which
// then stay inside it.
std::filesystem::path systemRuntimeDirectory()
{
    std::lock_guard lock(runtimeDirectoryLock());
    if (!systemRuntimeDirectoryOverride().empty())
        return systemRuntimeDirectoryOverride();
    if (!runtimeDirectoryOverride().empty())
        return {};
    return kSystemRuntimeDirectory;
}

bool fitsSocketPath(const std::string& path)
{
    return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path);
}

} // namespace

IpcChannel::IpcChannel()
    : stream_(currentIoContext()),
      proxy_(std::make_shared<IpcChannelProxy>(currentTaskRunner(), this)),
      alive_(std::make_shared<IpcChannel*>(this))
{
    // Nothing.
}

IpcChannel::IpcChannel(std::u16string_view channel_name, Stream&& stream)
    : channel_name_(channel_name),
      stream_(std::move(stream)),
      proxy_(std::make_shared<IpcChannelProxy>(currentTaskRunner(), this)),
      is_connected_(true),
      alive_(std::make_shared<IpcChannel*>(this))
{
    LOG(INFO) << "Ctor";
    readPeerIdentity();
}

IpcChannel::~IpcChannel()
{
    LOG(INFO) << "Dtor";

    *alive_ = nullptr;
    proxy_->detachChannel();
    proxy_.reset();

    listener_ = nullptr;
    disconnect();
}

void IpcChannel::setListener(Listener* listener)
{
    LOG(INFO) << "Listener changed (" << (listener != nullptr) << ")";
    listener_ = listener;
}

bool IpcChannel::connect(std::u16string_view channel_id)
{
    if (!isValidChannelId(channel_id))
    {
        LOG(WARNING) << "Invalid channel id: " << channel_id;
        return false;
    }

    channel_name_ = channelName(channel_id);
    std::string path = utf8FromUtf16(channel_name_);

    // A folder that another account made or may write can hold a socket planted there: it is
    // never used. The service's sockets are in the system folder, which a user process reaches
    // when its own folder has none.
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const std::filesystem::path system_folder = systemRuntimeDirectory();
    // The system folder is root's, where only the service can put sockets.
    const bool private_folder = folder == system_folder || isPrivateFolder(folder);
    if (!private_folder && std::filesystem::symlink_status(folder, ignored).type() !=
                               std::filesystem::file_type::not_found)
    {
        LOG(WARNING) << "Runtime folder is not private: " << folder.string();
    }

    if (!system_folder.empty() && system_folder != folder &&
        (!private_folder || !std::filesystem::exists(path, ignored)))
    {
        path = (system_folder / (kChannelPrefix + utf8FromUtf16(channel_id))).string();
        channel_name_ = utf16FromUtf8(path);
    }
    else if (!private_folder)
    {
        return false;
    }

    if (!fitsSocketPath(path))
    {
        LOG(WARNING) << "Channel name too long: " << path;
        return false;
    }

    std::error_code error_code;
    for (;;)
    {
        Stream stream(stream_.get_executor());
        stream.open(asio::local::stream_protocol(), error_code);
        if (error_code)
        {
            LOG(WARNING) << "Failed to connect to the named pipe: "
                         << SystemError::toString(error_code.value());
            return false;
        }

        // A blocking connect waits while the server's backlog is full; each round is bounded.
        timeval timeout = { kConnectTimeoutSeconds, 0 };
        setsockopt(stream.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));

        stream.connect(asio::local::stream_protocol::endpoint(path), error_code);
        if (error_code == asio::error::would_block || error_code == asio::error::try_again)
            continue;

        if (error_code)
        {
            LOG(WARNING) << "Failed to connect to the named pipe: "
                         << SystemError::toString(error_code.value());
            return false;
        }

        timeout = { 0, 0 };
        setsockopt(stream.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        stream_ = std::move(stream);
        break;
    }

    readPeerIdentity();

    // Only the service's own account (or root) may have made the socket we reached.
    if (peer_user_id_ != static_cast<uint32_t>(geteuid()) && peer_user_id_ != 0)
    {
        LOG(WARNING) << "IPC server '" << channel_name_ << "' runs under an unexpected account: "
                     << peer_user_id_;
        stream_.close(error_code);
        peer_process_id_ = 0;
        peer_session_id_ = kUnknownSessionId;
        peer_user_id_ = kUnknownUserId;
        return false;
    }

    is_connected_ = true;
    return true;
}

void IpcChannel::disconnect()
{
    if (!is_connected_)
        return;

    LOG(INFO) << "disconnect called";
    is_connected_ = false;

    std::error_code ignored;
    stream_.cancel(ignored);
    stream_.close(ignored);
}

void IpcChannel::resume()
{
    if (!is_connected_ || !is_paused_)
        return;

    LOG(INFO) << "resume called";
    is_paused_ = false;
    if (!read_started_)
    {
        read_started_ = true;
        doReadSize();
        return;
    }

    // A wait or a posted turn still pending goes on reading by itself, and so does a delivery
    // that this listener call is part of; otherwise reading goes on from the loop, never from
    // inside the caller.
    if (!read_waiting_ && !delivering_)
        postRead();
}

void IpcChannel::pause()
{
    is_paused_ = true;
}

void IpcChannel::send(ByteArray&& buffer)
{
    send(std::move(buffer), ScopedFd());
}

void IpcChannel::send(ByteArray&& buffer, ScopedFd descriptor)
{
    const bool schedule_write = write_queue_.empty();
    const size_t size = buffer.size();
    unsent_bytes_ += size;
    write_queue_.push_back({ std::move(buffer), std::move(descriptor), size });
    if (!schedule_write)
        return;
    sending_ = true;
    doWrite();
    sending_ = false;
}

bool IpcChannel::setSendBufferSize(int bytes)
{
    if (setsockopt(stream_.native_handle(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)) != 0)
    {
        PLOG(WARNING) << "setsockopt(SO_SNDBUF) failed";
        return false;
    }
    return true;
}

std::filesystem::path IpcChannel::peerFilePath() const
{
    if (!peer_process_id_)
        return {};

    std::error_code error_code;
    std::filesystem::path path = std::filesystem::read_symlink(
        "/proc/" + std::to_string(peer_process_id_) + "/exe", error_code);
    // Empty when the process has ended or belongs to an account whose processes we may not
    // inspect; the caller that refuses the peer for it says so.
    if (error_code)
        return {};
    return path;
}

IpcChannel::PeerIdentity IpcChannel::peerIdentity() const
{
    PeerIdentity identity;
    identity.process_id = peer_process_id_;
    identity.user_id = peer_user_id_;
    identity.session_id = peer_session_id_;
    identity.file_path = peerFilePath();
    return identity;
}

// static
bool IpcChannel::isPeerTrusted(const PeerIdentity& peer, const std::filesystem::path& expected_file,
                               std::optional<uint32_t> expected_user)
{
    // Silent: anyone may connect, and the caller decides how much of that to log.
    if (peer.file_path.empty() || peer.file_path != expected_file)
        return false;
    return !expected_user.has_value() || peer.user_id == *expected_user;
}

// static
std::u16string IpcChannel::channelName(std::u16string_view channel_id)
{
    std::filesystem::path path = runtimeDirectory();
    path /= kChannelPrefix + utf8FromUtf16(channel_id);
    return utf16FromUtf8(path.string());
}

// static
bool IpcChannel::isValidChannelId(std::u16string_view channel_id)
{
    if (channel_id.empty() || channel_id == u"." || channel_id == u"..")
        return false;

    for (char16_t ch : channel_id)
    {
        if (ch == u'/' || ch == u'\0')
            return false;
    }
    return true;
}

// static
std::filesystem::path IpcChannel::runtimeDirectory()
{
    {
        std::lock_guard lock(runtimeDirectoryLock());
        if (!runtimeDirectoryOverride().empty())
            return runtimeDirectoryOverride();
    }

    if (geteuid() == 0)
        return kSystemRuntimeDirectory;

    const char* runtime_dir = getenv("XDG_RUNTIME_DIR");
    if (runtime_dir && runtime_dir[0] == '/')
        return std::filesystem::path(runtime_dir) / "ravlin";

    // Without a session folder the per-user folder under /tmp is still owner-checked on use.
    return std::filesystem::path("/tmp") / ("ravlin-" + std::to_string(geteuid()));
}

// static
void IpcChannel::setRuntimeDirectoryForTesting(const std::filesystem::path& directory)
{
    std::lock_guard lock(runtimeDirectoryLock());
    runtimeDirectoryOverride() = directory;
}

// static
void IpcChannel::setSystemRuntimeDirectoryForTesting(const std::filesystem::path& directory)
{
    std::lock_guard lock(runtimeDirectoryLock());
    systemRuntimeDirectoryOverride() = directory;
}

void IpcChannel::doWrite()
{
    const size_t unsent = unsent_bytes_;
    writeQueued();
    // Last: the listener may destroy the channel.
    if (unsent_bytes_ < unsent && !sending_ && listener_)
        listener_->onMessagesWritten();
}

void IpcChannel::writeQueued()
{
    for (;;)
    {
        OutgoingMessage& head = write_queue_.front();
        if (!write_offset_)
        {
            if (head.data.empty() || head.data.size() > kMaxMessageSize)
            {
                onErrorOccurred(FROM_HERE, systemError(EMSGSIZE));
                return;
            }
            write_size_ = htole32(static_cast<uint32_t>(head.data.size()));
        }

        const size_t total = sizeof(write_size_) + head.data.size();
        std::array<iovec, 2> parts;
        size_t count = 0;
        if (write_offset_ < sizeof(write_size_))
        {
            parts[count++] = { reinterpret_cast<uint8_t*>(&write_size_) + write_offset_,
                               sizeof(write_size_) - write_offset_ };
            parts[count++] = { head.data.data(), head.data.size() };
        }
        else
        {
            const size_t done = write_offset_ - sizeof(write_size_);
            parts[count++] = { head.data.data() + done, head.data.size() - done };
        }

        msghdr message = {};
        message.msg_iov = parts.data();
        message.msg_iovlen = count;

        // The descriptor rides with the first byte, so the reader meets it with this size field.
        alignas(cmsghdr) std::array<uint8_t, CMSG_SPACE(sizeof(int))> control = {};
        if (!write_offset_ && head.descriptor.isValid())
        {
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            const int fd = head.descriptor.get();
            std::memcpy(CMSG_DATA(header), &fd, sizeof(fd));
        }

        const ssize_t written =
            sendmsg(stream_.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0)
        {
            if (retryAfterSocketError(Stream::wait_write))
                continue;
            return;
        }

        write_offset_ += static_cast<size_t>(written);
        if (write_offset_ < total)
            continue;

        write_offset_ = 0;
        unsent_bytes_ -= head.counted;
        write_queue_.pop_front();

        if (write_queue_.empty() && !proxy_->reloadWriteQueue(&write_queue_))
            return;
    }
}

void IpcChannel::postError(const Location& location, const std::error_code& error_code)
{
    // Reported from the loop, never from inside send() or resume(): a listener that destroys
    // the channel on the news must not pull it from under its caller.
    // An explicit disconnect() meanwhile stays silent, as it does for cancelled operations.
    asio::post(stream_.get_executor(),
        [alive = std::weak_ptr<IpcChannel*>(alive_), location, error_code,
         was_connected = is_connected_]()
    {
        std::shared_ptr<IpcChannel*> self = alive.lock();
        if (!self || !*self || (was_connected && !(*self)->is_connected_))
            return;
        (*self)->onErrorOccurred(location, error_code);
    });
}

bool IpcChannel::retryAfterSocketError(Stream::wait_type direction)
{
    const int error = errno;
    if (error == EINTR)
        return true;
    if (error != EAGAIN && error != EWOULDBLOCK)
    {
        postError(FROM_HERE, systemError(error));
        return false;
    }

    if (direction == Stream::wait_read)
        read_waiting_ = true;
    stream_.async_wait(direction,
        [alive = std::weak_ptr<IpcChannel*>(alive_), direction](const std::error_code& error_code)
    {
        std::shared_ptr<IpcChannel*> self = alive.lock();
        if (!self || !*self)
            return;
        if (direction == Stream::wait_read)
            (*self)->read_waiting_ = false;
        if (error_code)
            (*self)->onErrorOccurred(FROM_HERE, error_code);
        else if (direction == Stream::wait_write)
            (*self)->doWrite();
        else
            (*self)->doRead();
    });
    return false;
}

void IpcChannel::doReadSize()
{
    reading_body_ = false;
    read_offset_ = 0;
    read_size_ = 0;
    next_size_ = 0;
    next_size_offset_ = 0;
    doRead();
}

bool IpcChannel::startBody()
{
    read_size_ = le32toh(read_size_);
    if (!read_size_ || read_size_ > kMaxMessageSize)
        return false;

    // A buffer that must grow is emptied first so that growing copies nothing. A message taken
    // from it (takeMessage) may go on to a network channel, which seals it in the room left.
    if (read_buffer_.capacity() < read_size_ + kSealRoom)
    {
        read_buffer_.clear();
        read_buffer_.reserve(read_size_ + kSealRoom);
    }
    read_buffer_.resize(read_size_);
    reading_body_ = true;
    read_offset_ = 0;
    return true;
}

void IpcChannel::doRead()
{
    // Paused: the next message stays in the socket (or half read) until resume().
    if (is_paused_)
        return;

    // A size field completed before a pause: its body is made only now, so that a paused
    // channel holds no buffer for a message it does not read.
    if (!reading_body_ && read_offset_ == sizeof(read_size_) && !startBody())
    {
        postError(FROM_HERE, systemError(EMSGSIZE));
        return;
    }

    // Messages that are here already are delivered together; then the loop gets a turn, so that
    // a busy peer cannot starve it.
    int messages = 0;
    size_t bytes = 0;

    for (;;)
    {
        std::array<iovec, 2> parts;
        size_t count = 0;
        size_t body_rest = 0;
        if (!reading_body_)
        {
            parts[count++] = { reinterpret_cast<uint8_t*>(&read_size_) + read_offset_,
                               sizeof(read_size_) - read_offset_ };
        }
        else
        {
            body_rest = read_buffer_.size() - read_offset_;
            parts[count++] = { read_buffer_.data() + read_offset_, body_rest };
            parts[count++] = { &next_size_, sizeof(next_size_) };
        }

        // Room for more descriptors than a message may carry, so that extra ones are seen
        // (and refused) rather than cut off.
        alignas(cmsghdr) std::array<uint8_t, CMSG_SPACE(sizeof(int) * 4)> control;
        msghdr message = {};
        message.msg_iov = parts.data();
        message.msg_iovlen = count;
        message.msg_control = control.data();
        message.msg_controllen = control.size();

        const ssize_t received =
            recvmsg(stream_.native_handle(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (received < 0)
        {
            if (retryAfterSocketError(Stream::wait_read))
                continue;
            return;
        }

        ScopedFd descriptor;
        if (!takeControlData(&message, &descriptor))
        {
            postError(FROM_HERE, systemError(EPROTO));
            return;
        }

        if (received == 0)
        {
            postError(FROM_HERE, asio::error::eof);
            return;
        }

        if (!reading_body_)
        {
            if (descriptor.isValid())
            {
                // One descriptor per message.
                if (read_descriptor_.isValid())
                {
                    postError(FROM_HERE, systemError(EPROTO));
                    return;
                }
                read_descriptor_ = std::move(descriptor);
            }

            read_offset_ += static_cast<size_t>(received);
            if (read_offset_ < sizeof(read_size_))
                continue;

            if (!startBody())
            {
                postError(FROM_HERE, systemError(EMSGSIZE));
                return;
            }
            continue;
        }

        const size_t body_part = std::min(static_cast<size_t>(received), body_rest);
        const size_t next_part = static_cast<size_t>(received) - body_part;
        read_offset_ += body_part;

        if (descriptor.isValid())
        {
            // Bytes of the next size field came too: the descriptor began that message.
            ScopedFd& slot = next_part ? next_descriptor_ : read_descriptor_;
            if (slot.isValid())
            {
                postError(FROM_HERE, systemError(EPROTO));
                return;
            }
            slot = std::move(descriptor);
        }

        if (read_offset_ < read_buffer_.size())
            continue;

        next_size_offset_ = next_part;
        bytes += read_buffer_.size();
        ++messages;

        std::shared_ptr<IpcChannel*> alive = alive_;
        delivering_ = true;
        onMessageReceived();

        // The listener may have disconnected or destroyed the channel; neither wants another
        // read.
        if (!*alive)
            return;
        delivering_ = false;
        if (!is_connected_)
            return;

        // The next message starts with the size field bytes already here.
        reading_body_ = false;
        read_size_ = next_size_;
        read_offset_ = next_size_offset_;
        read_descriptor_ = std::move(next_descriptor_);
        next_size_ = 0;
        next_size_offset_ = 0;
        // The listener paused the channel: the rest waits for resume().
        if (is_paused_)
            return;
        if (read_offset_ == sizeof(read_size_) && !startBody())
        {
            postError(FROM_HERE, systemError(EMSGSIZE));
            return;
        }

        if (messages < kMessagesPerTurn && bytes < kBytesPerTurn)
            continue;

        // A posted read rather than a wait for readability: the next bytes are most likely here
        // already.
        postRead();
        return;
    }
}

void IpcChannel::postRead()
{
    read_waiting_ = true;
    asio::post(stream_.get_executor(), [alive = std::weak_ptr<IpcChannel*>(alive_)]()
    {
        std::shared_ptr<IpcChannel*> self = alive.lock();
        if (!self || !*self)
            return;
        (*self)->read_waiting_ = false;
        if ((*self)->is_connected_)
            (*self)->doRead();
    });
}

bool IpcChannel::takeControlData(msghdr* message, ScopedFd* descriptor)
{
    bool valid = (message->msg_flags & MSG_CTRUNC) == 0;

    for (cmsghdr* header = CMSG_FIRSTHDR(message); header; header = CMSG_NXTHDR(message, header))
    {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;

        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i)
        {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(fd));
            ScopedFd received(fd);

            // One descriptor per message.
            if (descriptor->isValid())
                valid = false;
            else
                *descriptor = std::move(received);
        }
    }

    if (!valid)
        descriptor->reset();
    return valid;
}

void IpcChannel::onMessageReceived()
{
    // The listener may destroy the channel: then nothing of it is touched afterwards.
    std::shared_ptr<IpcChannel*> alive = alive_;
    if (listener_)
        listener_->onMessageReceived(read_buffer_);
    else
        LOG(WARNING) << "No listener";
    if (!*alive)
        return;

    // A buffer grown for a large message (a clipboard) is not kept for the small ones that
    // follow: one channel would otherwise hold megabytes for as long as it lives.
    if (read_buffer_.capacity() > kKeptReadBuffer)
    {
        ByteArray().swap(read_buffer_);
        releaseFreeMemorySoon();
    }
    read_size_ = 0;
    read_descriptor_.reset();
}

void IpcChannel::onErrorOccurred(const Location& location, const std::error_code& error_code)
{
    if (error_code == asio::error::operation_aborted)
        return;

    LOG(WARNING) << "Error in IPC channel '" << channel_name_ << "': " << error_code.message()
                 << " (code: " << error_code.value() << ", location: " << location.toString()
                 << ")";

    disconnect();

    if (!listener_)
    {
        LOG(WARNING) << "No listener";
        return;
    }

    std::shared_ptr<IpcChannel*> alive = alive_;
    listener_->onDisconnected();
    if (*alive)
        listener_ = nullptr;
}

void IpcChannel::readPeerIdentity()
{
    ucred credentials = {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(stream_.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
    {
        PLOG(WARNING) << "getsockopt(SO_PEERCRED) failed";
        return;
    }

    peer_process_id_ = static_cast<uint32_t>(credentials.pid);
    peer_user_id_ = static_cast<uint32_t>(credentials.uid);
    peer_session_id_ = sessionIdOf(peer_process_id_);
}

} // namespace base
