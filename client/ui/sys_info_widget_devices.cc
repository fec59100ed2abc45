/*
 * Lists devices and their drivers in five sortable columns. The constructor sets up the form and
 * points the search at the device ID instead of the name; setSystemInfo() replaces the rows on
 * each reply, leaving out devices that have no name to show. Rows stay detached until addRows()
 * gives them to the tree.
 */
#include "client/ui/sys_info_widget_devices.h"

#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

namespace client {

namespace {

// Has to match the place of "Device ID" in the header list, because both the cell and the search
// go by it.
constexpr int kDeviceIdColumn = 4;

} // namespace

SysInfoWidgetDevices::SysInfoWidgetDevices(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::LIST_SEARCH,
                               .form_name = "SysInfoDevices",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoDevices", "Name"),
                                            QT_TRANSLATE_NOOP("SysInfoDevices", "Driver Version"),
                                            QT_TRANSLATE_NOOP("SysInfoDevices", "Driver Date"),
                                            QT_TRANSLATE_NOOP("SysInfoDevices", "Driver Vendor"),
                                            QT_TRANSLATE_NOOP("SysInfoDevices", "Device ID") },
                               .search_action = "action_find_device",
                               .flat = true,
                               .sorting = true })
{
    ui.setupUi(this);
    connectForm(&ui, kDeviceIdColumn);
}

SysInfoWidgetDevices::~SysInfoWidgetDevices() = default;

std::string SysInfoWidgetDevices::category() const
{
    return proto::system_info::kDevices;
}

QTreeWidget* SysInfoWidgetDevices::treeWidget()
{
    return ui.tree;
}

void SysInfoWidgetDevices::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    if (!beginFill(ui.tree, system_info.has_windows_devices()))
        return;

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/graphic-card.png"));
    QList<QTreeWidgetItem*> items;

    for (const auto& device : system_info.windows_devices().device())
    {
        // The friendly name wins and the description stands in when it is empty: a device with
        // only the description "USB Hub" is listed as "USB Hub". Both arms refer to strings inside
        // the reply, so name is valid only as long as system_info is.
        const std::string& name =
            device.friendly_name().empty() ? device.description() : device.friendly_name();
        if (name.empty())
            continue;

        auto* item = new QTreeWidgetItem();
        item->setIcon(0, icon);
        item->setText(0, QString::fromStdString(name));
        item->setText(1, QString::fromStdString(device.driver_version()));
        item->setText(2, QString::fromStdString(device.driver_date()));
        item->setText(3, QString::fromStdString(device.driver_vendor()));
        item->setText(kDeviceIdColumn, QString::fromStdString(device.device_id()));
        items.append(item);
    }
    addRows(ui.tree, items);

    const int widths[] = { 200, 90, 90, 90, 200 };
    for (int column = 0; column < 5; ++column)
        ui.tree->setColumnWidth(column, widths[column]);
}

} // namespace client
