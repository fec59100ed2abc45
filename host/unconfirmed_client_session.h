#ifndef HOST_UNCONFIRMED_CLIENT_SESSION_H
#define HOST_UNCONFIRMED_CLIENT_SESSION_H

#include "base/waitable_timer.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace host {

class ClientSession;

// Holds a client that waits for the local user's decision; its timer decides when nobody does.
class UnconfirmedClientSession
{
public:
    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        virtual void onUnconfirmedSessionAccept(uint32_t id) = 0;
        virtual void onUnconfirmedSessionReject(uint32_t id) = 0;
    };

    UnconfirmedClientSession(std::unique_ptr<ClientSession> client_session,
                             std::shared_ptr<base::TaskRunner> task_runner, Delegate* delegate);
    ~UnconfirmedClientSession();

    UnconfirmedClientSession(const UnconfirmedClientSession&) = delete;
    UnconfirmedClientSession& operator=(const UnconfirmedClientSession&) = delete;

    // A positive interval admits the client when it runs out; otherwise it is refused after
    // the reject timeout (60 seconds).
    void setTimeout(int64_t milliseconds);

    uint32_t id() const { return id_; }
    std::unique_ptr<ClientSession> takeClientSession();

    // Test seam: the wait before an unanswered client is refused.
    static void setRejectTimeoutForTesting(std::chrono::milliseconds timeout);

private:
    Delegate* delegate_;
    std::unique_ptr<ClientSession> client_session_;
    base::WaitableTimer timer_;
    const uint32_t id_;
};

} // namespace host

#endif // HOST_UNCONFIRMED_CLIENT_SESSION_H
