#ifndef HOST_SERVICE_H
#define HOST_SERVICE_H

#include "base/win/service.h"

#include <memory>

namespace host {

class Server;

// The host's system service: owns the host server from start to stop and passes the session and
// power events of the service manager on to it.
class Service final : public base::win::Service
{
public:
    static const char16_t kServiceName[];

    Service();
    ~Service() final;

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // "PBT_APMSUSPEND" and the like; "UNKNOWN" for other events.
    static const char* powerEventToString(uint32_t event);

protected:
    // base::win::Service implementation.
    bool onStart() final;
    void onStop() final;
    void onSessionEvent(base::win::SessionStatus status, uint32_t session_id) final;
    void onPowerEvent(uint32_t event) final;

private:
    std::unique_ptr<Server> server_;
};

} // namespace host

#endif // HOST_SERVICE_H
