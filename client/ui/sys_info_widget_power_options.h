#ifndef CLIENT_UI_SYS_INFO_WIDGET_POWER_OPTIONS_H
#define CLIENT_UI_SYS_INFO_WIDGET_POWER_OPTIONS_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// The power source, the battery state and one group per battery of the remote computer.
class SysInfoWidgetPowerOptions final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetPowerOptions(QWidget* parent);
    ~SysInfoWidgetPowerOptions() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

    static QString powerSourceToString(proto::system_info::PowerOptions::PowerSource value);
    static QString batteryStatusToString(proto::system_info::PowerOptions::BatteryStatus value);

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetPowerOptions)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_POWER_OPTIONS_H
