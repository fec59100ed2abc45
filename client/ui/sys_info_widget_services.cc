/*
 * Lists services as flat rows with seven columns. setSystemInfo copies the text fields from the
 * message and passes the two enum fields through the static converters, which give translated
 * labels. The rows are built without a parent and handed to addRows together, after which the
 * columns get fixed starting widths. A message without the services section ends the fill before
 * any row is made.
 */
#include "client/ui/sys_info_widget_services.h"

#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

namespace client {

// The seven headers define the column numbers 0 to 6 used by setSystemInfo. They are only marked
// for translation here, under a context equal to form_name, while the status labels are translated
// by tr() in the class context.
SysInfoWidgetServices::SysInfoWidgetServices(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::LIST,
                               .form_name = "SysInfoServices",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoServices", "Display Name"),
                                            QT_TRANSLATE_NOOP("SysInfoServices", "Name"),
                                            QT_TRANSLATE_NOOP("SysInfoServices", "Description"),
                                            QT_TRANSLATE_NOOP("SysInfoServices", "Status"),
                                            QT_TRANSLATE_NOOP("SysInfoServices", "Startup Type"),
                                            QT_TRANSLATE_NOOP("SysInfoServices", "Account"),
                                            QT_TRANSLATE_NOOP("SysInfoServices", "Executable File") },
                               .flat = true,
                               .sorting = true })
{
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetServices::~SysInfoWidgetServices() = default;

std::string SysInfoWidgetServices::category() const
{
    return proto::system_info::kServices;
}

QTreeWidget* SysInfoWidgetServices::treeWidget()
{
    return ui.tree;
}

// static
QString SysInfoWidgetServices::statusToString(proto::system_info::Services::Service::Status value)
{
    using Service = proto::system_info::Services::Service;
    // Every status with a case gets its own label; any other value becomes "Unknown" and the cell
    // is never empty.
    switch (value)
    {
        case Service::STATUS_CONTINUE_PENDING: return tr("Continue Pending");
        case Service::STATUS_PAUSE_PENDING: return tr("Pause Pending");
        case Service::STATUS_PAUSED: return tr("Paused");
        case Service::STATUS_RUNNING: return tr("Running");
        case Service::STATUS_START_PENDING: return tr("Start Pending");
        case Service::STATUS_STOP_PENDING: return tr("Stop Pending");
        case Service::STATUS_STOPPED: return tr("Stopped");
        default: return tr("Unknown");
    }
}

// static
QString SysInfoWidgetServices::startupTypeToString(
    proto::system_info::Services::Service::StartupType value)
{
    using Service = proto::system_info::Services::Service;
    // Works like statusToString, with the default branch covering values that have no label here.
    switch (value)
    {
        case Service::STARTUP_TYPE_AUTO_START: return tr("Auto Start");
        case Service::STARTUP_TYPE_DEMAND_START: return tr("Demand Start");
        case Service::STARTUP_TYPE_DISABLED: return tr("Disabled");
        case Service::STARTUP_TYPE_BOOT_START: return tr("Boot Start");
        case Service::STARTUP_TYPE_SYSTEM_START: return tr("System Start");
        default: return tr("Unknown");
    }
}

void SysInfoWidgetServices::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    if (!beginFill(ui.tree, system_info.has_services()))
        return;

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/gear.png"));
    QList<QTreeWidgetItem*> items;
    // The number of services is known up front, so the list gets its space once and does not grow
    // during the loop.
    items.reserve(system_info.services().service_size());

    for (const auto& service : system_info.services().service())
    {
        auto* item = new QTreeWidgetItem();
        item->setIcon(0, icon);
        // The display name leads and the internal name follows in column 1. Empty strings are
        // written as they are, because a flat row keeps its cells where a parameter list would
        // drop the line.
        item->setText(0, QString::fromStdString(service.display_name()));
        item->setText(1, QString::fromStdString(service.name()));
        item->setText(2, QString::fromStdString(service.description()));
        item->setText(3, statusToString(service.status()));
        item->setText(4, startupTypeToString(service.startup_type()));
        item->setText(5, QString::fromStdString(service.start_name()));
        item->setText(6, QString::fromStdString(service.binary_path()));
        items.append(item);
    }
    addRows(ui.tree, items);

    // Each width belongs to the header at the same position, for example 70 pixels for the status
    // in column 3. The array and the loop bound of 7 must both follow a change of columns.
    const int widths[] = { 200, 150, 200, 70, 100, 150, 200 };
    for (int column = 0; column < 7; ++column)
        ui.tree->setColumnWidth(column, widths[column]);
}

} // namespace client
