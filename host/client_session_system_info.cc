/*
 * Handles each client message on its own: parses it as a request, fills a report from it and sends
 * that back within the same call, keeping nothing in between. A message that does not parse is
 * logged and gets no reply.
 */
#include "host/client_session_system_info.h"

#include "base/logging.h"
#include "host/system_info/system_info.h"
#include "proto/common.pb.h"
#include "proto/system_info.pb.h"

namespace host {

ClientSessionSystemInfo::ClientSessionSystemInfo(std::unique_ptr<base::NetworkChannel> channel)
    : ClientSession(proto::SESSION_TYPE_SYSTEM_INFO, std::move(channel))
{
    LOG(INFO) << "Ctor";
}

ClientSessionSystemInfo::~ClientSessionSystemInfo()
{
    LOG(INFO) << "Dtor";
}

void ClientSessionSystemInfo::onMessageReceived(const base::ByteArray& buffer)
{
    proto::system_info::SystemInfoRequest request;
    if (!request.ParseFromArray(buffer.data(), static_cast<int>(buffer.size())))
    {
        LOG(WARNING) << "Unable to parse system info request";
        return;
    }

    proto::system_info::SystemInfo system_info;
    createSystemInfo(request, &system_info);
    sendMessage(system_info);
}

} // namespace host
