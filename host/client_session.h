#ifndef HOST_CLIENT_SESSION_H
#define HOST_CLIENT_SESSION_H

#include "base/net/network_channel.h"
#include "base/version.h"
#include "host/client_budget.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

namespace base {
class WaitableTimer;
} // namespace base

namespace google::protobuf {
class MessageLite;
} // namespace google::protobuf

namespace proto {
class TextChat;
} // namespace proto

namespace host {

// The host's side of one authenticated connection. Owns the channel; the user session owns the
// client session, starts it and is its delegate until it finishes. Service thread only.
class ClientSession
    : public base::NetworkChannel::Listener,
      private ClientBudget::Waiter,
      private ClientBudget::Holder
{
public:
    enum class State
    {
        CREATED = 0,
        STARTED = 1,
        FINISHED = 2
    };

    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        virtual void onClientSessionConfigured() = 0;
        virtual void onClientSessionFinished() = 0;
        virtual void onClientSessionVideoRecording(const std::string& computer_name,
                                                   const std::string& user_name,
                                                   bool started) = 0;
        virtual void onClientSessionTextChat(uint32_t id, const proto::TextChat& text_chat) = 0;
    };

    ~ClientSession() override;

    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // The session serving |session_type| (a proto::SessionType value); null for a null channel
    // or an unknown type, and the channel is then destroyed.
    static std::unique_ptr<ClientSession> create(uint32_t session_type,
                                                 std::unique_ptr<base::NetworkChannel> channel);

    void start(Delegate* delegate);
    void stop();

    void setSessionId(int32_t session_id) { session_id_ = session_id; }
    void setVersion(const base::Version& version) { version_ = version; }
    void setUserName(const std::string& user_name) { user_name_ = user_name; }
    void setComputerName(const std::string& computer_name) { computer_name_ = computer_name; }
    // The session types the account may open (its user-list entry); 0 until set.
    void setAllowedSessions(uint32_t allowed_sessions) { allowed_sessions_ = allowed_sessions; }

    uint32_t id() const { return id_; }
    uint32_t sessionType() const { return session_type_; }
    int32_t sessionId() const { return session_id_; }
    const base::Version& version() const { return version_; }
    const std::string& userName() const { return user_name_; }
    // The host ID the client asked the router for; 0 for a direct connection.
    uint64_t hostId() const { return channel_ ? channel_->hostId() : 0; }
    const std::string& computerName() const { return computer_name_; }
    uint32_t allowedSessions() const { return allowed_sessions_; }
    State state() const { return state_; }

    // Bytes of sent messages that wait to be written and hold back the client's next requests
    // once they exceed kUnwrittenBound; whether reading waits for them now.
    size_t unwrittenBytes() const { return channel_ ? channel_->unwrittenBytes() : 0; }
    bool isReadHeld() const { return channel_ && channel_->isReadHeld(); }

    // Every session type reads no further request of a client while more than this of its
    // answers wait to be written, so a client that never reads cannot grow the service.
    static constexpr size_t kUnwrittenBound = 512 * 1024;

    // What a client's end must have acknowledged to be known to read: half as much again as one
    // that reads nothing takes into a receive buffer of the system's default size (128 KiB).
    static constexpr uint64_t kReadingLinkBytes = 192 * 1024;

    // A client that holds budget bytes is looked at every kHeldBudgetCheck; after
    // kStalledHolderChecks looks in a row at a link that wrote nothing, while a client of another
    // account waits for room in the budget, it is dropped (see ClientBudget). One look does when
    // the session has already found its client's end taking nothing (isLinkFoundStalled()), or
    // when that end has never shown that it reads (hasShownReading()) and still has bytes to
    // take, written or not; none while its end has taken nothing since it was found
    // (onLinkFoundStalled()).
    static constexpr std::chrono::milliseconds kHeldBudgetCheck{ 1000 };
    static constexpr int kStalledHolderChecks = 5;

    static const char* stateToString(State state);

    // Test seam: the time between the looks at a holder's link and the looks that drop it; 0
    // restores kHeldBudgetCheck and kStalledHolderChecks.
    static void setHeldBudgetCheckForTesting(std::chrono::milliseconds interval, int checks = 0);

protected:
    ClientSession(uint32_t session_type, std::unique_ptr<base::NetworkChannel> channel);

    virtual void onStarted() = 0;

