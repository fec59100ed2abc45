/*
 * Fills a sortable seven-column list with the remote computer's network connections. The
 * constructor sets up the form and lets connectForm() attach the copy actions and the context
 * menu. setSystemInfo() then rebuilds the rows from each reply, creating them detached and handing
 * them to the tree in one go, so that sorting runs once per reply instead of once per row.
 */
#include "client/ui/sys_info_widget_connections.h"

#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

namespace client {

SysInfoWidgetConnections::SysInfoWidgetConnections(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::LIST,
                               .form_name = "SysInfoConnections",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoConnections", "Process Name"),
                                            QT_TRANSLATE_NOOP("SysInfoConnections", "Protocol"),
                                            QT_TRANSLATE_NOOP("SysInfoConnections", "Local Address"),
                                            QT_TRANSLATE_NOOP("SysInfoConnections", "Local Port"),
                                            QT_TRANSLATE_NOOP("SysInfoConnections", "Remote Address"),
                                            QT_TRANSLATE_NOOP("SysInfoConnections", "Remote Port"),
                                            QT_TRANSLATE_NOOP("SysInfoConnections", "State") },
                               .flat = true,
                               .sorting = true })
{
    // The form must be set up before connectForm() reads its tree and actions.
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetConnections::~SysInfoWidgetConnections() = default;

std::string SysInfoWidgetConnections::category() const
{
    return proto::system_info::kConnections;
}

QTreeWidget* SysInfoWidgetConnections::treeWidget()
{
    return ui.tree;
}

void SysInfoWidgetConnections::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    if (!beginFill(ui.tree, system_info.has_connections()))
        return;

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/servers-network.png"));
    QList<QTreeWidgetItem*> items;
    items.reserve(system_info.connections().connection_size());

    for (const auto& connection : system_info.connections().connection())
    {
        auto* item = new QTreeWidgetItem();
        item->setIcon(0, icon);
        item->setText(0, QString::fromStdString(connection.process_name()));
        item->setText(1, QString::fromStdString(connection.protocol()));
        item->setText(2, QString::fromStdString(connection.local_address()));
        item->setText(3, QString::number(connection.local_port()));
        item->setText(4, QString::fromStdString(connection.remote_address()));
        // A remote port of 0 leaves the cell blank instead of showing "0". The state still goes to
        // column 6, and copying the row skips the blank cell.
        if (connection.remote_port() != 0)
            item->setText(5, QString::number(connection.remote_port()));
        item->setText(6, QString::fromStdString(connection.state()));
        items.append(item);
    }
    addRows(ui.tree, items);

    // One width per header, in header order; a new column needs an entry here and a higher loop
    // limit.
    const int widths[] = { 150, 70, 110, 100, 110, 100, 100 };
    for (int column = 0; column < 7; ++column)
        ui.tree->setColumnWidth(column, widths[column]);
}

} // namespace client
