/*
 * Builds a window with a category tree on the left and one report page at a time on the right.
 * Refreshing asks each page for its request and passes it to sendRequest(), which hands it to the
 * control proxy, if there is one, and also emits it as a signal. Replies come back through
 * setSystemInfo(), which finds the page by the category string in the footer. That string also
 * links tree rows to pages, so the two lists may be ordered differently. Save and Print act on the
 * current page, and their enabled state follows that page's row count after each reply or page
 * change.
 */
#include "client/ui/qt_system_info_window.h"

#include "base/logging.h"
#include "client/client_system_info.h"
#include "client/system_info_control_proxy.h"
#include "client/system_info_window_proxy.h"
#include "client/ui/sys_info_resources.h"
#include "client/ui/sys_info_widget_applications.h"
#include "client/ui/sys_info_widget_connections.h"
#include "client/ui/sys_info_widget_devices.h"
#include "client/ui/sys_info_widget_drivers.h"
#include "client/ui/sys_info_widget_env_vars.h"
#include "client/ui/sys_info_widget_event_logs.h"
#include "client/ui/sys_info_widget_licenses.h"
#include "client/ui/sys_info_widget_monitors.h"
#include "client/ui/sys_info_widget_net_adapters.h"
#include "client/ui/sys_info_widget_net_shares.h"
#include "client/ui/sys_info_widget_open_files.h"
#include "client/ui/sys_info_widget_power_options.h"
#include "client/ui/sys_info_widget_printers.h"
#include "client/ui/sys_info_widget_routes.h"
#include "client/ui/sys_info_widget_services.h"
#include "client/ui/sys_info_widget_summary.h"
#include "client/ui/sys_info_widget_video_adapters.h"
#include "client/ui/tree_to_html.h"
#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"
#include "qt_base/application.h"
#include "qt_base/qt_task_runner.h"
#include "ui_qt_system_info_window.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTextDocument>
#include <QXmlStreamWriter>

#include <algorithm>

namespace client {

namespace {

// A row of the category tree: a group heading or a category with its GUID.
class CategoryItem final : public QTreeWidgetItem
{
public:
    // Decides what a click does: a CATEGORY row switches the page, while a GROUP row is ignored by
    // onCategoryItemClicked().
    enum Kind
    {
        GROUP = 0,
        CATEGORY = 1
    };

    // The GUID is left out for group headings, since it is read only after the kind has been
    // checked. It is copied into a std::string so that it can be compared directly with
    // SysInfoWidget::category().
    CategoryItem(Kind kind, const char* icon, const QString& title, const char* guid = "")
        : kind(kind),
          guid(guid)
    {
        setIcon(0, common::themeIcon(QString::fromLatin1(icon)));
        setText(0, title);
    }

