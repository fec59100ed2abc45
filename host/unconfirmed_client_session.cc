/*
 * Parks a client until a decision falls, with one single-shot timer that reports either acceptance
 * or refusal to the delegate by id. The owner then takes the client out or destroys the whole
 * object.
 */
#include "host/unconfirmed_client_session.h"

#include "base/logging.h"
#include "host/client_session.h"

#include <atomic>

namespace host {

namespace {

std::atomic<int64_t> g_reject_timeout_ms{ 60000 };

} // namespace

// The id is read from the member, as the parameter is already moved from, and kept so that id()
// still answers after takeClientSession().
UnconfirmedClientSession::UnconfirmedClientSession(std::unique_ptr<ClientSession> client_session,
                                                   std::shared_ptr<base::TaskRunner> task_runner,
                                                   Delegate* delegate)
    : delegate_(delegate),
      client_session_(std::move(client_session)),
      timer_(base::WaitableTimer::SINGLE_SHOT, std::move(task_runner)),
      id_(client_session_->id())
{
    LOG(INFO) << "Ctor";
}

UnconfirmedClientSession::~UnconfirmedClientSession()
{
    LOG(INFO) << "Dtor";
    // The timer's callback holds a bare this, so it must not fire after destruction.
    timer_.stop();
}

void UnconfirmedClientSession::setTimeout(int64_t milliseconds)
{
    if (milliseconds > 0)
    {
        timer_.start(std::chrono::milliseconds(milliseconds),
                     [this]() { delegate_->onUnconfirmedSessionAccept(id_); });
    }
    else
    {
        timer_.start(std::chrono::milliseconds(g_reject_timeout_ms.load()),
                     [this]() { delegate_->onUnconfirmedSessionReject(id_); });
    }
}

std::unique_ptr<ClientSession> UnconfirmedClientSession::takeClientSession()
{
    return std::move(client_session_);
}

// static
void UnconfirmedClientSession::setRejectTimeoutForTesting(std::chrono::milliseconds timeout)
{
    g_reject_timeout_ms = timeout.count();
}

} // namespace host
