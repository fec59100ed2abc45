#ifndef CLIENT_UI_SYS_INFO_WIDGET_NET_SHARES_H
#define CLIENT_UI_SYS_INFO_WIDGET_NET_SHARES_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// One group of parameters per shared folder of the remote computer.
class SysInfoWidgetNetShares final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetNetShares(QWidget* parent);
    ~SysInfoWidgetNetShares() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetNetShares)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_NET_SHARES_H