    static base::ByteArray serialize(const google::protobuf::MessageLite& message);
    void sendMessage(const google::protobuf::MessageLite& message);
    // A message already serialized; counts against kUnwrittenBound like sendMessage.
    void sendBuffer(base::ByteArray&& buffer);
    // A message whose backlog the session bounds itself (the desktop's frames): it does not
    // count against kUnwrittenBound.
    void sendPaced(base::ByteArray&& buffer);
    // Gives up the paced messages of which nothing is written yet; see
    // base::NetworkChannel::cancelPaced. They are still reported written in their turn.
    size_t cancelPaced();
    // A message of |size| bytes that |source| gives as the channel takes them (a file worker's
    // large reply, which waits in the worker meanwhile); see base::NetworkChannel::sendStream.
    void sendStream(size_t size, base::NetworkChannel::StreamSource* source);
    void streamBytes(const base::ByteArray& bytes);
    bool isStreamWanted() const { return channel_ && channel_->isStreamWanted(); }
    void cancelStream();
    // User messages handed to the channel so far; the channel reports them written in this order.
    uint64_t messagesSent() const { return messages_sent_; }
    uint64_t messagesWritten() const { return messages_written_; }
    // Bytes of the connection the client's end has acknowledged: they stop growing while it reads
    // nothing and its receive buffer is full. Bytes written to it that are not acknowledged yet.
    uint64_t bytesAcknowledged() const;
    size_t unacknowledgedBytes() const;
    // The client's end has acknowledged more than kReadingLinkBytes.
    bool hasShownReading() const { return bytesAcknowledged() > kReadingLinkBytes; }
    // The client's end has read since it had acknowledged |acknowledged| bytes: what it
    // acknowledged since, with the room it advertises now, is more than kReadingLinkBytes. An end
    // that reads nothing holds all it acknowledged and advertises no more room than its buffer
    // has left, so the two stay within that buffer; one that reads shows it at the next
    // acknowledgement, with the room its reading made.
    bool hasReadSince(uint64_t acknowledged) const;

    // A message that would take the client beyond its own bound (a large one) first takes its
    // bytes from the service's ClientBudget, under the client's account: true when they are the
    // session's now, otherwise onBudgetTaken() follows once they are. Asking again while waiting
    // changes the bytes waited for and keeps the place in line.
    bool takeBudget(size_t bytes);
    bool isWaitingForBudget() const { return budget_asked_ != 0; }
    // Sends |buffer| with the bytes taken for it (if any); they go back once it is written.
    void sendTaken(base::ByteArray&& buffer);
    // The same for bytes other sessions send too: the channel seals its copy only when writing.
    void sendTaken(std::shared_ptr<const base::ByteArray> buffer);
    // Stops waiting, and gives back what was taken and not sent.
    void dropBudget();
    virtual void onBudgetTaken() {}
    // True while a watch of the session's own has found that its client's end acknowledges
    // nothing (a desktop link whose frames stopped moving), until the link moves again.
    virtual bool isLinkFoundStalled() const { return false; }
    // The watch has just found it: from now until its client's end takes a byte, the session is
    // dropped the moment a client of another account waits for budget bytes it holds.
    void onLinkFoundStalled();
    std::shared_ptr<base::NetworkChannelProxy> channelProxy() const;
    // While held, the client's messages are not read: they wait in its connection.
    void setReadingHeld(bool held);
    Delegate* delegate() const { return delegate_; }

    // base::NetworkChannel::Listener implementation.
    void onConnected() override {}
    void onDisconnected(base::NetworkChannel::ErrorCode error_code) override;
    void onMessageWritten(size_t pending) final;
    // A message of the session's was written; |pending| as in onMessageWritten.
    virtual void onWritten(size_t /* pending */) {}

private:
    // ClientBudget::Waiter implementation.
    void onBudgetGranted() final;

    // ClientBudget::Holder implementation.
    void onBudgetWanted() final;

    // Drops the session if it holds budget bytes another account waits for and its client's end
    // took nothing since it was found stalled.
    void checkStalledHolder();
    // Gives back what it holds, so that the waiter goes on, and ends the session.
    void dropForWaiter();

    // Gives back the bytes of sent messages the channel has not written.
    void giveBackSent();
    // The bytes taken for the message just sent go back once it is written.
    void keepTakenUntilWritten();
    void watchHeldBudget();
    void onHeldBudgetCheck();

    Delegate* delegate_ = nullptr;
    int32_t session_id_ = -1;
    State state_ = State::CREATED;
    const uint32_t id_;
    const uint32_t session_type_;
    base::Version version_;
    std::string user_name_;
    std::string computer_name_;
    uint32_t allowed_sessions_ = 0;
    uint64_t messages_sent_ = 0;
    uint64_t messages_written_ = 0;
    // Bytes taken from the budget and not sent yet; bytes waited for.
    size_t budget_taken_ = 0;
    size_t budget_asked_ = 0;
    // Messages sent with budget bytes, by messagesSent() number, and their bytes.
    std::deque<std::pair<uint64_t, size_t>> budget_sent_;
    // Looks at the link while it holds budget_sent_: the bytes it had written at the last look
    // and the looks since it last wrote any.
    std::unique_ptr<base::WaitableTimer> held_budget_timer_;
    uint64_t held_budget_written_ = 0;
    int stalled_checks_ = 0;
    // What the client's end had acknowledged when its link was last found stalled.
    uint64_t stalled_acknowledged_ = 0;
    // Runs checkStalledHolder() from the loop.
    std::unique_ptr<base::WaitableTimer> stalled_holder_timer_;
    std::unique_ptr<base::NetworkChannel> channel_;
};

} // namespace host

#endif // HOST_CLIENT_SESSION_H
