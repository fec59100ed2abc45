/*
 * Shows drivers with their state and startup type in a sortable six-column list. The constructor
 * sets up the form and wires its copy actions; setSystemInfo() clears the tree, turns each driver
 * of the reply into a row and adds the rows together. The two enum fields pass through
 * statusToString() and startupTypeToString(), so what the tree holds, sorts and copies is
 * translated text, not numbers.
 */
#include "client/ui/sys_info_widget_drivers.h"

#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

namespace client {

SysInfoWidgetDrivers::SysInfoWidgetDrivers(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::LIST,
                               .form_name = "SysInfoDrivers",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoDrivers", "Display Name"),
                                            QT_TRANSLATE_NOOP("SysInfoDrivers", "Name"),
                                            QT_TRANSLATE_NOOP("SysInfoDrivers", "Description"),
                                            QT_TRANSLATE_NOOP("SysInfoDrivers", "Status"),
                                            QT_TRANSLATE_NOOP("SysInfoDrivers", "Startup Type"),
                                            QT_TRANSLATE_NOOP("SysInfoDrivers", "Executable File") },
                               .flat = true,
                               .sorting = true })
{
    // connectForm() reads the form's tree and actions, so setupUi() goes first.
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetDrivers::~SysInfoWidgetDrivers() = default;

std::string SysInfoWidgetDrivers::category() const
{
    return proto::system_info::kDrivers;
}

QTreeWidget* SysInfoWidgetDrivers::treeWidget()
{
    return ui.tree;
}

// static
QString SysInfoWidgetDrivers::statusToString(proto::system_info::Drivers::Driver::Status value)
{
    using Driver = proto::system_info::Drivers::Driver;
    // These texts are looked up in this class's translation context, whereas the headers use
    // "SysInfoDrivers".
    switch (value)
    {
        case Driver::STATUS_CONTINUE_PENDING: return tr("Continue Pending");
        case Driver::STATUS_PAUSE_PENDING: return tr("Pause Pending");
        case Driver::STATUS_PAUSED: return tr("Paused");
        case Driver::STATUS_RUNNING: return tr("Running");
        case Driver::STATUS_START_PENDING: return tr("Start Pending");
        case Driver::STATUS_STOP_PENDING: return tr("Stop Pending");
        case Driver::STATUS_STOPPED: return tr("Stopped");
        // Catches every value without a case, so a status added to the enum later reads "Unknown"
        // until it is given one here.
        default: return tr("Unknown");
    }
}

// static
QString SysInfoWidgetDrivers::startupTypeToString(
    proto::system_info::Drivers::Driver::StartupType value)
{
    using Driver = proto::system_info::Drivers::Driver;
    switch (value)
    {
        case Driver::STARTUP_TYPE_AUTO_START: return tr("Auto Start");
        case Driver::STARTUP_TYPE_DEMAND_START: return tr("Demand Start");
        case Driver::STARTUP_TYPE_DISABLED: return tr("Disabled");
        case Driver::STARTUP_TYPE_BOOT_START: return tr("Boot Start");
        case Driver::STARTUP_TYPE_SYSTEM_START: return tr("System Start");
        // Same fallback as for the status: the driver still gets its row, only without a telling
        // startup type.
        default: return tr("Unknown");
    }
}

void SysInfoWidgetDrivers::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    // A reply without the section ends here with the tree cleared and disabled; a section that
    // holds no drivers leaves it empty but enabled.
    if (!beginFill(ui.tree, system_info.has_drivers()))
        return;

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/graphic-card.png"));
    QList<QTreeWidgetItem*> items;

    for (const auto& driver : system_info.drivers().driver())
    {
        auto* item = new QTreeWidgetItem();
        item->setIcon(0, icon);
        item->setText(0, QString::fromStdString(driver.display_name()));
        item->setText(1, QString::fromStdString(driver.name()));
        item->setText(2, QString::fromStdString(driver.description()));
        item->setText(3, statusToString(driver.status()));
        item->setText(4, startupTypeToString(driver.startup_type()));
        item->setText(5, QString::fromStdString(driver.binary_path()));
        items.append(item);
    }
    addRows(ui.tree, items);

    // Widths follow the header order, six for six columns; they are set after each fill and so
    // undo manual resizing.
    const int widths[] = { 200, 100, 200, 70, 100, 200 };
    for (int column = 0; column < 6; ++column)
        ui.tree->setColumnWidth(column, widths[column]);
}

} // namespace client
