/*
 * Declares the widget that turns the routes section of a SystemInfo message into table rows.
 */
#ifndef CLIENT_UI_SYS_INFO_WIDGET_ROUTES_H
#define CLIENT_UI_SYS_INFO_WIDGET_ROUTES_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// The remote computer's IP routing table.
class SysInfoWidgetRoutes final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetRoutes(QWidget* parent);
    ~SysInfoWidgetRoutes() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

private:
    // Held by value and set up in the constructor, before treeWidget or setSystemInfo can read its
    // tree.
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetRoutes)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_ROUTES_H
