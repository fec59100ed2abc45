/*
 * Builds the page that lists installed programs. The constructor describes a five-column form,
 * sets it up and has connectForm() wire its copy and search actions; each reply then goes to
 * setSystemInfo(), which replaces the rows. The column order is shared by the headers, the
 * setText() calls and the widths, so the three have to change together.
 */
#include "client/ui/sys_info_widget_applications.h"

#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

namespace client {

SysInfoWidgetApplications::SysInfoWidgetApplications(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::LIST_SEARCH,
                               .form_name = "SysInfoApplications",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoApplications", "Name"),
                                            QT_TRANSLATE_NOOP("SysInfoApplications", "Version"),
                                            QT_TRANSLATE_NOOP("SysInfoApplications", "Publisher"),
                                            QT_TRANSLATE_NOOP("SysInfoApplications", "Install Date"),
                                            QT_TRANSLATE_NOOP("SysInfoApplications", "Install Location") },
                               .search_action = "action_search_in_google",
                               .flat = true,
                               .sorting = true })
{
    // setupUi() has to come first, because connectForm() dereferences the form's tree and actions.
    // Column 0, the name, is what the search looks up.
    ui.setupUi(this);
    connectForm(&ui, 0);
}

SysInfoWidgetApplications::~SysInfoWidgetApplications() = default;

std::string SysInfoWidgetApplications::category() const
{
    return proto::system_info::kApplications;
}

QTreeWidget* SysInfoWidgetApplications::treeWidget()
{
    return ui.tree;
}

void SysInfoWidgetApplications::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    // Without the section the page stops here, with its tree empty and disabled.
    if (!beginFill(ui.tree, system_info.has_applications()))
        return;

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/applications.png"));
    QList<QTreeWidgetItem*> items;

    for (const auto& application : system_info.applications().application())
    {
        auto* item = new QTreeWidgetItem();
        item->setIcon(0, icon);
        item->setText(0, QString::fromStdString(application.name()));
        item->setText(1, QString::fromStdString(application.version()));
        item->setText(2, QString::fromStdString(application.publisher()));
        item->setText(3, QString::fromStdString(application.install_date()));
        item->setText(4, QString::fromStdString(application.install_location()));
        items.append(item);
    }
    addRows(ui.tree, items);

    // Applied on every reply that has the section, so a width the user dragged is reset by a
    // refresh.
    const int widths[] = { 250, 100, 170, 80, 100 };
    for (int column = 0; column < 5; ++column)
        ui.tree->setColumnWidth(column, widths[column]);
}

} // namespace client
