/*
 * Gives the category pages their shared parts: number formatting, clipboard copying, web search,
 * row building and the wiring between a tree and its actions. A page calls connectForm() or
 * setMenu() once from its constructor. From then on a right click goes through onContextMenu(),
 * which makes the clicked row current, and the chosen action reads that current row. When a reply
 * arrives, the page calls beginFill(), builds detached rows and hands them over with addRows().
 */
#include "client/ui/sys_info_widget.h"

#include "client/ui/sys_info_form.h"
#include "client/ui/sys_info_resources.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QStringList>
#include <QTreeWidget>
#include <QUrl>

namespace client {

namespace {

// Keeps four significant digits and drops trailing zeros, so 1536 bytes come out as "1.5 kB" and
// 1048575 bytes as "1024 kB".
QString scaled(double value, const QString& unit)
{
    return QStringLiteral("%1 %2").arg(value, 0, 'g', 4).arg(unit);
}

} // namespace

SysInfoWidget::SysInfoWidget(QWidget* parent)
    : QWidget(parent)
{
    initSysInfoResources();
}

SysInfoWidget::~SysInfoWidget() = default;

// Names only the category. A page whose data needs parameters overrides this, as the event log
// page does to add the log type and record range.
proto::system_info::SystemInfoRequest SysInfoWidget::request() const
{
    proto::system_info::SystemInfoRequest request;
    request.set_category(category());
    return request;
}

// static
QString SysInfoWidget::sizeToString(int64_t size)
{
    static constexpr int64_t kTB = 1LL << 40;
    static constexpr int64_t kGB = 1LL << 30;
    static constexpr int64_t kMB = 1LL << 20;
    static constexpr int64_t kKB = 1024;

    const double value = static_cast<double>(size);
    if (size >= kTB)
        return scaled(value / static_cast<double>(kTB), tr("TB"));
    if (size >= kGB)
        return scaled(value / static_cast<double>(kGB), tr("GB"));
    if (size >= kMB)
        return scaled(value / static_cast<double>(kMB), tr("MB"));
    if (size >= kKB)
        return scaled(value / static_cast<double>(kKB), tr("kB"));
    return scaled(value, tr("B"));
}

// static
QString SysInfoWidget::speedToString(uint64_t speed)
{
    // Steps are decimal here, unlike the binary ones for sizes: 1500000 gives "1.5 Mbps".
    const double value = static_cast<double>(speed);
    if (speed >= 1000000000ULL)
        return scaled(value / 1e9, tr("Gbps"));
    if (speed >= 1000000ULL)
        return scaled(value / 1e6, tr("Mbps"));
    if (speed >= 1000ULL)
        return scaled(value / 1e3, tr("Kbps"));
    return scaled(value, tr("bps"));
}

// static
QString SysInfoWidget::delayToString(uint64_t delay)
{
    // For example, 90061 seconds split into 1 day and a rest of 3661, which is 1 hour, 1 minute
    // and 1 second.
    const uint64_t days = delay / 86400;
    const uint64_t rest = delay % 86400;
    const uint64_t hours = rest / 3600;
    const uint64_t minutes = (rest % 3600) / 60;
    const uint64_t seconds = (rest % 3600) % 60;

    // Days of a 64-bit count exceed int; the plural form only needs a representative number.
    auto count = [](uint64_t value) { return static_cast<int>(std::min<uint64_t>(value, INT32_MAX)); };
    auto part = [&count](const char* text, uint64_t value)
    {
        QString result = tr(text, nullptr, count(value));
        // tr() takes an int, so a larger count was rendered as 2147483647; those digits are
        // swapped for the real ones. Only days can get that far, as the other parts stay below 60.
        if (value > INT32_MAX)
            result.replace(QString::number(INT32_MAX), QString::number(value));
        return result;
    };

    // Once a larger unit is present the smaller ones follow even when zero, so 86405 lists 1 day,
    // 0 hours, 0 minutes and 5 seconds. Seconds are always added, which keeps a zero delay from
    // giving an empty text.
    QStringList parts;
    if (days != 0)
        parts << part(QT_TR_N_NOOP("%n days"), days);
    if (days != 0 || hours != 0)
        parts << part(QT_TR_N_NOOP("%n hours"), hours);
    if (days != 0 || hours != 0 || minutes != 0)
        parts << part(QT_TR_N_NOOP("%n minutes"), minutes);
    parts << part(QT_TR_N_NOOP("%n seconds"), seconds);
    return parts.join(QLatin1Char(' '));
}

// static
void SysInfoWidget::copyRow(QTreeWidgetItem* item)
{
    if (!item)
        return;

    QString result;
    // The item's own columns are counted, not the tree's. Fewer than three make a name and value
    // pair such as "PATH: /bin"; wider rows are joined by spaces, with empty cells skipped.
    const int count = item->columnCount();
    if (count < 3)
    {
        result = item->text(0) + QStringLiteral(": ") + item->text(1);
    }
    else
    {
        for (int column = 0; column < count; ++column)
        {
            const QString text = item->text(column);
            if (!text.isEmpty())
                result += text + QLatin1Char(' ');
        }
        result.chop(1);
    }

    if (!result.isEmpty())
        QGuiApplication::clipboard()->setText(result);
}

// static
void SysInfoWidget::copyColumn(QTreeWidgetItem* item, int column)
{
    if (!item)
        return;

    const QString text = item->text(column);
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

// static
QString SysInfoWidget::searchUrl(const QString& text)
{
    return QStringLiteral("https://www.google.com/search?q=%1").arg(urlEncode(text));
}

// static
void SysInfoWidget::searchInGoogle(const QString& text)
{
    QDesktopServices::openUrl(QUrl(searchUrl(text), QUrl::TolerantMode));
}

// static
QString SysInfoWidget::urlEncode(const QString& str)
{
    static const char kHex[] = "0123456789abcdef";
    QString result;

    // Whole code points are needed so that a surrogate pair is classified and encoded as one
    // character.
    const QVector<uint> code_points = str.toUcs4();
    for (uint code_point : code_points)
    {
        const QString ch = QString::fromUcs4(&code_point, 1);
        // Letters and decimal digits of any script stay as they are and the rest is escaped: "a
        // b&c" becomes "a+b%26c".
        const bool letter_or_digit = QChar::isLetter(code_point) ||
                                     QChar::category(code_point) == QChar::Number_DecimalDigit;
        if (letter_or_digit || code_point == '-' || code_point == '.' || code_point == '_' ||
            code_point == '~')
        {
            result += ch;
        }
        else if (code_point == ' ')
        {
            result += QLatin1Char('+');
        }
        else
        {
            const QByteArray bytes = ch.toUtf8();
            for (char byte : bytes)
            {
                // char may be signed; without the cast a byte of 0x80 or more could shift to a
                // negative index into kHex.
                const auto value = static_cast<unsigned char>(byte);
                result += QLatin1Char('%');
                result += QLatin1Char(kHex[value >> 4]);
                result += QLatin1Char(kHex[value & 0x0F]);
            }
        }
    }
    return result;
}

// static
QTreeWidgetItem* SysInfoWidget::createParameterItem(const QString& label, const QString& value)
{
    auto* item = new QTreeWidgetItem();
    item->setText(0, label);
    item->setText(1, value);
    return item;
}

// static
QTreeWidgetItem* SysInfoWidget::createParameterItem(const QString& label, const std::string& value)
{
    return createParameterItem(label, QString::fromStdString(value));
}

// static
QTreeWidgetItem* SysInfoWidget::createGroupItem(const QIcon& icon, const QString& name,
                                                const QList<QTreeWidgetItem*>& children)
{
    auto* group = new QTreeWidgetItem();
    group->setIcon(0, icon);
    for (QTreeWidgetItem* child : children)
    {
        child->setIcon(0, icon);
        for (int i = 0; i < child->childCount(); ++i)
            child->child(i)->setIcon(0, icon);
    }
    group->setText(0, name);
    // The group now owns the children; the caller has to put the group itself into a tree or
    // delete it.
    group->addChildren(children);
    return group;
}

void SysInfoWidget::onContextMenu(const QPoint& point)
{
    if (!menu_tree_)
        return;

    QTreeWidgetItem* item = menu_tree_->itemAt(point);
    if (!item)
        return;

    menu_tree_->setCurrentItem(item);

    QMenu menu;
    for (QAction* action : menu_actions_)
    {
        if (action)
            menu.addAction(action);
        else
            menu.addSeparator();
    }
    // The point is relative to the viewport, not to the tree with its header, so the viewport has
    // to map it. exec() blocks until the menu closes, and the menu only borrows the actions.
    menu.exec(menu_tree_->viewport()->mapToGlobal(point));
}

// The form must have been set up already, since its tree and actions are dereferenced here.
void SysInfoWidget::connectForm(SysInfoForm* form, int search_column)
{
    QTreeWidget* tree = form->tree;

    connect(form->action_copy_row, &QAction::triggered, this,
            [tree]() { copyRow(tree->currentItem()); });

    if (form->family() == SysInfoForm::Family::PARAMETER)
    {
        connect(form->action_copy_name, &QAction::triggered, this,
                [tree]() { copyColumn(tree->currentItem(), 0); });
        connect(form->action_copy_value, &QAction::triggered, this,
                [tree]() { copyColumn(tree->currentItem(), 1); });
    }
    else
    {
        // itemEntered is emitted only while mouse tracking is on. Copying a value takes the column
        // last hovered, because a triggered action carries no column.
        tree->setMouseTracking(true);
        connect(tree, &QTreeWidget::itemEntered, this,
                [this](QTreeWidgetItem* /* item */, int column) { current_column = column; });
        connect(form->action_copy_value, &QAction::triggered, this,
                [this, tree]() { copyColumn(tree->currentItem(), current_column); });
    }

    if (form->action_search)
    {
        connect(form->action_search, &QAction::triggered, this, [tree, search_column]()
        {
            QTreeWidgetItem* item = tree->currentItem();
            if (!item)
                return;
            const QString text = item->text(search_column);
            if (!text.isEmpty())
                searchInGoogle(text);
        });
    }

    setMenu(tree, form->menuActions());
}

// The request signal fires only if the tree's context menu policy is Qt::CustomContextMenu. Call
// this once per page, as a second call would add further connections.
void SysInfoWidget::setMenu(QTreeWidget* tree, const QList<QAction*>& actions)
{
    menu_tree_ = tree;
    menu_actions_ = actions;

    connect(tree, &QTreeWidget::customContextMenuRequested, this, &SysInfoWidget::onContextMenu);
    connect(tree, &QTreeWidget::itemDoubleClicked, this,
            [](QTreeWidgetItem* item, int /* column */) { copyRow(item); });
}

// static
bool SysInfoWidget::beginFill(QTreeWidget* tree, bool has_section)
{
    tree->clear();
    // A reply without the section must not lock the page for good: the next one that carries
    // it makes the tree usable again.
    tree->setEnabled(has_section);
    return has_section;
}

// static
void SysInfoWidget::addRows(QTreeWidget* tree, const QList<QTreeWidgetItem*>& items)
{
    const bool sorting = tree->isSortingEnabled();
    if (sorting)
        tree->setSortingEnabled(false);
    tree->addTopLevelItems(items);
    // Turning sorting back on sorts at once by the header's current column and order, so the
    // user's choice survives a refresh.
    if (sorting)
        tree->setSortingEnabled(true);
}

} // namespace client
