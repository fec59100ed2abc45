#ifndef CLIENT_UI_SYS_INFO_WIDGET_APPLICATIONS_H
#define CLIENT_UI_SYS_INFO_WIDGET_APPLICATIONS_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// The programs installed on the remote computer; the search looks up the program's name.
class SysInfoWidgetApplications final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetApplications(QWidget* parent);
    ~SysInfoWidgetApplications() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetApplications)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_APPLICATIONS_H
