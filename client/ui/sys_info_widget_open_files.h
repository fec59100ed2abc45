#ifndef CLIENT_UI_SYS_INFO_WIDGET_OPEN_FILES_H
#define CLIENT_UI_SYS_INFO_WIDGET_OPEN_FILES_H

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_widget.h"

namespace client {

// The files on the remote computer that network users hold open.
class SysInfoWidgetOpenFiles final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetOpenFiles(QWidget* parent);
    ~SysInfoWidgetOpenFiles() final;

    std::string category() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

private:
    SysInfoForm ui;

    Q_DISABLE_COPY(SysInfoWidgetOpenFiles)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_OPEN_FILES_H
