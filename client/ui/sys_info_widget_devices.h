#ifndef CLIENT_UI_SYS_INFO_WIDGET_DEVICES_H
#define CLIENT_UI_SYS_INFO_WIDGET_DEVICES_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// The remote computer's devices with their drivers; the search looks up the device ID.
class SysInfoWidgetDevices final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetDevices(QWidget* parent);
    ~SysInfoWidgetDevices() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetDevices)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_DEVICES_H
