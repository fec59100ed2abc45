#ifndef CLIENT_UI_SYS_INFO_WIDGET_PRINTERS_H
#define CLIENT_UI_SYS_INFO_WIDGET_PRINTERS_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// One group of parameters per printer of the remote computer.
class SysInfoWidgetPrinters final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetPrinters(QWidget* parent);
    ~SysInfoWidgetPrinters() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetPrinters)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_PRINTERS_H
