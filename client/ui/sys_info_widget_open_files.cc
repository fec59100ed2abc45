/*
 * Lists open files as flat rows with path, user and lock count. setSystemInfo builds all items
 * without a parent, hands them to addRows in one call, and then sets the column widths.
 */
#include "client/ui/sys_info_widget_open_files.h"

#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

namespace client {

// The order of the headers fixes the column numbers used in setSystemInfo: 0 is the path, 1 the
// user and 2 the lock count. A new column needs a header, a setText call and a width.
SysInfoWidgetOpenFiles::SysInfoWidgetOpenFiles(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::LIST,
                               .form_name = "SysInfoOpenFiles",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoOpenFiles", "File Path"),
                                            QT_TRANSLATE_NOOP("SysInfoOpenFiles", "User Name"),
                                            QT_TRANSLATE_NOOP("SysInfoOpenFiles", "Lock Count") },
                               .flat = true,
                               .sorting = true })
{
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetOpenFiles::~SysInfoWidgetOpenFiles() = default;

std::string SysInfoWidgetOpenFiles::category() const
{
    return proto::system_info::kOpenFiles;
}

QTreeWidget* SysInfoWidgetOpenFiles::treeWidget()
{
    return ui.tree;
}

void SysInfoWidgetOpenFiles::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    if (!beginFill(ui.tree, system_info.has_open_files()))
        return;

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/folder-share.png"));
    QList<QTreeWidgetItem*> items;

    for (const auto& file : system_info.open_files().open_file())
    {
        auto* item = new QTreeWidgetItem();
        item->setIcon(0, icon);
        item->setText(0, QString::fromStdString(file.file_path()));
        item->setText(1, QString::fromStdString(file.user_name()));
        item->setText(2, QString::number(file.lock_count()));
        items.append(item);
    }
    addRows(ui.tree, items);

    // Widths are in pixels and follow the header order. The loop bound must match the array
    // length, and the widths are applied again on each successful fill.
    const int widths[] = { 250, 120, 100 };
    for (int column = 0; column < 3; ++column)
        ui.tree->setColumnWidth(column, widths[column]);
}

} // namespace client
