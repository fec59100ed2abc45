/*
 * Declares the page for open connections: category() selects the data to request, and
 * setSystemInfo() turns each reply into rows of the form held by value in ui, whose tree
 * treeWidget() hands out.
 */
#ifndef CLIENT_UI_SYS_INFO_WIDGET_CONNECTIONS_H
#define CLIENT_UI_SYS_INFO_WIDGET_CONNECTIONS_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// The remote computer's open network connections, one row each.
class SysInfoWidgetConnections final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetConnections(QWidget* parent);
    ~SysInfoWidgetConnections() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetConnections)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_CONNECTIONS_H
