/*
 * Runs one client's connection from start to finish and keeps its large messages within the
 * service-wide ClientBudget. A subclass takes bytes with takeBudget(), at once or later through
 * onBudgetGranted(), and sends the message with sendTaken(); the bytes stay held until
 * onMessageWritten() has counted that message. Meanwhile a repeating timer and the budget's
 * onBudgetWanted() look for a link that takes nothing while another account waits, and end such a
 * session. Messages are matched to bytes by number alone, so sends and writes must be counted
 * alike.
 */
#include "host/client_session.h"

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/net/tcp_keep_alive.h"
#include "base/net/tcp_send_queue.h"
#include "base/waitable_timer.h"
#include "host/client_session_desktop.h"
#include "host/client_session_file_transfer.h"
#include "host/client_session_system_info.h"
#include "host/client_session_text_chat.h"
#include "proto/common.pb.h"

#include <google/protobuf/message_lite.h>

#include <atomic>

namespace host {

namespace {

// The service thread alone makes sessions, so a plain counter suffices.
uint32_t last_session_id = 0;

// The first pair is for the channel's own keep-alive, the second for that of the TCP socket;
// start() uses one pair or the other.
constexpr std::chrono::seconds kKeepAliveInterval{ 45 };
constexpr std::chrono::seconds kKeepAliveTimeout{ 15 };
constexpr std::chrono::milliseconds kTcpKeepAliveTime{ 45000 };
constexpr std::chrono::milliseconds kTcpKeepAliveInterval{ 5000 };

std::atomic<int64_t> g_held_budget_check_ms{ ClientSession::kHeldBudgetCheck.count() };
std::atomic<int> g_stalled_holder_checks{ ClientSession::kStalledHolderChecks };

} // namespace

ClientSession::ClientSession(uint32_t session_type, std::unique_ptr<base::NetworkChannel> channel)
    : id_(++last_session_id),
      session_type_(session_type),
      channel_(std::move(channel))
{
    LOG(INFO) << "Ctor: " << id_;
}

// The budget keeps plain pointers to this session, as waiter and as holder. Both must be gone
// before the object is, which the two calls below see to.
ClientSession::~ClientSession()
{
    LOG(INFO) << "Dtor: " << id_;
    if (channel_)
        channel_->setListener(nullptr);

    // What the channel still holds goes with it.
    dropBudget();
    giveBackSent();
}

// static
std::unique_ptr<ClientSession> ClientSession::create(uint32_t session_type,
                                                     std::unique_ptr<base::NetworkChannel> channel)
{
    if (!channel)
    {
        LOG(ERROR) << "Invalid network channel";
        return nullptr;
    }

    switch (session_type)
    {
        // Two session types share this class, so it is told which one it serves.
        case proto::SESSION_TYPE_DESKTOP_MANAGE:
        case proto::SESSION_TYPE_DESKTOP_VIEW:
            return std::unique_ptr<ClientSession>(
                new ClientSessionDesktop(session_type, std::move(channel)));

        case proto::SESSION_TYPE_FILE_TRANSFER:
            return std::unique_ptr<ClientSession>(
                new ClientSessionFileTransfer(std::move(channel)));

        case proto::SESSION_TYPE_SYSTEM_INFO:
            return std::unique_ptr<ClientSession>(
                new ClientSessionSystemInfo(std::move(channel)));

        case proto::SESSION_TYPE_TEXT_CHAT:
            return std::unique_ptr<ClientSession>(
                new ClientSessionTextChat(std::move(channel)));

        // The channel was not moved on this path, so it is destroyed on return.
        default:
            LOG(ERROR) << "Unknown session type: " << session_type;
            return nullptr;
    }
}

void ClientSession::start(Delegate* delegate)
{
    LOG(INFO) << "Starting client session";

    // Delegate and state are set before resume(), since a message that arrives within it may
    // already finish the session.
    delegate_ = delegate;
    state_ = State::STARTED;
    channel_->setListener(this);
    channel_->setUnwrittenBound(kUnwrittenBound);

    // The choice is made once, here, so the client's version has to be known before start().
    if (version_.compare(base::Version(2, 0, 0, 0)) >= 0)
    {
        LOG(INFO) << "Enable own keep alive";
        channel_->setOwnKeepAlive(kKeepAliveInterval, kKeepAliveTimeout);
    }
    else
    {
        LOG(INFO) << "Enable tcp keep alive";
        // A failure is logged by the call; the session goes on without it.
        base::setTcpKeepAlive(channel_->nativeHandle(), true, kTcpKeepAliveTime,
                              kTcpKeepAliveInterval);
    }

    // A message held by the paused channel arrives here, before onStarted.
    channel_->resume();
    onStarted();
}

void ClientSession::stop()
{
    LOG(INFO) << "Stop client session";
    state_ = State::FINISHED;
    if (delegate_)
        delegate_->onClientSessionFinished();
}

// static
const char* ClientSession::stateToString(State state)
{
    switch (state)
    {
        case State::CREATED:
            return "CREATED";
        case State::STARTED:
            return "STARTED";
        case State::FINISHED:
            return "FINISHED";
        default:
            return "UNKNOWN";
    }
}

// static
void ClientSession::setHeldBudgetCheckForTesting(std::chrono::milliseconds interval, int checks)
{
    // A zero restores the default of that value alone. A timer already running keeps its interval,
    // which is read when it starts, while the number of checks is read at each look.
    g_held_budget_check_ms = interval.count() ? interval.count() : kHeldBudgetCheck.count();
    g_stalled_holder_checks = checks ? checks : kStalledHolderChecks;
}

// static
base::ByteArray ClientSession::serialize(const google::protobuf::MessageLite& message)
{
    // ByteSizeLong() also stores the sizes that SerializeWithCachedSizesToArray() relies on, so
    // the message must not change between the two calls.
    base::ByteArray buffer = base::messageBuffer(message.ByteSizeLong());
    if (!buffer.empty())
        message.SerializeWithCachedSizesToArray(buffer.data());
    return buffer;
}

void ClientSession::sendMessage(const google::protobuf::MessageLite& message)
{
    sendBuffer(serialize(message));
}

void ClientSession::sendBuffer(base::ByteArray&& buffer)
{
    // The count is the message's number, which onMessageWritten() later reaches. Each way of
    // sending has to raise it once per message, or budget bytes would go back too early or too
    // late.
    ++messages_sent_;
    channel_->send(std::move(buffer));
}

void ClientSession::sendPaced(base::ByteArray&& buffer)
{
    ++messages_sent_;
    channel_->sendPaced(std::move(buffer));
}

size_t ClientSession::cancelPaced()
{
    return channel_ ? channel_->cancelPaced() : 0;
}

void ClientSession::sendStream(size_t size, base::NetworkChannel::StreamSource* source)
{
    ++messages_sent_;
    channel_->sendStream(size, source);
}

void ClientSession::streamBytes(const base::ByteArray& bytes)
{
    channel_->streamBytes(bytes.data(), bytes.size());
}

void ClientSession::cancelStream()
{
    if (channel_)
        channel_->cancelStream();
}

bool ClientSession::takeBudget(size_t bytes)
{
    // Enough is left from an earlier take or grant; any surplus stays taken and goes with the next
    // message sent.
    if (budget_taken_ >= bytes)
        return true;

    // The request is for the whole amount, not the difference: with 4 MiB taken and 10 needed, the
    // 4 go back and 10 are asked for. Giving back may let other waiters in first. The account name
    // must stay the same while bytes are held, as they are given back under it.
    ClientBudget& budget = ClientBudget::service();
    budget.give(user_name_, std::exchange(budget_taken_, 0));
    // A link found taking nothing would hold the bytes unwritten: it asks after everyone else. One
    // that has shown it reads gives them back soonest: it asks first.
    ClientBudget::Line line = ClientBudget::Line::IN_TURN;
    if (isLinkFoundStalled())
        line = ClientBudget::Line::BEHIND;
    else if (hasShownReading())
        line = ClientBudget::Line::READ;
    // Afterwards |bytes| stand either in budget_taken_ or in budget_asked_, and the other is zero.
    // On false the caller waits for onBudgetTaken().
    if (budget.take(this, user_name_, bytes, line))
    {
        budget_taken_ = bytes;
        budget_asked_ = 0;
        return true;
    }
    budget_asked_ = bytes;
    return false;
}

void ClientSession::sendTaken(base::ByteArray&& buffer)
{
    sendBuffer(std::move(buffer));
    keepTakenUntilWritten();
}

void ClientSession::sendTaken(std::shared_ptr<const base::ByteArray> buffer)
{
    // Counted here because this overload does not pass through sendBuffer().
    ++messages_sent_;
    channel_->send(std::move(buffer));
    keepTakenUntilWritten();
}

// Has to follow the send, as it files the bytes under the number of the message just counted. If
// that was the third message with 5 MiB taken, the entry is {3, 5 MiB}. Adding the holder again
// while it is listed changes nothing.
void ClientSession::keepTakenUntilWritten()
{
    if (budget_taken_)
    {
        budget_sent_.emplace_back(messages_sent_, std::exchange(budget_taken_, 0));
        ClientBudget::service().addHolder(this, user_name_);
        watchHeldBudget();
    }
}

uint64_t ClientSession::bytesAcknowledged() const
{
    return channel_ ? base::tcpBytesAcknowledged(channel_->nativeHandle()) : 0;
}

size_t ClientSession::unacknowledgedBytes() const
{
    return channel_ ? base::tcpUnacknowledgedBytes(channel_->nativeHandle()) : 0;
}

// A client's system acknowledges what fills its receive buffer even if the client reads nothing,
// so the growth alone proves little. Growth plus the window still open is compared: 3 MiB at the
// mark, 5 MiB now and a window of 1 MiB count as 3 MiB. |acknowledged| must be an earlier value of
// this same connection, or the unsigned difference wraps.
bool ClientSession::hasReadSince(uint64_t acknowledged) const
{
    if (!channel_)
        return false;
    // The window is looked at last: a newer one only comes with more acknowledged.
    const uint64_t now = bytesAcknowledged();
    return now - acknowledged + base::tcpPeerWindow(channel_->nativeHandle()) > kReadingLinkBytes;
}

// Ends the waiting and returns bytes not yet tied to a message. Those of messages already handed
// to the channel are left to giveBackSent().
void ClientSession::dropBudget()
{
    ClientBudget& budget = ClientBudget::service();
    if (std::exchange(budget_asked_, 0))
        budget.cancel(this);
    budget.give(user_name_, std::exchange(budget_taken_, 0));
}

void ClientSession::giveBackSent()
{
    ClientBudget& budget = ClientBudget::service();
    // Removed first: give() may grant a waiter that asks again at once, and that would call
    // onBudgetWanted() on this session.
    budget.removeHolder(this);
    for (; !budget_sent_.empty(); budget_sent_.pop_front())
        budget.give(user_name_, budget_sent_.front().second);
}

void ClientSession::watchHeldBudget()
{
    if (!held_budget_timer_)
    {
        held_budget_timer_ = std::make_unique<base::WaitableTimer>(
            base::WaitableTimer::REPEATED, base::MessageLoop::current()->taskRunner());
    }
    else if (held_budget_timer_->isActive())
    {
        // A further large message must not restart the watch, or a stalled link could put off its
        // end by being sent more.
        return;
    }

    held_budget_written_ = channel_->totalTx();
    stalled_checks_ = 0;
    held_budget_timer_->start(std::chrono::milliseconds(g_held_budget_check_ms.load()),
                              [this]() { onHeldBudgetCheck(); });
}

void ClientSession::onHeldBudgetCheck()
{
    if (budget_sent_.empty() || state_ == State::FINISHED)
    {
        held_budget_timer_->stop();
        return;
    }

    // Looks are counted rather than timed, so that a service busy elsewhere for a while does not
    // take a moving link for a stalled one. A client that has never shown it reads and whose end
    // still has bytes to take after a whole look gets no more: what its link wrote meanwhile
    // only filled the socket's buffer.
    const bool unread = !hasShownReading() && unacknowledgedBytes();
    const uint64_t written = channel_->totalTx();
    // The exchange stands left of &&, so each look compares with the one before it, even when
    // |unread| decides the outcome.
    if (written != std::exchange(held_budget_written_, written) && !unread)
    {
        stalled_checks_ = 0;
        return;
    }
    // A link the session already found taking nothing has had its looks.
    const int checks = isLinkFoundStalled() || unread ? 1 : g_stalled_holder_checks.load();
    // With a limit of 3, two looks without progress pass and the third may drop the client. The
    // count goes on while nobody else waits, so a waiter that comes later is served at the next
    // look.
    if (++stalled_checks_ < checks || !ClientBudget::service().isWantedBeyond(user_name_))
    {
        return;
    }

    LOG(WARNING) << "The client's link wrote nothing for " << stalled_checks_
                 << " checks while holding " << budget_sent_.size()
                 << " large messages another account waits for: the client is dropped";
    dropForWaiter();
}

void ClientSession::onLinkFoundStalled()
{
    // The mark lets checkStalledHolder() tell whether anything was taken since. The check is asked
    // for here too, because a waiter may have come before the stall was found.
    stalled_acknowledged_ = bytesAcknowledged();
    onBudgetWanted();
}

void ClientSession::onBudgetWanted()
{
    if (budget_sent_.empty())
        return;
    // The budget calls this while it walks its map of holders, and dropping the client would
    // remove an entry from that map. The zero timer moves the check to a later turn of the message
    // loop.
    if (!stalled_holder_timer_)
    {
        stalled_holder_timer_ = std::make_unique<base::WaitableTimer>(
            base::WaitableTimer::SINGLE_SHOT, base::MessageLoop::current()->taskRunner());
    }
    stalled_holder_timer_->start(std::chrono::milliseconds(0), [this]() { checkStalledHolder(); });
}

// Everything is looked at afresh, as the messages may have been written or the waiter served since
// the timer was started. A link not found stalled is left to onHeldBudgetCheck().
void ClientSession::checkStalledHolder()
{
    // Its stall watch saw nothing taken for seconds, and nothing was taken since: the looks that
    // spare a link slowed for a moment have nothing to add.
    if (budget_sent_.empty() || state_ == State::FINISHED || !isLinkFoundStalled() ||
        bytesAcknowledged() != stalled_acknowledged_ ||
        !ClientBudget::service().isWantedBeyond(user_name_))
    {
        return;
    }

    LOG(WARNING) << "The client's link takes nothing while holding " << budget_sent_.size()
                 << " large messages another account waits for: the client is dropped";
    dropForWaiter();
}

void ClientSession::dropForWaiter()
{
    // The session's own request is cancelled before its sent bytes go back, so that they reach
    // other waiters and not this session. Both calls leave nothing behind, so the destructor, or a
    // late onMessageWritten(), gives nothing back twice.
    if (held_budget_timer_)
        held_budget_timer_->stop();
    // Given back now, though the channel goes only with the session, so that the waiter goes on.
    dropBudget();
    giveBackSent();
    stop();
}

void ClientSession::onBudgetGranted()
{
    // The budget has already booked the bytes to the account; only the note moves from asked to
    // taken. This runs inside the give() or cancel() that made room, often another session's.
    budget_taken_ = std::exchange(budget_asked_, 0);
    onBudgetTaken();
}

void ClientSession::onMessageWritten(size_t pending)
{
    ++messages_written_;
    // With entries numbered 3 and 4 and three messages written, the first is given back and the
    // second stays. The entry, and the holder once none is left, go before give(), which may call
    // into other sessions.
    while (!budget_sent_.empty() && budget_sent_.front().first <= messages_written_)
    {
        const size_t bytes = budget_sent_.front().second;
        budget_sent_.pop_front();
        if (budget_sent_.empty())
            ClientBudget::service().removeHolder(this);
        ClientBudget::service().give(user_name_, bytes);
    }
    onWritten(pending);
}

std::shared_ptr<base::NetworkChannelProxy> ClientSession::channelProxy() const
{
    return channel_->channelProxy();
}

void ClientSession::setReadingHeld(bool held)
{
    // Letting go resumes only a started session: before that start() does it, and a finished one
    // should get no more messages.
    if (held)
        channel_->pause();
    else if (state_ == State::STARTED)
        channel_->resume();
}

void ClientSession::onDisconnected(base::NetworkChannel::ErrorCode error_code)
{
    // A client that ends its session closes the connection.
    if (error_code == base::NetworkChannel::ErrorCode::REMOTE_HOST_CLOSED)
    {
        LOG(INFO) << "Client disconnected";
    }
    else
    {
        LOG(WARNING) << "Client disconnected with error: "
                     << base::NetworkChannel::errorToString(error_code);
    }
    // Budget bytes still held are not returned here but in the destructor; the watch timer stops
    // at its next look, when it sees this state.
    state_ = State::FINISHED;
    if (delegate_)
        delegate_->onClientSessionFinished();
}

} // namespace host
