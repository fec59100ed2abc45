/*
 * Lists the routing table as flat rows, one per route. The constructor fixes four columns, and
 * setSystemInfo writes the fields of each route in that same order before passing the finished
 * rows to addRows.
 */
#include "client/ui/sys_info_widget_routes.h"

#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

namespace client {

// Column numbers in setSystemInfo follow these headers, from 0 for the destination to 3 for the
// metric, so reordering them means changing the setText calls and widths too.
SysInfoWidgetRoutes::SysInfoWidgetRoutes(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::LIST,
                               .form_name = "SysInfoRoutes",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoRoutes", "Destonation"),
                                            QT_TRANSLATE_NOOP("SysInfoRoutes", "Mask"),
                                            QT_TRANSLATE_NOOP("SysInfoRoutes", "Gateway"),
                                            QT_TRANSLATE_NOOP("SysInfoRoutes", "Metric") },
                               .flat = true,
                               .sorting = true })
{
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetRoutes::~SysInfoWidgetRoutes() = default;

std::string SysInfoWidgetRoutes::category() const
{
    return proto::system_info::kRoutes;
}

QTreeWidget* SysInfoWidgetRoutes::treeWidget()
{
    return ui.tree;
}

void SysInfoWidgetRoutes::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    if (!beginFill(ui.tree, system_info.has_routes()))
        return;

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/servers-network.png"));
    QList<QTreeWidgetItem*> items;

    for (const auto& route : system_info.routes().route())
    {
        auto* item = new QTreeWidgetItem();
        item->setIcon(0, icon);
        item->setText(0, QString::fromStdString(route.destonation()));
        item->setText(1, QString::fromStdString(route.mask()));
        item->setText(2, QString::fromStdString(route.gateway()));
        // The metric is written even when it is 0, so no cell in this column stays blank.
        item->setText(3, QString::number(route.metric()));
        items.append(item);
    }
    addRows(ui.tree, items);

    // One width per header, in pixels; the loop bound of 4 has to change together with the array.
    const int widths[] = { 150, 150, 150, 100 };
    for (int column = 0; column < 4; ++column)
        ui.tree->setColumnWidth(column, widths[column]);
}

} // namespace client
