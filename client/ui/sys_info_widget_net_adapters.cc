/*
 * Shows every network adapter in a SystemInfo message as an expanded tree group titled with its
 * connection name. The constructor sets up a two-column form, and setSystemInfo then fills
 * ui.tree, the same tree that treeWidget hands out. Rows are built detached, wrapped in one group
 * per adapter, and passed to the tree together at the end. Empty or zero fields give no row, while
 * the DHCP flag is shown for each adapter.
 */
#include "client/ui/sys_info_widget_net_adapters.h"

#include "base/logging.h"
#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QTreeWidget>

#include <functional>

namespace client {

// QT_TRANSLATE_NOOP only marks the headers for translation and leaves the literals unchanged.
// Their context matches form_name, not the class name that tr() uses below.
SysInfoWidgetNetAdapters::SysInfoWidgetNetAdapters(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::PARAMETER,
                               .form_name = "SysInfoNetAdapters",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoNetAdapters", "Parameter"),
                                            QT_TRANSLATE_NOOP("SysInfoNetAdapters", "Value") } })
{
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetNetAdapters::~SysInfoWidgetNetAdapters() = default;

std::string SysInfoWidgetNetAdapters::category() const
{
    return proto::system_info::kNetworkAdapters;
}

QTreeWidget* SysInfoWidgetNetAdapters::treeWidget()
{
    return ui.tree;
}

void SysInfoWidgetNetAdapters::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    // When this returns false nothing is added, so the adapter list is read only when the message
    // carries it.
    if (!beginFill(ui.tree, system_info.has_network_adapters()))
    {
        LOG(INFO) << "No network adapters";
        return;
    }

    const QIcon icon = common::themeIcon(QStringLiteral(":/img/graphic-card.png"));
    QList<QTreeWidgetItem*> groups;

    for (const auto& adapter : system_info.network_adapters().adapter())
    {
        QList<QTreeWidgetItem*> rows;
        if (!adapter.adapter_name().empty())
            rows.append(createParameterItem(tr("Adapter Name"), adapter.adapter_name()));
        if (!adapter.iface().empty())
            rows.append(createParameterItem(tr("Interface Type"), adapter.iface()));
        if (adapter.speed() != 0)
            rows.append(createParameterItem(tr("Connection Speed"), speedToString(adapter.speed())));
        if (!adapter.mac().empty())
            rows.append(createParameterItem(tr("MAC Address"), adapter.mac()));
        rows.append(createParameterItem(tr("DHCP Enabled"),
                                        adapter.dhcp_enabled() ? tr("Yes") : tr("No")));

        // One entry keeps the plain label; several are numbered from 1.
        auto addList = [&rows](const QString& plain, const QString& numbered, int count,
                               const std::function<QString(int)>& value)
        {
            // A count of 0 adds nothing and 1 gives "Gateway"; with 2 entries, i runs over 0 and 1
            // and gives "Gateway #1" and "Gateway #2".
            for (int i = 0; i < count; ++i)
            {
                rows.append(createParameterItem(count == 1 ? plain : numbered.arg(i + 1),
                                                value(i)));
            }
        };

        addList(tr("DHCP Server"), tr("DHCP Server #%1"), adapter.dhcp_size(),
                [&adapter](int i) { return QString::fromStdString(adapter.dhcp(i)); });
        addList(tr("Address"), tr("Address #%1"), adapter.address_size(), [&adapter](int i)
        {
            return QStringLiteral("%1 / %2").arg(QString::fromStdString(adapter.address(i).ip()),
                                                QString::fromStdString(adapter.address(i).mask()));
        });
        addList(tr("Gateway"), tr("Gateway #%1"), adapter.gateway_size(),
                [&adapter](int i) { return QString::fromStdString(adapter.gateway(i)); });
        addList(QStringLiteral("DNS"), QStringLiteral("DNS #%1"), adapter.dns_size(),
                [&adapter](int i) { return QString::fromStdString(adapter.dns(i)); });

        groups.append(createGroupItem(icon, QString::fromStdString(adapter.connection_name()), rows));
    }

    ui.tree->addTopLevelItems(groups);
    // Groups can be expanded only once they belong to a tree, so this follows addTopLevelItems.
    // The resize comes last so that it can measure the child rows now visible.
    for (QTreeWidgetItem* group : groups)
        group->setExpanded(true);
    ui.tree->resizeColumnToContents(0);
}

} // namespace client