    const Kind kind;
    const std::string guid;
};

// The cast is unchecked, so the process must have created its application object as a
// qt_base::Application before a window is built.
qt_base::Application* application()
{
    return static_cast<qt_base::Application*>(QApplication::instance());
}

} // namespace

// The order of the steps matters: the form must exist before its actions and tree are used, and
// the pages must exist before the first one goes into the layout. No data is requested here; that
// waits for start() or onRefresh().
QtSystemInfoWindow::QtSystemInfoWindow(QWidget* parent)
    : SessionWindow(parent),
      ui(std::make_unique<Ui::SystemInfoWindow>())
{
    initSysInfoResources();
    // The proxy holds a raw pointer to this window and is shared with the client made in
    // createClient(), which is why the destructor has to detach it.
    system_info_window_proxy =
        std::make_shared<SystemInfoWindowProxy>(application()->uiTaskRunner(), this);

    ui->setupUi(this);
    ui->action_save->setIcon(common::themeIcon(QStringLiteral(":/img/disk.png")));
    ui->action_print->setIcon(common::themeIcon(QStringLiteral(":/img/printer.png")));
    ui->action_refresh->setIcon(common::themeIcon(QStringLiteral(":/img/arrow-circle-double.png")));

    // The position in this list is the request order of onRefresh() and the value stored in
    // current. Index 0 must stay the summary, because it is the page shown first and the row
    // selected first. The tree has its own order: Applications is the first row under Software but
    // has index 15 here. The unit test also addresses pages by index.
    widgets = {
        new SysInfoWidgetSummary(this),
        new SysInfoWidgetDevices(this),
        new SysInfoWidgetVideoAdapters(this),
        new SysInfoWidgetMonitors(this),
        new SysInfoWidgetNetAdapters(this),
        new SysInfoWidgetNetShares(this),
        new SysInfoWidgetPowerOptions(this),
        new SysInfoWidgetPrinters(this),
        new SysInfoWidgetDrivers(this),
        new SysInfoWidgetServices(this),
        new SysInfoWidgetEnvVars(this),
        new SysInfoWidgetEventLogs(this),
        new SysInfoWidgetRoutes(this),
        new SysInfoWidgetConnections(this),
        new SysInfoWidgetLicenses(this),
        new SysInfoWidgetApplications(this),
        new SysInfoWidgetOpenFiles(this),
    };
    for (int i = 0; i < widgets.size(); ++i)
    {
        // Qt shows a child together with its parent unless it was hidden explicitly, so all pages
        // but the first are hidden here.
        if (i != 0)
            widgets[i]->hide();
        // A page can ask for data on its own, outside a full refresh, and its request then takes
        // the same route as the others.
        connect(widgets[i], &SysInfoWidget::systemInfoRequest, this,
                &QtSystemInfoWindow::sendRequest);
    }

    using namespace proto::system_info;
    // The GUID given to each category row must equal the category() of one page, since the click
    // handler finds the page by comparing the two.
    auto* summary = new CategoryItem(CategoryItem::CATEGORY, ":/img/computer.png", tr("Summary"), kSummary);

    auto* hardware = new CategoryItem(CategoryItem::GROUP, ":/img/motherboard.png", tr("Hardware"));
    hardware->addChildren({
        new CategoryItem(CategoryItem::CATEGORY, ":/img/graphic-card.png", tr("Devices"), kDevices),
        new CategoryItem(CategoryItem::CATEGORY, ":/img/graphic-card.png", tr("Video Adapters"), kVideoAdapters),
        new CategoryItem(CategoryItem::CATEGORY, ":/img/monitor.png", tr("Monitors"), kMonitors),
        new CategoryItem(CategoryItem::CATEGORY, ":/img/printer.png", tr("Printers"), kPrinters),
        new CategoryItem(CategoryItem::CATEGORY, ":/img/power-supply.png", tr("Power Options"), kPowerOptions),
    });

    auto* software = new CategoryItem(CategoryItem::GROUP, ":/img/operating-system.png", tr("Software"));
    software->addChildren({
        new CategoryItem(CategoryItem::CATEGORY, ":/img/applications.png", tr("Applications"), kApplications),
        new CategoryItem(CategoryItem::CATEGORY, ":/img/graphic-card.png", tr("Drivers"), kDrivers),
        new CategoryItem(CategoryItem::CATEGORY, ":/img/gear.png", tr("Services"), kServices),
        new CategoryItem(CategoryItem::CATEGORY, ":/img/block.png", tr("Environment Variables"), kEnvironmentVariables),
        new CategoryItem(CategoryItem::CATEGORY, ":/img/document-list.png", tr("Event Logs"), kEventLogs),
        new CategoryItem(CategoryItem::CATEGORY, ":/img/license-key.png", tr("Licenses"), kLicenses),
    });

    auto* network = new CategoryItem(CategoryItem::GROUP, ":/img/graphic-card.png", tr("Network"));
    network->addChildren({
        new CategoryItem(CategoryItem::CATEGORY, ":/img/graphic-card.png", tr("Network Adapters"), kNetworkAdapters),
        new CategoryItem(CategoryItem::CATEGORY, ":/img/servers-network.png", tr("Routes"), kRoutes),
        new CategoryItem(CategoryItem::CATEGORY, ":/img/servers-network.png", tr("Connections"), kConnections),
        new CategoryItem(CategoryItem::CATEGORY, ":/img/folder-share.png", tr("Network Shares"), kNetworkShares),
        new CategoryItem(CategoryItem::CATEGORY, ":/img/folder-share.png", tr("Open Files"), kOpenFiles),
    });

    // The tree takes ownership of the top-level items, and each group already owns its children.
    ui->tree_category->addTopLevelItems({ summary, hardware, software, network });
    // Expanding works only once an item belongs to a tree, so this follows the insertion. It also
    // has to come before the width is measured, because rows under a collapsed group are not
    // counted.
    for (QTreeWidgetItem* item : { summary, hardware, software, network })
        item->setExpanded(true);
    // This only highlights the row. The click handler listens to itemClicked, which a programmatic
    // selection does not emit, so the constructor places the first page itself.
    ui->tree_category->setCurrentItem(summary);

    // The category pane is as wide as its longest name, so none of them is cut.
    QTreeWidget* tree = ui->tree_category;
    // QTreeView makes sizeHintForColumn() protected while the base class has it public, hence the
    // cast. The call is virtual and still runs the tree's own version.
    const int names = static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0);
    // The frame counts on both sides, and room is kept for a vertical scroll bar. With a hint of
    // 180, a frame of 1 and a bar of 16 the sum is 198, so the minimum of 210 wins; with a hint of
    // 240 the pane becomes 258.
    const int pane = std::max(210, names + 2 * tree->frameWidth() +
                                       tree->verticalScrollBar()->sizeHint().width());
    ui->splitter->setSizes({ pane, width() - pane });

