/*
 * Turns the monitor section of a reply into a tree with one expanded group for each named monitor.
 * Values that are empty or zero count as not reported and their rows are left out, while the
 * signal type and feature list are shown regardless. Groups are built in full before they enter
 * the tree, then expanded, and the first column is sized last.
 */
#include "client/ui/sys_info_widget_monitors.h"

#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

#include <cmath>
#include <limits>

namespace client {

// QT_TRANSLATE_NOOP returns the headers untranslated and only marks them, under the same context
// string as form_name.
SysInfoWidgetMonitors::SysInfoWidgetMonitors(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::PARAMETER,
                               .form_name = "SysInfoMonitors",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoMonitors", "Parameter"),
                                            QT_TRANSLATE_NOOP("SysInfoMonitors", "Value") } })
{
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetMonitors::~SysInfoWidgetMonitors() = default;

std::string SysInfoWidgetMonitors::category() const
{
    return proto::system_info::kMonitors;
}

QTreeWidget* SysInfoWidgetMonitors::treeWidget()
{
    return ui.tree;
}

void SysInfoWidgetMonitors::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    if (!beginFill(ui.tree, system_info.has_monitors()))
        return;

    using Monitor = proto::system_info::Monitors::Monitor;
    // Gamma and pixel clock are floating-point, so anything closer to zero than this counts as
    // unset instead of being compared with zero exactly.
    constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/monitor.png"));
    const QString yes = tr("Yes");
    const QString no = tr("No");
    QList<QTreeWidgetItem*> groups;

    for (const Monitor& monitor : system_info.monitors().monitor())
    {
        // The system name is the group's title, so a monitor without one is skipped even if its
        // other fields are filled.
        if (monitor.system_name().empty())
            continue;

        QList<QTreeWidgetItem*> rows;
        // Captures this monitor's rows by reference, so it is created anew in each pass of the
        // loop.
        auto addText = [&rows](const QString& label, const std::string& value)
        {
            if (!value.empty())
                rows.append(createParameterItem(label, value));
        };

        addText(tr("Monitor Name"), monitor.monitor_name());
        addText(tr("Manufacturer Name"), monitor.manufacturer_name());
        addText(tr("Monitor ID"), monitor.monitor_id());
        addText(tr("Serial Number"), monitor.serial_number());

        // Only the version decides whether the row appears: version 1 with revision 0 is shown as
        // "1.0", and version 0 hides the row whatever the revision.
        if (monitor.edid_version() != 0)
        {
            rows.append(createParameterItem(
                tr("EDID Version"),
                QStringLiteral("%1.%2").arg(monitor.edid_version()).arg(monitor.edid_revision())));
        }
        // Both parts are needed, so a year without a week gives no row. Week 12 of 2019 reads
        // "Week 12 / 2019".
        if (monitor.week_of_manufacture() != 0 && monitor.year_of_manufacture() != 0)
        {
            rows.append(createParameterItem(
                tr("Date Of Manufacture"),
                tr("Week %1 / %2").arg(monitor.week_of_manufacture())
                                  .arg(monitor.year_of_manufacture())));
        }
        if (std::abs(monitor.gamma()) >= kEpsilon)
            rows.append(createParameterItem(tr("Gamma"), QString::number(monitor.gamma(), 'f', 1)));

        const int width_cm = monitor.max_horizontal_image_size();
        const int height_cm = monitor.max_vertical_image_size();
        if (width_cm != 0 && height_cm != 0)
        {
            rows.append(createParameterItem(tr("Image Size"),
                                            tr("%1x%2 cm").arg(width_cm).arg(height_cm)));
            // Pythagoras in centimetres, then divided by 2.54 for inches: 40 by 30 cm gives 50 cm,
            // or 19.7 inches after rounding. The casts make each product a double before it is
            // computed, so large sizes cannot overflow an int.
            const double diagonal =
                std::sqrt(static_cast<double>(width_cm) * width_cm +
                          static_cast<double>(height_cm) * height_cm) / 2.54;
            rows.append(createParameterItem(
                tr("Diagonal Size"), QStringLiteral("%1\"").arg(diagonal, 0, 'f', 1)));
        }
        if (monitor.horizontal_resolution() != 0 && monitor.vertical_resolution() != 0)
        {
            rows.append(createParameterItem(
                tr("Resolution"), QStringLiteral("%1x%2").arg(monitor.horizontal_resolution())
                                                        .arg(monitor.vertical_resolution())));
        }
        // A range needs both ends; if either limit is zero, the row is dropped rather than shown
        // half open.
        if (monitor.min_horizontal_rate() != 0 && monitor.max_horizontal_rate() != 0)
        {
            rows.append(createParameterItem(
                tr("Horizontal Frequency"), tr("%1 - %2 kHz").arg(monitor.min_horizontal_rate())
                                                           .arg(monitor.max_horizontal_rate())));
        }
        if (monitor.min_vertical_rate() != 0 && monitor.max_vertical_rate() != 0)
        {
            rows.append(createParameterItem(
                tr("Vertical Frequency"), tr("%1 - %2 Hz").arg(monitor.min_vertical_rate())
                                                        .arg(monitor.max_vertical_rate())));
        }
        if (std::abs(monitor.pixel_clock()) >= kEpsilon)
        {
            // The 'g' format keeps up to six significant digits and drops trailing zeros, so 148.5
            // stays "148.5".
            rows.append(createParameterItem(
                tr("Pixel Clock"), tr("%1 MHz").arg(QString::number(monitor.pixel_clock(), 'g', 6))));
        }
        if (monitor.max_pixel_clock() != 0)
        {
            rows.append(createParameterItem(tr("Maximum Pixel Clock"),
                                            tr("%1 MHz").arg(monitor.max_pixel_clock())));
        }

        // This row is added for every listed monitor, with "Unknown" for other values, so a group
        // is never empty and needs no check like the one for licences.
        QString signal;
        switch (monitor.input_signal_type())
        {
            case Monitor::INPUT_SIGNAL_TYPE_ANALOG: signal = tr("Analog"); break;
            case Monitor::INPUT_SIGNAL_TYPE_DIGITAL: signal = tr("Digital"); break;
            default: signal = tr("Unknown"); break;
        }
        rows.append(createParameterItem(tr("Input Signal Type"), signal));

        auto* features = new QTreeWidgetItem();
        features->setText(0, tr("Supported Features"));
        const std::pair<const char*, bool> flags[] = {
            { "Default GTF", monitor.default_gtf_supported() },
            { "Suspend", monitor.suspend_supported() },
            { "Standby", monitor.standby_supported() },
            { "Active Off", monitor.active_off_supported() },
            { "Preferred Timing Mode", monitor.preferred_timing_mode_supported() },
            { "sRGB", monitor.srgb_supported() },
        };
        // A feature that is not supported gets a row with "No"; it is not left out as an empty
        // text would be.
        for (const auto& [label, flag] : flags)
            features->addChild(createParameterItem(QString::fromLatin1(label), flag ? yes : no));
        rows.append(features);

        // The node is created only when there are modes to put under it. A timing of 1920 by 1080
        // at 60 becomes "1920x1080" with the value "60 Hz".
        if (monitor.timing_size() > 0)
        {
            auto* modes = new QTreeWidgetItem();
            modes->setText(0, tr("Supported Video Modes"));
            for (const auto& timing : monitor.timing())
            {
                modes->addChild(createParameterItem(
                    QStringLiteral("%1x%2").arg(timing.width()).arg(timing.height()),
                    tr("%1 Hz").arg(timing.frequency())));
            }
            rows.append(modes);
        }

        groups.append(createGroupItem(icon, QString::fromStdString(monitor.system_name()), rows));
    }

    ui.tree->addTopLevelItems(groups);
    // Must follow the insertion, since an item outside a tree cannot be expanded. Only the monitor
    // groups are opened; the nested feature and video mode nodes stay collapsed.
    for (QTreeWidgetItem* group : groups)
        group->setExpanded(true);
    // Runs after the expansion, so the width takes in the rows directly under each monitor.
    ui.tree->resizeColumnToContents(0);
}

} // namespace client
