/*
 * Carries one authentication attempt over a connected channel from start() to a single callback.
 * start() takes the channel, arms the overall timer and lets the subclass begin in onStarted().
 * Channel events then arrive as listener calls, which settle whose turn it is before they hand
 * over to onReceived() and onWritten(). Timeouts, network errors and the subclass's verdict end in
 * finish(), which pauses the channel, detaches from it and leaves it for takeChannel(). The
 * subclass has to set the cipher, key and both IVs before it calls onSessionKeyChanged().
 */
#include "base/peer/authenticator.h"

#include "base/crypto/message_decryptor_openssl.h"
#include "base/crypto/message_encryptor_openssl.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "proto/common.pb.h"
#include "proto/handshake.pb.h"
#include "proto/serialization.h"

#include <openssl/crypto.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <thread>

namespace base {

namespace {

constexpr uint32_t kAesBit = 1u << 25;

// The value of KEY in an os-release file, without its quotes.
std::string osReleaseValue(const char* path, std::string_view key)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
    {
        // The key must be followed directly by '=', so that a longer name with the same beginning
        // does not match. The size check comes first to keep that index in range.
        if (!startsWith(line, key) || line.size() <= key.size() || line[key.size()] != '=')
            continue;

        std::string_view value = std::string_view(line).substr(key.size() + 1);
        // With the size check, a value that is one lone quote does not count as both the opening
        // and the closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
        {
            value = value.substr(1, value.size() - 2);
        }
        return std::string(value);
    }
    return std::string();
}

} // namespace

Authenticator::Authenticator(std::shared_ptr<TaskRunner> task_runner)
    : task_runner_(std::move(task_runner)),
      timer_(WaitableTimer::SINGLE_SHOT, task_runner_),
      step_timer_(WaitableTimer::SINGLE_SHOT, task_runner_),
      hardware_aes_(hasAesInstructions(&SysInfo::cpuid))
{
    DCHECK(task_runner_);
    LOG(INFO) << "Ctor";
}

Authenticator::~Authenticator()
{
    LOG(INFO) << "Dtor";
    // Unlike a plain memset before a free, OPENSSL_cleanse() is not optimized away.
    OPENSSL_cleanse(session_key_.data(), session_key_.size());
}

void Authenticator::replaceSessionKey(ByteArray&& key)
{
    OPENSSL_cleanse(session_key_.data(), session_key_.size());
    session_key_ = std::move(key);
}

void Authenticator::start(std::unique_ptr<NetworkChannel> channel, Callback callback)
{
    DCHECK(task_runner_->belongsToCurrentThread());

    // Nothing sets the state back to STOPPED, so an object serves one attempt. A refused call
    // destroys the channel passed in and does not run its callback.
    if (state_ != State::STOPPED)
    {
        LOG(ERROR) << "Trying to start an already running authenticator";
        return;
    }

    channel_ = std::move(channel);
    callback_ = std::move(callback);
    DCHECK(channel_);
    DCHECK(callback_);

    state_ = State::PENDING;
    peer_address_ = channel_->peerAddress();

    LOG(INFO) << "Authentication started for: " << peer_address_;

    // Taken here so that the log of a timeout names start() and not the lambda.
    const Location start_location = FROM_HERE;
    start_time_ = std::chrono::steady_clock::now();
    deadline_ = start_time_ + timeout_;
    timer_.start(timeout_, [this, start_location]()
    {
        timed_out_ = true;
        finish(start_location, ErrorCode::UNKNOWN_ERROR);
    });

    startStep();
    channel_->setListener(this);

    // On false the channel is not touched: onStarted() may have called finish(), whose callback
    // may already have taken it.
    if (onStarted())
        channel_->resume();
}

std::chrono::steady_clock::duration Authenticator::peerWaited(
    std::chrono::steady_clock::time_point now) const
{
    if (!peer_due_)
        return peer_waited_;
    // With 80 ms from earlier steps and a message due for 20 ms, the result is 100 ms.
    return peer_waited_ + (now - peer_due_since_);
}