    connect(ui->action_save, &QAction::triggered, this, &QtSystemInfoWindow::onSave);
    connect(ui->action_print, &QAction::triggered, this, &QtSystemInfoWindow::onPrint);
    connect(ui->action_refresh, &QAction::triggered, this, &QtSystemInfoWindow::onRefresh);
    connect(ui->tree_category, &QTreeWidget::itemClicked,
            this, &QtSystemInfoWindow::onCategoryItemClicked);

    // Adding a page to this layout makes ui->widget its parent. The layout holds one page at a
    // time.
    layout = new QHBoxLayout(ui->widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widgets[0]);
}

// The client may still hold the window proxy after this window is gone. Detaching comes first,
// because resetting the pointer only drops this window's share of it.
QtSystemInfoWindow::~QtSystemInfoWindow()
{
    LOG(INFO) << "Dtor";
    system_info_window_proxy->dettach();
    system_info_window_proxy.reset();
    system_info_control_proxy.reset();
}

// The client is built with the I/O task runner, while the window proxy it receives was built with
// the UI task runner.
std::unique_ptr<Client> QtSystemInfoWindow::createClient()
{
    auto client = std::make_unique<ClientSystemInfo>(application()->ioTaskRunner());
    client->setSystemInfoWindow(system_info_window_proxy);
    return client;
}

// The control proxy has to be stored before onRefresh(), or the first round of requests would go
// out as signals only.
void QtSystemInfoWindow::start(std::shared_ptr<SystemInfoControlProxy> control_proxy)
{
    system_info_control_proxy = std::move(control_proxy);
    show();
    activateWindow();
    onRefresh();
}

// The category comparison is exact and case-sensitive, and a reply that matches no page is
// dropped. The actions are recomputed for the page on screen, which need not be the one that was
// filled.
void QtSystemInfoWindow::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    const std::string& category = system_info.footer().category();
    for (SysInfoWidget* widget : std::as_const(widgets))
    {
        if (widget->category() == category)
            widget->setSystemInfo(system_info);
    }
    updateActions();
}

// QList::value() returns a null pointer for an index out of range instead of asserting.
SysInfoWidget* QtSystemInfoWindow::currentPage() const
{
    return widgets.value(current);
}

