/*
 * Declares the drivers page, which names its category for the request and rebuilds its list from
 * every reply passed to setSystemInfo().
 */
#ifndef CLIENT_UI_SYS_INFO_WIDGET_DRIVERS_H
#define CLIENT_UI_SYS_INFO_WIDGET_DRIVERS_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// The remote computer's drivers, one row each.
class SysInfoWidgetDrivers final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetDrivers(QWidget* parent);
    ~SysInfoWidgetDrivers() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

    // Static and public, so the enum texts can be had without a page; values without a text of
    // their own give "Unknown".
    static QString statusToString(proto::system_info::Drivers::Driver::Status value);
    static QString startupTypeToString(proto::system_info::Drivers::Driver::StartupType value);

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetDrivers)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_DRIVERS_H
