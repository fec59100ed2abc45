/*
 * Shows the remote computer's environment variables as sortable name and value pairs. The
 * PARAMETER family gives the page separate actions for copying the name and the value, and since
 * its rows have two columns, copying a whole row yields "NAME: value". setSystemInfo() rebuilds
 * the rows from each reply.
 */
#include "client/ui/sys_info_widget_env_vars.h"

#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

namespace client {

SysInfoWidgetEnvVars::SysInfoWidgetEnvVars(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::PARAMETER,
                               .form_name = "SysInfoEnvVars",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoEnvVars", "Name"),
                                            QT_TRANSLATE_NOOP("SysInfoEnvVars", "Value") },
                               .flat = true,
                               .sorting = true })
{
    // Needed before connectForm(), which dereferences the form's tree and actions.
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetEnvVars::~SysInfoWidgetEnvVars() = default;

std::string SysInfoWidgetEnvVars::category() const
{
    return proto::system_info::kEnvironmentVariables;
}

QTreeWidget* SysInfoWidgetEnvVars::treeWidget()
{
    return ui.tree;
}

void SysInfoWidgetEnvVars::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    if (!beginFill(ui.tree, system_info.has_environment_variables()))
        return;

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/block.png"));
    QList<QTreeWidgetItem*> items;

    for (const auto& variable : system_info.environment_variables().variable())
    {
        auto* item = new QTreeWidgetItem();
        item->setIcon(0, icon);
        item->setText(0, QString::fromStdString(variable.name()));
        item->setText(1, QString::fromStdString(variable.value()));
        items.append(item);
    }
    addRows(ui.tree, items);

    // Done after the rows are in, because the width is measured from their names; the value column
    // is not touched.
    ui.tree->resizeColumnToContents(0);
}

} // namespace client
