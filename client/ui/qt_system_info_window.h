#ifndef CLIENT_UI_QT_SYSTEM_INFO_WINDOW_H
#define CLIENT_UI_QT_SYSTEM_INFO_WINDOW_H

#include "client/system_info_window.h"
#include "client/ui/session_window.h"
#include "proto/system_info.pb.h"

#include <QList>

#include <memory>

class QHBoxLayout;
class QPrinter;
class QTreeWidgetItem;

namespace Ui {
class SystemInfoWindow;
} // namespace Ui

namespace client {

class SysInfoWidget;
class SystemInfoControlProxy;
class SystemInfoWindowProxy;

// The report of a remote computer, one category page at a time: the categories on the left, the
// chosen page on the right, Save, Print and Refresh above. Runs as a session of its own or inside
// a desktop session, which then carries the requests (systemInfoRequired) and the replies.
class QtSystemInfoWindow final
    : public SessionWindow,
      public SystemInfoWindow
{
    Q_OBJECT

public:
    explicit QtSystemInfoWindow(QWidget* parent = nullptr);
    ~QtSystemInfoWindow() final;

    // SystemInfoWindow implementation.
    void start(std::shared_ptr<SystemInfoControlProxy> control_proxy) final;
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final;

    // The pages in request order, and the one on screen.
    const QList<SysInfoWidget*>& pages() const { return widgets; }
    SysInfoWidget* currentPage() const;

    // Writes the page on screen into |file_path| as HTML; false with |error| set when the file
    // cannot be opened.
    bool saveReport(const QString& file_path, QString* error);
    // Lays the page on screen out on |printer|.
    void printReport(QPrinter* printer);

    bool canSave() const;
    bool canPrint() const;

signals:
    void systemInfoRequired(const proto::system_info::SystemInfoRequest& request);

public slots:
    void onCategoryItemClicked(QTreeWidgetItem* item, int column);
    void onRefresh();

protected:
    // SessionWindow implementation.
    std::unique_ptr<Client> createClient() final;

private:
    void sendRequest(const proto::system_info::SystemInfoRequest& request);
    void updateActions();
    void onSave();
    void onPrint();

    std::unique_ptr<Ui::SystemInfoWindow> ui;
    QHBoxLayout* layout = nullptr;
    QList<SysInfoWidget*> widgets;
    int current = 0;
    std::shared_ptr<SystemInfoControlProxy> system_info_control_proxy;
    std::shared_ptr<SystemInfoWindowProxy> system_info_window_proxy;

    Q_DISABLE_COPY(QtSystemInfoWindow)
};

} // namespace client

#endif // CLIENT_UI_QT_SYSTEM_INFO_WINDOW_H