// The static cast relies on every row of this tree being a CategoryItem.
void QtSystemInfoWindow::onCategoryItemClicked(QTreeWidgetItem* item, int /* column */)
{
    auto* category_item = static_cast<CategoryItem*>(item);
    if (!category_item || category_item->kind != CategoryItem::CATEGORY)
        return;

    SysInfoWidget* previous = currentPage();
    // Taking a widget out of a layout does not hide it, so both steps are needed. A click on the
    // category already shown passes through here too: its page is removed, then added and shown
    // again.
    layout->removeWidget(previous);
    previous->hide();

    for (int i = 0; i < widgets.size(); ++i)
    {
        if (widgets[i]->category() != category_item->guid)
            continue;

        current = i;
        LOG(INFO) << "Current category changed: " << category_item->guid << " (" << i << ")";
        layout->addWidget(widgets[i]);
        widgets[i]->show();
        break;
    }

    // The new page may have a different row count, for example none if its reply has not come yet.
    updateActions();
}

// Sends one request per page, hidden ones included, so a single refresh makes 17 requests. Old
// rows stay until the replies arrive.
void QtSystemInfoWindow::onRefresh()
{
    for (SysInfoWidget* widget : std::as_const(widgets))
        sendRequest(widget->request());
}

// Without a control proxy only the signal goes out, which lets an enclosing session carry the
// request. With one, both routes are used.
void QtSystemInfoWindow::sendRequest(const proto::system_info::SystemInfoRequest& request)
{
    if (system_info_control_proxy)
        system_info_control_proxy->onSystemInfoRequest(request);
    emit systemInfoRequired(request);
}

// The action itself holds the state, so this answer changes only when updateActions() or the form
// sets it.
bool QtSystemInfoWindow::canSave() const
{
    return ui->action_save->isEnabled();
}

bool QtSystemInfoWindow::canPrint() const
{
    return ui->action_print->isEnabled();
}

// Only top-level rows are counted. This is not called from the constructor, so until the first
// reply or page change the actions keep the state given by the form.
void QtSystemInfoWindow::updateActions()
{
    SysInfoWidget* page = currentPage();
    const bool has_rows = page && page->treeWidget()->topLevelItemCount() > 0;
    ui->action_save->setEnabled(has_rows);
    ui->action_print->setEnabled(has_rows);
}

// Also returns false when writing fails after a successful open. Opening truncates, so the former
// contents of an existing file are lost even then. On success |error| is left untouched.
bool QtSystemInfoWindow::saveReport(const QString& file_path, QString* error)
{
    QFile file(file_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        if (error)
            *error = file.errorString();
        return false;
    }

    QXmlStreamWriter writer(&file);
    writer.setCodec("UTF-8");
    writer.setAutoFormatting(true);
    // A negative indent means tabs, so -1 gives one tab per nesting level.
    writer.setAutoFormattingIndent(-1);
    treeToHtmlTable(currentPage()->treeWidget(), &writer);
    // Closing flushes the buffered data, so the errors are checked only afterwards; a full disk
    // may show up no earlier than this.
    file.close();

    if (writer.hasError() || file.error() != QFileDevice::NoError)
    {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// Goes through an HTML string and a rich-text document, which splits the content into pages for
// the printer.
void QtSystemInfoWindow::printReport(QPrinter* printer)
{
    QTextDocument document;
    document.setHtml(treeToHtml(currentPage()->treeWidget()));
    document.print(printer);
}

void QtSystemInfoWindow::onSave()
{
    const QString file_path = QFileDialog::getSaveFileName(
        this, tr("HTML File"), QDir::homePath(), tr("HTML File (*.html)"));
    // The dialog returns an empty path when the user cancels.
    if (file_path.isEmpty())
        return;

    QString error;
    if (!saveReport(file_path, &error))
    {
        QMessageBox::warning(this, tr("Warning"), tr("Failed to save file: %1").arg(error),
                             QMessageBox::Ok);
    }
}

void QtSystemInfoWindow::onPrint()
{
    QPrinter printer(QPrinter::ScreenResolution);
    // The dialog writes the user's choices into this printer object, which is then used for the
    // output.
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QPrintDialog::Accepted)
        return;

    printReport(&printer);
}

} // namespace client
