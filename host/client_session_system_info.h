#ifndef HOST_CLIENT_SESSION_SYSTEM_INFO_H
#define HOST_CLIENT_SESSION_SYSTEM_INFO_H

#include "host/client_session.h"

namespace host {

// Answers every request of a system-information client with a report of this computer.
class ClientSessionSystemInfo final : public ClientSession
{
public:
    explicit ClientSessionSystemInfo(std::unique_ptr<base::NetworkChannel> channel);
    ~ClientSessionSystemInfo() final;

protected:
    void onStarted() final {}
    void onMessageReceived(const base::ByteArray& buffer) final;
};

} // namespace host

#endif // HOST_CLIENT_SESSION_SYSTEM_INFO_H
