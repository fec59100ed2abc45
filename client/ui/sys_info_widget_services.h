/*
 * Declares the widget that shows services as table rows, along with the converters that give their
 * status and startup type as text.
 */
#ifndef CLIENT_UI_SYS_INFO_WIDGET_SERVICES_H
#define CLIENT_UI_SYS_INFO_WIDGET_SERVICES_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// The remote computer's services, one row each.
class SysInfoWidgetServices final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetServices(QWidget* parent);
    ~SysInfoWidgetServices() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

    // Both converters are static and public, so the labels can be had without creating a widget.
    static QString statusToString(proto::system_info::Services::Service::Status value);
    static QString startupTypeToString(proto::system_info::Services::Service::StartupType value);

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetServices)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_SERVICES_H
