/*
 * Builds a hardware and system summary from up to seven sections of one SystemInfo message. Each
 * section present collects its rows, leaving out what was not reported, and addGroup turns them
 * into a titled group if any rows remain. The groups gather in a local list in the order of the
 * code and reach the tree together at the end. Memory has one more level, with a node for each
 * module between the group and its parameters.
 */
#include "client/ui/sys_info_widget_summary.h"

#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QDateTime>
#include <QLocale>
#include <QTreeWidget>

namespace client {

namespace {

// The all-ones size a drive reports when its size cannot be read.
constexpr uint64_t kUnknownSize = ~0ULL;

// An empty string means that there is nothing to show, so callers can pass each field without
// checking it. A section whose fields are all empty thus ends with an empty row list, which
// addGroup drops.
void addText(QList<QTreeWidgetItem*>* rows, const QString& label, const std::string& value)
{
    if (!value.empty())
        rows->append(SysInfoWidget::createParameterItem(label, value));
}

// Zero is treated as not reported, so a processor with 0 packages and 8 cores gets only the
// "Cores" row.
void addNumber(QList<QTreeWidgetItem*>* rows, const QString& label, uint64_t value)
{
    if (value != 0)
        rows->append(SysInfoWidget::createParameterItem(label, QString::number(value)));
}

} // namespace

SysInfoWidgetSummary::SysInfoWidgetSummary(QWidget* parent)
    : SysInfoWidget(parent),
      ui(SysInfoForm::Options{ .family = SysInfoForm::Family::PARAMETER,
                               .form_name = "SysInfoSummary",
                               .headers = { QT_TRANSLATE_NOOP("SysInfoSummary", "Parameter"),
                                            QT_TRANSLATE_NOOP("SysInfoSummary", "Value") } })
{
    ui.setupUi(this);
    connectForm(&ui);
}

SysInfoWidgetSummary::~SysInfoWidgetSummary() = default;

std::string SysInfoWidgetSummary::category() const
{
    return proto::system_info::kSummary;
}

QTreeWidget* SysInfoWidgetSummary::treeWidget()
{
    return ui.tree;
}

// Each call replaces the previous content. A missing section is just skipped, so a message with
// none of them leaves an empty but enabled tree.
void SysInfoWidgetSummary::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    // The summary is made of seven sections checked one by one; its tree stays enabled.
    ui.tree->clear();
    ui.tree->setEnabled(true);

    QList<QTreeWidgetItem*> groups;
    auto addGroup = [&groups](const char* icon, const QString& name,
                              const QList<QTreeWidgetItem*>& rows)
    {
        // Sections without rows get no group, which avoids bare titles in the tree.
        if (!rows.isEmpty())
            groups.append(createGroupItem(common::themeIcon(QString::fromLatin1(icon)), name, rows));
    };

    if (system_info.has_computer())
    {
        const auto& computer = system_info.computer();
        QList<QTreeWidgetItem*> rows;
        addText(&rows, tr("Name"), computer.name());
        addText(&rows, tr("Domain"), computer.domain());
        addText(&rows, tr("Workgroup"), computer.workgroup());
        if (computer.uptime() != 0)
            rows.append(createParameterItem(tr("Uptime"), delayToString(computer.uptime())));
        addGroup(":/img/computer.png", tr("Computer"), rows);
    }

    if (system_info.has_operating_system())
    {
        const auto& os = system_info.operating_system();
        QList<QTreeWidgetItem*> rows;
        addText(&rows, tr("Name"), os.name());
        addText(&rows, tr("Version"), os.version());
        addText(&rows, tr("Architecture"), os.arch());
        addText(&rows, tr("License Key"), os.key());
        // The date arrives as seconds since the Unix epoch in UTC and is shown in the local time
        // zone and short format of the computer running this client. Without the check, 0 would
        // appear as a date around the start of 1970.
        if (os.install_date() != 0)
        {
            const QDateTime time = QDateTime::fromSecsSinceEpoch(
                static_cast<qint64>(os.install_date()), Qt::UTC).toLocalTime();
            rows.append(createParameterItem(
                tr("Install Date"), QLocale().toString(time, QLocale::ShortFormat)));
        }
        addGroup(":/img/operating-system.png", tr("Operating System"), rows);
    }

