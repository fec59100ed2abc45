#ifndef CLIENT_UI_SYS_INFO_WIDGET_SUMMARY_H
#define CLIENT_UI_SYS_INFO_WIDGET_SUMMARY_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// The overview of the remote computer: computer, operating system, motherboard, processor,
// BIOS, memory and logical drives, one group each.
class SysInfoWidgetSummary final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetSummary(QWidget* parent);
    ~SysInfoWidgetSummary() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetSummary)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_SUMMARY_H
