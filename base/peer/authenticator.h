#ifndef BASE_PEER_AUTHENTICATOR_H
#define BASE_PEER_AUTHENTICATOR_H

#include "base/location.h"
#include "base/memory/byte_array.h"
#include "base/net/network_channel.h"
#include "base/sys_info.h"
#include "base/version.h"
#include "base/waitable_timer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace google::protobuf {
class MessageLite;
} // namespace google::protobuf

namespace proto {
class Version;
} // namespace proto

namespace base {

class TaskRunner;

// The frame shared by both ends of the authentication handshake: takes over a connected,
// unencrypted channel, runs the subclass's message sequence on it within a time limit, installs
// the AEAD encryptor and decryptor once a session key is agreed, and reports one outcome.
// Lives on the channel's thread (an ASIO loop).
class Authenticator : public NetworkChannel::Listener
{
public:
    enum class ErrorCode
    {
        SUCCESS = 0,
        UNKNOWN_ERROR = 1,
        NETWORK_ERROR = 2,
        PROTOCOL_ERROR = 3,
        ACCESS_DENIED = 4,
        SESSION_DENIED = 5,
        VERSION_DENIED = 6,
        // The host closed the connection instead of checking the password: it is busy.
        HOST_BUSY = 7
    };

    enum class State
    {
        STOPPED = 0,
        PENDING = 1,
        FAILED = 2,
        SUCCESS = 3
    };

    // Called once when a started authentication finishes; may destroy the authenticator only
    // through deleteSoon (the channel is still inside its own callback at that point).
    using Callback = std::function<void(ErrorCode error_code)>;

    static constexpr std::chrono::milliseconds kTimeout{ 60000 };

    // The deadlines of the accepting end, where the peer is a stranger until it proves itself:
    // each message the peer owes must be complete within kStepTimeout of becoming due (see
    // setStepTimeout), and the whole handshake within kServerTimeout. A peer that stalls thus
    // costs a place for seconds, whatever step it stalls at.
    static constexpr std::chrono::milliseconds kStepTimeout{ 5000 };
    static constexpr std::chrono::milliseconds kServerTimeout{ 15000 };

    explicit Authenticator(std::shared_ptr<TaskRunner> task_runner);
    ~Authenticator() override;

    void start(std::unique_ptr<NetworkChannel> channel, Callback callback);

    State state() const { return state_; }
    std::unique_ptr<NetworkChannel> takeChannel();
    const Version& peerVersion() const { return peer_version_; }
    const std::string& peerOsName() const { return peer_os_name_; }
    const std::string& peerComputerName() const { return peer_computer_name_; }
    const std::string& userName() const { return user_name_; }
    uint32_t sessionType() const { return session_type_; }
    // The peer's address as it was when the authentication started.
    const std::u16string& peerAddress() const { return peer_address_; }
    // Whether the authentication ended because a deadline passed.
    bool timedOut() const { return timed_out_; }
    // When start() was called, and when the whole handshake's time limit ends it.
    std::chrono::steady_clock::time_point startTime() const { return start_time_; }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    // How long, up to |now|, this end has waited in all for messages the peer owed it, each from
    // the moment it became due until it came. Time this end spent on its own answers does not
    // count: a peer that answers each step at once has waited only for its round trips.
    std::chrono::steady_clock::duration peerWaited(std::chrono::steady_clock::time_point now) const;
    // Whether the handshake waits for this end rather than its peer: this end's answer is not
    // all written yet, or the peer's next message has come and waits unread in the connection
    // (on a busy thread its time there is not the peer's). Asks the kernel: a system call.
    bool waitsForThisEnd() const;
    // Whether the peer has closed its end of the connection or reset it, though this end may
    // not have read that yet. Asks the kernel: a system call.
    bool peerHasClosed() const;

    static const char* errorToString(ErrorCode error_code);

    // CPUID leaf 1 reports the AES instruction set (ECX bit 25).
    static bool hasAesInstructions(const SysInfo::Cpuid& cpuid);

    // Before start(). Each message the peer owes must be complete within |timeout| of becoming
    // due: the first from the start, every later one from the moment this end's last message
    // was written. Time this end spends on its own answer does not count. Zero for no such limit.
    void setStepTimeout(std::chrono::milliseconds timeout) { step_timeout_ = timeout; }
    // Before start(): the limit of the whole handshake (kTimeout by default).
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Seams for tests: the time limit and whether this end claims AES instructions.
    void setTimeoutForTesting(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    void setHardwareAesForTesting(bool enable) { hardware_aes_ = enable; }

protected:
    virtual bool onStarted() = 0;
    virtual void onReceived(const ByteArray& buffer) = 0;
    virtual void onWritten() = 0;
    // Right before the outcome goes to the callback.
    virtual void onFinished(ErrorCode /* error_code */) {}
    // Whether a message from the peer is due at this step. One that comes before its turn is
    // dropped, and the clock of the step that the peer owes next keeps running.
    virtual bool expectsMessage() const { return true; }
    // Whether the peer closing the connection at this step means that it is too busy to go on:
    // the handshake has no message to say so.
    virtual bool closeMeansBusy() const { return false; }

    void sendMessage(const google::protobuf::MessageLite& message);
    void finish(const Location& location, ErrorCode error_code);
    void setPeerVersion(const proto::Version& version);
    bool onSessionKeyChanged();
    // Wipes the old key before it is freed.
    void replaceSessionKey(ByteArray&& key);

    bool hardwareAes() const { return hardware_aes_; }
    const std::shared_ptr<TaskRunner>& taskRunner() const { return task_runner_; }

    // What this computer tells its peer in SessionChallenge and SessionResponse.
    static void setLocalVersion(proto::Version* version);
    static std::string localOsName();
    static std::string localComputerName();
    static uint32_t localCpuCores();

    uint32_t encryption_ = 0;
    uint32_t identify_ = 0;
    // Wiped when replaced and when the authenticator goes.
    ByteArray session_key_;
    ByteArray encrypt_iv_;
    ByteArray decrypt_iv_;
    uint32_t session_type_ = 0;
    std::string user_name_;

    Version peer_version_;
    std::string peer_os_name_;
    std::string peer_computer_name_;

private:
    // NetworkChannel::Listener implementation.
    void onConnected() final;
    void onDisconnected(NetworkChannel::ErrorCode error_code) final;
    void onMessageReceived(const ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final;

    // The peer owes a message from now on.
    void startStep();

    std::shared_ptr<TaskRunner> task_runner_;
    WaitableTimer timer_;
    WaitableTimer step_timer_;
    std::unique_ptr<NetworkChannel> channel_;
    Callback callback_;
    State state_ = State::STOPPED;
    std::u16string peer_address_;
    bool timed_out_ = false;
    std::chrono::steady_clock::time_point start_time_;
    std::chrono::steady_clock::time_point deadline_;
    // This end has sent a message that the peer has not answered yet.
    bool reply_due_ = false;
    // The peer owes a message, since |peer_due_since_|; |peer_waited_| sums the earlier ones.
    bool peer_due_ = false;
    std::chrono::steady_clock::time_point peer_due_since_;
    std::chrono::steady_clock::duration peer_waited_{ 0 };

    std::chrono::milliseconds timeout_ = kTimeout;
    std::chrono::milliseconds step_timeout_{ 0 };
    bool hardware_aes_;
};

} // namespace base

#endif // BASE_PEER_AUTHENTICATOR_H
