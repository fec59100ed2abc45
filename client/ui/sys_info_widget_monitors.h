#ifndef CLIENT_UI_SYS_INFO_WIDGET_MONITORS_H
#define CLIENT_UI_SYS_INFO_WIDGET_MONITORS_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// What the remote computer's monitors report about themselves, one group per monitor.
class SysInfoWidgetMonitors final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetMonitors(QWidget* parent);
    ~SysInfoWidgetMonitors() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetMonitors)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_MONITORS_H
