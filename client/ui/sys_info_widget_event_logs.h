#ifndef CLIENT_UI_SYS_INFO_WIDGET_EVENT_LOGS_H
#define CLIENT_UI_SYS_INFO_WIDGET_EVENT_LOGS_H

#include "client/ui/sys_info_widget.h"

#include <memory>

namespace client {

// The remote computer's event log of one type, a page of records at a time, with the full text of
// the selected record below the list.
class SysInfoWidgetEventLogs final : public SysInfoWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidgetEventLogs(QWidget* parent);
    ~SysInfoWidgetEventLogs() final;

    static constexpr uint32_t kRecordsPerPage = 1000;
    // The page list never offers more pages than this, whatever total a host reports.
    static constexpr uint32_t kMaxPages = 1000;

    std::string category() const final;
    proto::system_info::SystemInfoRequest request() const final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;
    QTreeWidget* treeWidget() final;

    // Disables the paging controls until the next reply.
    proto::system_info::SystemInfoRequest createRequest(int type, uint32_t start) const;

    uint32_t startRecord() const { return start_record; }
    int currentType() const { return current_type; }

    struct Form;
    Form* form() const { return ui.get(); }

private slots:
    void onPageActivated(int index);

private:
    void onTypeActivated(int index);
    void onCurrentItemChanged(QTreeWidgetItem* current);

    std::unique_ptr<Form> ui;
    int current_type = proto::system_info::EventLogs::TYPE_SYSTEM;
    uint32_t total_records = 0;
    uint32_t start_record = 0;

    Q_DISABLE_COPY(SysInfoWidgetEventLogs)
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_EVENT_LOGS_H