    if (system_info.has_motherboard())
    {
        const auto& board = system_info.motherboard();
        QList<QTreeWidgetItem*> rows;
        addText(&rows, tr("Manufacturer"), board.manufacturer());
        addText(&rows, tr("Model"), board.model());
        addGroup(":/img/motherboard.png", tr("Motherboard"), rows);
    }

    if (system_info.has_processor())
    {
        const auto& processor = system_info.processor();
        QList<QTreeWidgetItem*> rows;
        addText(&rows, tr("Model"), processor.model());
        addText(&rows, tr("Vendor"), processor.vendor());
        addNumber(&rows, tr("Packages"), processor.packages());
        addNumber(&rows, tr("Cores"), processor.cores());
        addNumber(&rows, tr("Threads"), processor.threads());
        addGroup(":/img/processor.png", tr("Processor"), rows);
    }

    if (system_info.has_bios())
    {
        const auto& bios = system_info.bios();
        QList<QTreeWidgetItem*> rows;
        addText(&rows, tr("Vendor"), bios.vendor());
        addText(&rows, tr("Version"), bios.version());
        addText(&rows, tr("Date"), bios.date());
        addGroup(":/img/bios.png", QStringLiteral("BIOS"), rows);
    }

    if (system_info.has_memory())
    {
        QList<QTreeWidgetItem*> modules;
        for (const auto& module : system_info.memory().module())
        {
            QList<QTreeWidgetItem*> rows;
            // Details are read only for a module that is present. An absent one gets the single
            // row "Installed: No", so its location still appears in the tree.
            if (module.present())
            {
                addText(&rows, tr("Manufacturer"), module.manufacturer());
                if (module.size() != 0)
                {
                    rows.append(createParameterItem(
                        tr("Size"), sizeToString(static_cast<int64_t>(module.size()))));
                }
                if (module.speed() != 0)
                {
                    rows.append(createParameterItem(
                        tr("Speed"), tr("%1 MHz").arg(module.speed())));
                }
                addText(&rows, tr("Type"), module.type());
                addText(&rows, tr("Form Factor"), module.form_factor());
                addText(&rows, tr("Part Number"), module.part_number());
            }
            else
            {
                rows.append(createParameterItem(tr("Installed"), tr("No")));
            }

            // Only a present module that reported no details gets here with no rows, and it is
            // left out before an item is created for it.
            if (rows.isEmpty())
                continue;

            auto* module_item = new QTreeWidgetItem();
            module_item->setText(0, QString::fromStdString(module.location()));
            module_item->addChildren(rows);
            modules.append(module_item);
        }
        // The module nodes take the place of parameter rows, so the Memory group is dropped when
        // no module was kept. The final loop expands the group but not the modules inside it.
        addGroup(":/img/memory.png", tr("Memory"), modules);
    }

    if (system_info.has_logical_drives())
    {
        QList<QTreeWidgetItem*> rows;
        for (const auto& drive : system_info.logical_drives().drive())
        {
            const QString path = QString::fromStdString(drive.path());
            // A path of "D:" with the file system "NTFS" gives "D: (NTFS)"; without a file system
            // the path stands alone.
            const QString label = drive.file_system().empty()
                ? path
                : QStringLiteral("%1 (%2)").arg(path, QString::fromStdString(drive.file_system()));

            QString value;
            // Sizes of 0 and all ones leave the value empty, but the drive keeps its row. The test
            // must come before the cast below, since all ones would turn into -1 as a signed
            // number.
            if (drive.total_size() != 0 && drive.total_size() != kUnknownSize)
            {
                value = tr("%1 (%2 free)")
                    .arg(sizeToString(static_cast<int64_t>(drive.total_size())),
                         sizeToString(static_cast<int64_t>(drive.free_size())));
            }
            rows.append(createParameterItem(label, value));
        }
        addGroup(":/img/drive.png", tr("Logical Drives"), rows);
    }

    ui.tree->addTopLevelItems(groups);
    // Items can be expanded only after the tree holds them, and sizing column 0 afterwards takes
    // the opened rows into account.
    for (QTreeWidgetItem* group : groups)
        group->setExpanded(true);
    ui.tree->resizeColumnToContents(0);
}

} // namespace client