bool Authenticator::waitsForThisEnd() const
{
    if (!peer_due_)
        return true;
    // FIONREAD gives the number of bytes received but not read. Without a channel, or if the call
    // fails, the answer is that the peer is awaited.
    int unread = 0;
    return channel_ && ioctl(channel_->nativeHandle(), FIONREAD, &unread) == 0 && unread > 0;
}

bool Authenticator::peerHasClosed() const
{
    if (!channel_)
        return true;
    // A zero timeout makes this a look without waiting. POLLRDHUP shows the peer's close even
    // while unread data lies before it.
    pollfd poll_fd = { channel_->nativeHandle(), POLLRDHUP, 0 };
    return poll(&poll_fd, 1, 0) == 1 && (poll_fd.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

std::unique_ptr<NetworkChannel> Authenticator::takeChannel()
{
    return std::move(channel_);
}

// static
const char* Authenticator::errorToString(ErrorCode error_code)
{
    switch (error_code)
    {
        case ErrorCode::SUCCESS:
            return "SUCCESS";
        case ErrorCode::NETWORK_ERROR:
            return "NETWORK_ERROR";
        case ErrorCode::PROTOCOL_ERROR:
            return "PROTOCOL_ERROR";
        case ErrorCode::ACCESS_DENIED:
            return "ACCESS_DENIED";
        case ErrorCode::SESSION_DENIED:
            return "SESSION_DENIED";
        case ErrorCode::VERSION_DENIED:
            return "VERSION_DENIED";
        case ErrorCode::HOST_BUSY:
            return "HOST_BUSY";
        default:
            return "UNKNOWN";
    }
}

// static
bool Authenticator::hasAesInstructions(const SysInfo::Cpuid& cpuid)
{
    // Leaf 0 returns the highest leaf in eax, so leaf 1 is asked only where it exists.
    if (cpuid(0).eax < 1)
        return false;
    return (cpuid(1).ecx & kAesBit) != 0;
}

void Authenticator::sendMessage(const google::protobuf::MessageLite& message)
{
    DCHECK(channel_);
    // Set before the send, so that onMessageWritten() finds it when the write is done.
    reply_due_ = true;
    // An all-default message serializes to nothing; the channel refuses it and fails.
    channel_->send(serialize(message));
}

void Authenticator::finish(const Location& location, ErrorCode error_code)
{
    if (!channel_)
        return;

    // Whatever arrives from now on waits in the channel for the next owner.
    channel_->pause();
    channel_->setListener(nullptr);

    timer_.stop();
    step_timer_.stop();

    // Set before onFinished() and the callback, which both can read the final state.
    state_ = (error_code == ErrorCode::SUCCESS) ? State::SUCCESS : State::FAILED;

    LOG(INFO) << "Authenticator finished with code: " << errorToString(error_code)
              << " (" << location.toString() << ")";

    onFinished(error_code);

    // The callback may dispose of this object; nothing below may touch it.
    Callback callback = std::move(callback_);
    callback(error_code);
}

void Authenticator::setPeerVersion(const proto::Version& version)
{
    peer_version_ = Version(version.major(), version.minor(), version.patch(), version.revision());
}

bool Authenticator::onSessionKeyChanged()
{
    LOG(INFO) << "Session key changed";

    std::unique_ptr<MessageEncryptor> encryptor;
    std::unique_ptr<MessageDecryptor> decryptor;

    // Any other value selects ChaCha20-Poly1305. Both directions use the same key with an IV each;
    // this end's encrypt IV must be the peer's decrypt IV, or its messages do not open there.
    if (encryption_ == proto::ENCRYPTION_AES256_GCM)
    {
        encryptor = MessageEncryptorOpenssl::createForAes256Gcm(session_key_, encrypt_iv_);
        decryptor = MessageDecryptorOpenssl::createForAes256Gcm(session_key_, decrypt_iv_);
    }
    else
    {
        encryptor = MessageEncryptorOpenssl::createForChaCha20Poly1305(session_key_, encrypt_iv_);
        decryptor = MessageDecryptorOpenssl::createForChaCha20Poly1305(session_key_, decrypt_iv_);
    }

    // Both objects are checked before either is installed, so a failure leaves the channel as it
    // was.
    if (!encryptor)
    {
        LOG(ERROR) << "Invalid encryptor";
        return false;
    }

    if (!decryptor)
    {
        LOG(ERROR) << "Invalid decryptor";
        return false;
    }

    channel_->setEncryptor(std::move(encryptor));
    channel_->setDecryptor(std::move(decryptor));
    return true;
}

// static
void Authenticator::setLocalVersion(proto::Version* version)
{
    version->set_major(2);
    version->set_minor(10);
    version->set_patch(0);
    version->set_revision(0);
}

// static
std::string Authenticator::localOsName()
{
    // Tries the two os-release files in turn, then the kernel's name and release from uname(). The
    // result is empty if all three fail.
    std::string name = osReleaseValue("/etc/os-release", "PRETTY_NAME");
    if (name.empty())
        name = osReleaseValue("/usr/lib/os-release", "PRETTY_NAME");

    if (name.empty())
    {
        utsname info;
        if (uname(&info) == 0)
            name = strCat({ info.sysname, " ", info.release });
    }

    return toValidUtf8(name);
}

// static
std::string Authenticator::localComputerName()
{
    // The zeroed buffer is one byte longer than what gethostname() may fill, so the name ends in a
    // zero even if it was cut.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof(buffer) - 1) != 0)
    {
        PLOG(ERROR) << "gethostname failed";
        return std::string();
    }
    return toValidUtf8(buffer);
}

// static
uint32_t Authenticator::localCpuCores()
{
    // sysconf() returns -1 on failure; the fallback may itself return 0 when the count is unknown.
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count > 0)
        return static_cast<uint32_t>(count);
    return std::thread::hardware_concurrency();
}

void Authenticator::onConnected()
{
    // The channel is connected before it is handed over.
}

void Authenticator::onDisconnected(NetworkChannel::ErrorCode error_code)
{
    LOG(INFO) << "Network error: " << NetworkChannel::errorToString(error_code);

    // A message that failed to open means the two ends hold different keys.
    if (error_code == NetworkChannel::ErrorCode::ACCESS_DENIED)
        finish(FROM_HERE, ErrorCode::ACCESS_DENIED);
    else if (error_code == NetworkChannel::ErrorCode::REMOTE_HOST_CLOSED && closeMeansBusy())
        finish(FROM_HERE, ErrorCode::HOST_BUSY);
    else
        finish(FROM_HERE, ErrorCode::NETWORK_ERROR);
}

void Authenticator::onMessageReceived(const ByteArray& buffer)
{
    if (state_ != State::PENDING || !expectsMessage())
        return;

    // This end owes the next step now.
    reply_due_ = false;
    step_timer_.stop();
    if (peer_due_)
    {
        peer_due_ = false;
        peer_waited_ += std::chrono::steady_clock::now() - peer_due_since_;
    }
    // Comes after the bookkeeping, since the subclass may send its reply from here, which sets
    // reply_due_ again, or finish the attempt.
    onReceived(buffer);
}

void Authenticator::onMessageWritten(size_t pending)
{
    if (state_ != State::PENDING)
        return;

    // All this end had to say is out: the peer owes the next message, unless it came already.
    // Restarted for every write, so a step of this end that writes twice gives the peer its
    // time from the last.
    if (!pending && reply_due_)
        startStep();
    onWritten();
}

void Authenticator::startStep()
{
    // A message written while the peer already owes one leaves its wait running from before.
    if (!peer_due_)
    {
        peer_due_ = true;
        peer_due_since_ = std::chrono::steady_clock::now();
    }

    // Without a step limit only the overall timer applies, but peerWaited() still counts from the
    // moment noted above.
    if (step_timeout_.count() <= 0)
        return;

    // A missed step ends as NETWORK_ERROR, the overall limit in start() as UNKNOWN_ERROR;
    // timedOut() is true after both.
    step_timer_.start(step_timeout_, [this]()
    {
        LOG(INFO) << "The peer's message did not come within " << step_timeout_.count() << " ms";
        timed_out_ = true;
        finish(FROM_HERE, ErrorCode::NETWORK_ERROR);
    });
}

} // namespace base
