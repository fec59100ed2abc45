/*
 * Shows the shared folders of a SystemInfo message as expanded groups of parameter and value rows,
 * one group per share. The constructor prepares the form once; after that, setSystemInfo fills
 * ui.tree whenever it gets a message with the shares section.
 */
#include "client/ui/sys_info_widget_net_shares.h"

#include "base/logging.h"
#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

namespace client {

namespace {

// A max_uses value with all 32 bits set means that the share has no limit, so it is compared
// before being printed as a number.
constexpr uint32_t kUnlimitedUses = 0xFFFFFFFF;

} // namespace

SysInfoWidgetNetShares::SysInfoWidgetNetShares(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::PARAMETER,
                               .form_name = "SysInfoNetShares",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoNetShares", "Parameter"),
                                            QT_TRANSLATE_NOOP("SysInfoNetShares", "Value") } })
{
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetNetShares::~SysInfoWidgetNetShares() = default;

std::string SysInfoWidgetNetShares::category() const
{
    return proto::system_info::kNetworkShares;
}

QTreeWidget* SysInfoWidgetNetShares::treeWidget()
{
    return ui.tree;
}

void SysInfoWidgetNetShares::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    if (!beginFill(ui.tree, system_info.has_network_shares()))
    {
        LOG(INFO) << "No network shares";
        return;
    }

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/folder-share.png"));
    QList<QTreeWidgetItem*> groups;

    for (const auto& share : system_info.network_shares().share())
    {
        QList<QTreeWidgetItem*> rows;
        if (!share.description().empty())
            rows.append(createParameterItem(tr("Description"), share.description()));
        if (!share.type().empty())
            rows.append(createParameterItem(tr("Type"), share.type()));
        if (!share.local_path().empty())
            rows.append(createParameterItem(tr("Local Path"), share.local_path()));
        // Zero is a meaningful count here, so this row is added without a check, unlike the text
        // fields above.
        rows.append(createParameterItem(tr("Current Uses"), QString::number(share.current_uses())));
        // A limit of 10 is shown as "10", while 4294967295 equals kUnlimitedUses and is shown as
        // "Not limited".
        rows.append(createParameterItem(
            tr("Maximum Uses"),
            share.max_uses() == kUnlimitedUses ? tr("Not limited") : QString::number(share.max_uses())));

        groups.append(createGroupItem(icon, QString::fromStdString(share.name()), rows));
    }

    ui.tree->addTopLevelItems(groups);
    // Expanding needs items that are already in the tree, and the first column is sized only after
    // the nested labels become visible.
    for (QTreeWidgetItem* group : groups)
        group->setExpanded(true);
    ui.tree->resizeColumnToContents(0);
}

} // namespace client
