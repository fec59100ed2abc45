/*
 * Declares the page for environment variables: the base class's request() asks for what category()
 * names, and setSystemInfo() refills the tree of the form in ui from each reply.
 */
#ifndef CLIENT_UI_SYS_INFO_WIDGET_ENV_VARS_H
#define CLIENT_UI_SYS_INFO_WIDGET_ENV_VARS_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// The environment variables of the remote computer.
class SysInfoWidgetEnvVars final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetEnvVars(QWidget* parent);
    ~SysInfoWidgetEnvVars() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetEnvVars)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_ENV_VARS_H
