/*
 * Shows the power state of a computer as top-level rows, followed by one group for each battery
 * that reports details. setSystemInfo takes the labels for source and status from the two static
 * converters, then decides from the status whether the overall charge rows make sense. The
 * per-battery groups do not depend on that decision. Everything is collected in one list, so the
 * order of the append calls is the order on screen until the tree gets it.
 */
#include "client/ui/sys_info_widget_power_options.h"

#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

namespace client {

// The flat option is set although battery groups are added later; the family stays PARAMETER, with
// one name column and one value column.
SysInfoWidgetPowerOptions::SysInfoWidgetPowerOptions(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::PARAMETER,
                               .form_name = "SysInfoPowerOptions",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoPowerOptions", "Parameter"),
                                            QT_TRANSLATE_NOOP("SysInfoPowerOptions", "Value") },
                               .flat = true })
{
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetPowerOptions::~SysInfoWidgetPowerOptions() = default;

std::string SysInfoWidgetPowerOptions::category() const
{
    return proto::system_info::kPowerOptions;
}

QTreeWidget* SysInfoWidgetPowerOptions::treeWidget()
{
    return ui.tree;
}

// static
QString SysInfoWidgetPowerOptions::powerSourceToString(
    proto::system_info::PowerOptions::PowerSource value)
{
    // A source without a case of its own is shown as "Unknown", so a new enum value still gives a
    // readable row.
    switch (value)
    {
        case proto::system_info::PowerOptions::POWER_SOURCE_DC_BATTERY: return tr("DC Battery");
        case proto::system_info::PowerOptions::POWER_SOURCE_AC_LINE: return tr("AC Line");
        default: return tr("Unknown");
    }
}

// static
QString SysInfoWidgetPowerOptions::batteryStatusToString(
    proto::system_info::PowerOptions::BatteryStatus value)
{
    using PowerOptions = proto::system_info::PowerOptions;
    // BATTERY_STATUS_UNKNOWN has no case and ends in the default branch, together with values not
    // listed here.
    switch (value)
    {
        case PowerOptions::BATTERY_STATUS_HIGH: return tr("High");
        case PowerOptions::BATTERY_STATUS_LOW: return tr("Low");
        case PowerOptions::BATTERY_STATUS_CRITICAL: return tr("Critical");
        case PowerOptions::BATTERY_STATUS_CHARGING: return tr("Charging");
        case PowerOptions::BATTERY_STATUS_NO_BATTERY: return tr("No Battery");
        default: return tr("Unknown");
    }
}

void SysInfoWidgetPowerOptions::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    if (!beginFill(ui.tree, system_info.has_power_options()))
        return;

    using PowerOptions = proto::system_info::PowerOptions;
    using Battery = PowerOptions::Battery;

    const PowerOptions& power = system_info.power_options();
    const QIcon icon = common::themeIcon(QStringLiteral(":/img/power-supply.png"));
    QList<QTreeWidgetItem*> items;

    // Top-level rows carry the icon that the battery groups also use; rows inside a group are made
    // with createParameterItem directly and get no icon here.
    auto iconRow = [&icon](const QString& name, const QString& value)
    {
        QTreeWidgetItem* item = createParameterItem(name, value);
        item->setIcon(0, icon);
        return item;
    };

    items.append(iconRow(tr("Power Source"), powerSourceToString(power.power_source())));
    items.append(iconRow(tr("Battery Status"), batteryStatusToString(power.battery_status())));

    // Both statuses are excluded because without a known battery the percentage and times would
    // mean nothing. With BATTERY_STATUS_LOW, for example, the rows below are added.
    const bool has_battery = power.battery_status() != PowerOptions::BATTERY_STATUS_NO_BATTERY &&
                             power.battery_status() != PowerOptions::BATTERY_STATUS_UNKNOWN;
    if (has_battery)
    {
        // Zero percent is a real reading, so it is shown, while a time of 0 is left out below. A
        // value of 80 gives "80%", as the last percent sign is not a place marker.
        items.append(iconRow(tr("Battery Life Percent"),
                             QStringLiteral("%1%").arg(power.battery_life_percent())));
        if (power.full_battery_life_time() != 0)
        {
            items.append(iconRow(tr("Full Battery Life Time"),
                                 tr("%1 s").arg(power.full_battery_life_time())));
        }
        if (power.remaining_battery_life_time() != 0)
        {
            items.append(iconRow(tr("Remaining Battery Life Time"),
                                 tr("%1 s").arg(power.remaining_battery_life_time())));
        }
    }

    for (int i = 0; i < power.battery_size(); ++i)
    {
        const Battery& battery = power.battery(i);
        QList<QTreeWidgetItem*> rows;
        auto addText = [&rows](const QString& label, const std::string& value)
        {
            if (!value.empty())
                rows.append(createParameterItem(label, value));
        };
        // Zero counts as not reported. The format holds the unit, so 50000 with "%1 mWh" gives
        // "50000 mWh".
        auto addNumber = [&rows](const QString& label, const QString& format, uint32_t value)
        {
            if (value != 0)
                rows.append(createParameterItem(label, format.arg(value)));
        };

        addText(tr("Device Name"), battery.device_name());
        addText(tr("Manufacturer"), battery.manufacturer());
        addText(tr("Manufacture Date"), battery.manufacture_date());
        addText(tr("Unique Id"), battery.unique_id());
        addText(tr("Serial Number"), battery.serial_number());
        addText(tr("Tempareture"), battery.temperature());
        addNumber(tr("Design Capacity"), tr("%1 mWh"), battery.design_capacity());
        addText(tr("Type"), battery.type());
        addNumber(tr("Full Charged Capacity"), tr("%1 mWh"), battery.full_charged_capacity());
        addNumber(tr("Depreciation"), QStringLiteral("%1%"), battery.depreciation());
        addNumber(tr("Current Capacity"), tr("%1 mWh"), battery.current_capacity());
        addNumber(tr("Voltage"), tr("%1 mV"), battery.voltage());

        // The state is a bit mask, so several labels can apply at once. With STATE_CHARGING and
        // STATE_POWER_ONLINE set, the loop adds two rows.
        const std::pair<uint32_t, QString> bits[] = {
            { Battery::STATE_CHARGING, tr("Charging") },
            { Battery::STATE_CRITICAL, tr("Critical") },
            { Battery::STATE_DISCHARGING, tr("Discharging") },
            { Battery::STATE_POWER_ONLINE, tr("Power OnLine") },
        };
        QList<QTreeWidgetItem*> state_rows;
        for (const auto& [bit, label] : bits)
        {
            if (battery.state() & bit)
                state_rows.append(createParameterItem(label, tr("Yes")));
        }
        if (!state_rows.isEmpty())
        {
            // The State node nests one level deeper than the other rows and is created only when a
            // listed bit is set. The loop at the end expands top-level items only, so it does not
            // open this node.
            auto* state = new QTreeWidgetItem();
            state->setText(0, tr("State"));
            state->addChildren(state_rows);
            rows.append(state);
        }

        // A battery with no details gets no group. The number is its index in the message, so
        // skipping one leaves a gap in the numbering.
        if (!rows.isEmpty())
            items.append(createGroupItem(icon, tr("Battery #%1").arg(i), rows));
    }

    ui.tree->addTopLevelItems(items);
    for (QTreeWidgetItem* item : items)
        item->setExpanded(true);
    ui.tree->resizeColumnToContents(0);
}

} // namespace client
