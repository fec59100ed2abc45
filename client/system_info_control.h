#ifndef CLIENT_SYSTEM_INFO_CONTROL_H
#define CLIENT_SYSTEM_INFO_CONTROL_H

namespace proto::system_info {
class SystemInfoRequest;
} // namespace proto::system_info

namespace client {

// The system-information session as the window sees it; reached through SystemInfoControlProxy
// on the IO thread.
class SystemInfoControl
{
public:
    virtual ~SystemInfoControl() = default;

    virtual void onSystemInfoRequest(const proto::system_info::SystemInfoRequest& request) = 0;
};

} // namespace client

#endif // CLIENT_SYSTEM_INFO_CONTROL_H
