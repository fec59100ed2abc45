#ifndef CLIENT_UI_SYS_INFO_WIDGET_NET_ADAPTERS_H
#define CLIENT_UI_SYS_INFO_WIDGET_NET_ADAPTERS_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// One group of parameters per network adapter of the remote computer.
class SysInfoWidgetNetAdapters final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetNetAdapters(QWidget* parent);
    ~SysInfoWidgetNetAdapters() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetNetAdapters)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_NET_ADAPTERS_H
