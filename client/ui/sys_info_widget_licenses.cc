/*
 * Shows licence records as a two-column tree, with a group for each product and its fields as rows
 * below. The base class supplies the fill check and the item builders, and the form supplies the
 * tree. A reply is turned into detached groups first, which are then added to the tree together,
 * expanded and measured, in that order.
 */
#include "client/ui/sys_info_widget_licenses.h"

#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

namespace client {

// QT_TRANSLATE_NOOP only marks the headers for translation and leaves the text as it is; its
// context is the same string as form_name.
SysInfoWidgetLicenses::SysInfoWidgetLicenses(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::PARAMETER,
                               .form_name = "SysInfoLicenses",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoLicenses", "Parameter"),
                                            QT_TRANSLATE_NOOP("SysInfoLicenses", "Value") } })
{
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetLicenses::~SysInfoWidgetLicenses() = default;

std::string SysInfoWidgetLicenses::category() const
{
    return proto::system_info::kLicenses;
}

QTreeWidget* SysInfoWidgetLicenses::treeWidget()
{
    return ui.tree;
}

void SysInfoWidgetLicenses::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    if (!beginFill(ui.tree, system_info.has_licenses()))
        return;

    using Field = proto::system_info::Licenses::License::Field;
    auto label = [](Field::Type type)
    {
        switch (type)
        {
            case Field::TYPE_OWNER: return tr("Owner");
            case Field::TYPE_ORGANIZATION: return tr("Organization");
            case Field::TYPE_PRODUCT_KEY: return tr("Product Key");
            case Field::TYPE_PRODUCT_ID: return tr("Product ID");
            case Field::TYPE_LICENSE_VERSION: return tr("License Version");
            case Field::TYPE_LICENSE_TYPE: return tr("License Type");
            // A type without a case of its own still shows its value, under this label.
            default: return tr("Unknown Field");
        }
    };

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/license-key.png"));
    QList<QTreeWidgetItem*> groups;

    for (const auto& license : system_info.licenses().license())
    {
        QList<QTreeWidgetItem*> rows;
        for (const auto& field : license.field())
        {
            if (!field.value().empty())
                rows.append(createParameterItem(label(field.type()), field.value()));
        }

        // A product whose values are all empty gets no group, so no bare heading appears.
        if (!rows.isEmpty())
            groups.append(createGroupItem(icon, QString::fromStdString(license.product_name()), rows));
    }

    ui.tree->addTopLevelItems(groups);
    // Expanding works only once an item is in a tree, so it follows the insertion. It also
    // precedes the resize, which measures laid-out rows and would miss collapsed ones.
    for (QTreeWidgetItem* group : groups)
        group->setExpanded(true);
    ui.tree->resizeColumnToContents(0);
}

} // namespace client
