#include "host/service.h"

#include "base/logging.h"
#include "base/win/safe_mode_util.h"
#include "host/server.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// The service answers its clients before ordinary programs do.
constexpr int kHighPriorityNice = -10;

} // namespace

const char16_t Service::kServiceName[] = u"ravlin-host-service";

Service::Service()
    : base::win::Service(kServiceName, base::MessageLoop::TYPE_ASIO)
{
    LOG(INFO) << "Ctor";
}

Service::~Service()
{
    LOG(INFO) << "Dtor";
    server_.reset();
}

// static
const char* Service::powerEventToString(uint32_t event)
{
    switch (event)
    {
        case 4: return "PBT_APMSUSPEND";
        case 7: return "PBT_APMRESUMESUSPEND";
        case 10: return "PBT_APMPOWERSTATUSCHANGE";
        case 18: return "PBT_APMRESUMEAUTOMATIC";
        case 32787: return "PBT_POWERSETTINGCHANGE";
        default: return "UNKNOWN";
    }
}

bool Service::onStart()
{
    LOG(INFO) << "Service is started";

    if (setpriority(PRIO_PROCESS, 0, kHighPriorityNice) != 0)
        LOG(WARNING) << "SetPriorityClass failed: " << std::strerror(errno);

    // A client may have restarted the computer into safe mode; the next boot is a normal one.
    if (!base::win::SafeModeUtil::setSafeMode(false))
        LOG(WARNING) << "Failed to turn off boot in safe mode";
    if (!base::win::SafeModeUtil::setSafeModeService(kServiceName, false))
        LOG(WARNING) << "Failed to remove service from boot in Safe Mode";

    server_.reset();
    server_ = std::make_unique<Server>(taskRunner());
    // A port another program holds does not end the service: it serves its router link and
    // sessions and listens once the port is free.
    server_->start();
    return true;
}

void Service::onStop()
{
    LOG(INFO) << "Service stopping...";
    server_.reset();
    LOG(INFO) << "Service is stopped";
}

void Service::onSessionEvent(base::win::SessionStatus status, uint32_t session_id)
{
    LOG(INFO) << "Session event detected (status: " << base::win::sessionStatusToString(status)
              << ", session_id: " << session_id << ")";

    if (server_)
        server_->setSessionEvent(static_cast<uint32_t>(status), session_id);
}

void Service::onPowerEvent(uint32_t event)
{
    LOG(INFO) << "Power event detected: " << powerEventToString(event) << " (" << event << ")";

    if (server_)
        server_->setPowerEvent(event);
}

} // namespace host
