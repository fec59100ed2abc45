#ifndef CLIENT_UI_SYS_INFO_WIDGET_LICENSES_H
#define CLIENT_UI_SYS_INFO_WIDGET_LICENSES_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// The licence records of software on the remote computer, one group per product.
class SysInfoWidgetLicenses final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetLicenses(QWidget* parent);
    ~SysInfoWidgetLicenses() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetLicenses)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_LICENSES_H
