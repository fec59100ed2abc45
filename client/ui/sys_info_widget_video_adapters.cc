/*
 * Shows the video adapters of a report as one expanded group per adapter, with a name and value
 * row for each detail that was reported. The constructor prepares the form; setSystemInfo() then
 * builds the groups apart from the tree and adds them in one call.
 */
#include "client/ui/sys_info_widget_video_adapters.h"

#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

namespace client {

SysInfoWidgetVideoAdapters::SysInfoWidgetVideoAdapters(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::PARAMETER,
                               .form_name = "SysInfoVideoAdapters",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoVideoAdapters", "Parameter"),
                                            QT_TRANSLATE_NOOP("SysInfoVideoAdapters", "Value") } })
{
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetVideoAdapters::~SysInfoWidgetVideoAdapters() = default;

std::string SysInfoWidgetVideoAdapters::category() const
{
    return proto::system_info::kVideoAdapters;
}

QTreeWidget* SysInfoWidgetVideoAdapters::treeWidget()
{
    return ui.tree;
}

void SysInfoWidgetVideoAdapters::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    // beginFill() is told whether the report has an adapter section; when it returns false, no
    // rows are built.
    if (!beginFill(ui.tree, system_info.has_video_adapters()))
        return;

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/graphic-card.png"));
    QList<QTreeWidgetItem*> groups;

    for (const auto& adapter : system_info.video_adapters().adapter())
    {
        QList<QTreeWidgetItem*> rows;
        // Skips empty strings, so a detail that was not reported leaves no blank row.
        auto add = [&rows](const QString& label, const std::string& value)
        {
            if (!value.empty())
                rows.append(createParameterItem(label, value));
        };

        add(tr("Description"), adapter.description());
        add(tr("Adapter String"), adapter.adapter_string());
        add(tr("BIOS String"), adapter.bios_string());
        add(tr("Chip Type"), adapter.chip_type());
        add(tr("DAC Type"), adapter.dac_type());
        // Zero counts as not reported, like an empty string in add().
        if (adapter.memory_size() != 0)
        {
            rows.append(createParameterItem(
                tr("Memory Size"), tr("%1 bytes").arg(adapter.memory_size())));
        }
        add(tr("Driver Date"), adapter.driver_date());
        add(tr("Driver Version"), adapter.driver_version());
        add(tr("Driver Provider"), adapter.driver_provider());

        // An adapter without a single row gets no group. One that lacks only its description still
        // gets a group, with an empty title.
        if (!rows.isEmpty())
            groups.append(createGroupItem(icon, QString::fromStdString(adapter.description()), rows));
    }

    ui.tree->addTopLevelItems(groups);
    // Expanding works only once the items belong to a tree, so this follows addTopLevelItems().
    for (QTreeWidgetItem* group : groups)
        group->setExpanded(true);
    // Comes last so that the rows inside the expanded groups count towards the width.
    ui.tree->resizeColumnToContents(0);
}

} // namespace client
