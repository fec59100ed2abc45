/*
 * Shows each printer of a SystemInfo message as an expanded group titled with the printer's name.
 * setSystemInfo collects the rows of a printer, wraps them in a group, and gives all groups to
 * ui.tree after the loop.
 */
#include "client/ui/sys_info_widget_printers.h"

#include "base/logging.h"
#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

namespace client {

SysInfoWidgetPrinters::SysInfoWidgetPrinters(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::PARAMETER,
                               .form_name = "SysInfoPrinters",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoPrinters", "Parameter"),
                                            QT_TRANSLATE_NOOP("SysInfoPrinters", "Value") } })
{
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetPrinters::~SysInfoWidgetPrinters() = default;

std::string SysInfoWidgetPrinters::category() const
{
    return proto::system_info::kPrinters;
}

QTreeWidget* SysInfoWidgetPrinters::treeWidget()
{
    return ui.tree;
}

void SysInfoWidgetPrinters::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    if (!beginFill(ui.tree, system_info.has_printers()))
    {
        LOG(INFO) << "No printers";
        return;
    }

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/printer.png"));
    // The two answers are translated once and reused for both flags of every printer.
    const QString yes = tr("Yes");
    const QString no = tr("No");
    QList<QTreeWidgetItem*> groups;

    for (const auto& printer : system_info.printers().printer())
    {
        QList<QTreeWidgetItem*> rows;
        // The accessor ends in an underscore because default is a C++ keyword, which protobuf
        // avoids in generated names.
        rows.append(createParameterItem(tr("Default"), printer.default_() ? yes : no));
        if (!printer.port().empty())
            rows.append(createParameterItem(tr("Port"), printer.port()));
        if (!printer.driver().empty())
            rows.append(createParameterItem(tr("Driver"), printer.driver()));
        rows.append(createParameterItem(tr("Shared"), printer.shared() ? yes : no));
        // A share name is shown only while the printer is shared, so a name reported for an
        // unshared printer is left out.
        if (printer.shared() && !printer.share_name().empty())
            rows.append(createParameterItem(tr("Share Name"), printer.share_name()));
        // An empty queue is shown as "0" and not hidden.
        rows.append(createParameterItem(tr("Jobs Count"), QString::number(printer.jobs_count())));

        groups.append(createGroupItem(icon, QString::fromStdString(printer.name()), rows));
    }

    ui.tree->addTopLevelItems(groups);
    // The groups must be in the tree before they can be expanded, and the column width is computed
    // from the expanded rows.
    for (QTreeWidgetItem* group : groups)
        group->setExpanded(true);
    ui.tree->resizeColumnToContents(0);
}

} // namespace client
