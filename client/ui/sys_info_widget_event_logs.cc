/*
 * Shows one log of the remote computer page by page, with the selected event's description below
 * the list. Choosing a page or log type sets start_record and emits a request; building that
 * request disables the navigation controls, and the reply in setSystemInfo() enables them again.
 * The reply also recomputes the page list from the total record count and selects the first row,
 * which fills the description pane. The page has its own Form, so the constructor makes the
 * connections that connectForm() makes elsewhere.
 */
#include "client/ui/sys_info_widget_event_logs.h"

#include "base/logging.h"
#include "client/ui/sys_info_widget_event_logs_form.h"
#include "common/ui/theme_icon.h"
#include "proto/system_info_constants.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace client {

namespace {

// The column is hidden in the list and serves as storage: onCurrentItemChanged() reads the
// description from it. It has to match the last entry of the header array.
constexpr int kDescriptionColumn = 5;

// A row that sorts by the event's time in the time column and by text elsewhere.
class EventItem final : public QTreeWidgetItem
{
public:
    explicit EventItem(int64_t time) : time(time) {}

    // The time column shows locale-formatted text, which need not sort chronologically, so the raw
    // seconds are compared there. The cast relies on every row of this tree being an EventItem; a
    // row of another type must not be added. An item outside a tree has no sort column and takes
    // the base comparison.
    bool operator<(const QTreeWidgetItem& other) const final
    {
        const QTreeWidget* tree = treeWidget();
        if (tree && tree->sortColumn() == 0)
            return time < static_cast<const EventItem&>(other).time;
        return QTreeWidgetItem::operator<(other);
    }

    const int64_t time;
};

} // namespace

// Everything is created below the page widget, whose destruction deletes it, so the Form's
// pointers need no cleanup of their own. retranslateUi() comes last because it sets texts on
// objects created here.
void SysInfoWidgetEventLogs::Form::setupUi(QWidget* widget)
{
    if (widget->objectName().isEmpty())
        widget->setObjectName(QStringLiteral("SysInfoEventLogs"));
    widget->resize(715, 495);

    action_copy_row = new QAction(widget);
    action_copy_row->setObjectName(QStringLiteral("action_copy_row"));
    action_copy_value = new QAction(widget);
    action_copy_value->setObjectName(QStringLiteral("action_copy_value"));

    verticalLayout_2 = new QVBoxLayout(widget);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(5);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);

    frame_filter = new QFrame(widget);
    frame_filter->setObjectName(QStringLiteral("frame_filter"));
    frame_filter->setFrameShape(QFrame::StyledPanel);
    horizontalLayout = new QHBoxLayout(frame_filter);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(5, 5, 5, 5);
    button_prev = new QPushButton(frame_filter);
    button_prev->setObjectName(QStringLiteral("button_prev"));
    horizontalLayout->addWidget(button_prev);
    button_next = new QPushButton(frame_filter);
    button_next->setObjectName(QStringLiteral("button_next"));
    horizontalLayout->addWidget(button_next);
    combobox_page = new QComboBox(frame_filter);
    combobox_page->setObjectName(QStringLiteral("combobox_page"));
    horizontalLayout->addWidget(combobox_page);
    // The expanding spacer takes the free width and so pushes the type selector to the right edge.
    horizontalLayout->addItem(new QSpacerItem(511, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    label_type = new QLabel(frame_filter);
    label_type->setObjectName(QStringLiteral("label_type"));
    horizontalLayout->addWidget(label_type);
    combobox_type = new QComboBox(frame_filter);
    combobox_type->setObjectName(QStringLiteral("combobox_type"));
    horizontalLayout->addWidget(combobox_type);
    verticalLayout_2->addWidget(frame_filter);

    splitter = new QSplitter(widget);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setOrientation(Qt::Vertical);

    tree = new QTreeWidget(splitter);
    tree->setObjectName(QStringLiteral("tree"));
    // Without this policy the tree would not emit customContextMenuRequested, on which setMenu()
    // relies.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setProperty("showDropIndicator", QVariant(false));
    tree->setIconSize(QSize(16, 16));
    tree->setIndentation(0);
    tree->setSortingEnabled(true);
    tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Must equal the number of headers that retranslateUi() sets.
    tree->setColumnCount(6);
    splitter->addWidget(tree);

    frame_description = new QFrame(splitter);
    frame_description->setObjectName(QStringLiteral("frame_description"));
    frame_description->setFrameShape(QFrame::StyledPanel);
    frame_description->setFrameShadow(QFrame::Plain);
    verticalLayout = new QVBoxLayout(frame_description);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(5, 5, 5, 5);
    label_description = new QLabel(frame_description);
    label_description->setObjectName(QStringLiteral("label_description"));
    verticalLayout->addWidget(label_description);
    edit_description = new QPlainTextEdit(frame_description);
    edit_description->setObjectName(QStringLiteral("edit_description"));
    edit_description->setReadOnly(true);
    verticalLayout->addWidget(edit_description);
    splitter->addWidget(frame_description);
    verticalLayout_2->addWidget(splitter);

    retranslateUi(widget);
}

void SysInfoWidgetEventLogs::Form::retranslateUi(QWidget* widget)
{
    // The lookup happens at run time with a variable, so each literal is also wrapped in
    // QT_TRANSLATE_NOOP to be found for translation. Both have to name the same context.
    auto translated = [](const char* text)
    {
        return QCoreApplication::translate("SysInfoEventLogs", text);
    };

    widget->setWindowTitle(QString());
    action_copy_row->setText(translated(QT_TRANSLATE_NOOP("SysInfoEventLogs", "Copy Row")));
    action_copy_value->setText(translated(QT_TRANSLATE_NOOP("SysInfoEventLogs", "Copy Value")));
    button_prev->setText(translated(QT_TRANSLATE_NOOP("SysInfoEventLogs", "Previous")));
    button_next->setText(translated(QT_TRANSLATE_NOOP("SysInfoEventLogs", "Next")));
    label_type->setText(translated(QT_TRANSLATE_NOOP("SysInfoEventLogs", "Events type")));
    label_description->setText(translated(QT_TRANSLATE_NOOP("SysInfoEventLogs", "Description")));

    const char* headers[] = { QT_TRANSLATE_NOOP("SysInfoEventLogs", "Time"),
                              QT_TRANSLATE_NOOP("SysInfoEventLogs", "Level"),
                              QT_TRANSLATE_NOOP("SysInfoEventLogs", "Category"),
                              QT_TRANSLATE_NOOP("SysInfoEventLogs", "Event ID"),
                              QT_TRANSLATE_NOOP("SysInfoEventLogs", "Source"),
                              QT_TRANSLATE_NOOP("SysInfoEventLogs", "Description") };
    for (int column = 5; column >= 0; --column)
        tree->headerItem()->setText(column, translated(headers[column]));
}

SysInfoWidgetEventLogs::SysInfoWidgetEventLogs(QWidget* parent)
    : SysInfoWidget(parent),
      ui(std::make_unique<Form>())
{
    ui->setupUi(this);

    using EventLogs = proto::system_info::EventLogs;
    // The protocol's type number travels as item data, so requests depend neither on the entry's
    // position nor on its translated text.
    ui->combobox_type->addItem(tr("Application"), static_cast<int>(EventLogs::TYPE_APPLICATION));
    ui->combobox_type->addItem(tr("Security"), static_cast<int>(EventLogs::TYPE_SECURITY));
    ui->combobox_type->addItem(tr("System"), static_cast<int>(EventLogs::TYPE_SYSTEM));
    // The system log is preselected, so the first request() asks for it unless the user picks
    // another type.
    ui->combobox_type->setCurrentIndex(ui->combobox_type->findData(static_cast<int>(EventLogs::TYPE_SYSTEM)));

    QTreeWidget* tree = ui->tree;
    tree->setColumnHidden(kDescriptionColumn, true);
    tree->setMouseTracking(true);

    connect(ui->action_copy_row, &QAction::triggered, this,
            [tree]() { copyRow(tree->currentItem()); });
    connect(ui->action_copy_value, &QAction::triggered, this,
            [this, tree]() { copyColumn(tree->currentItem(), current_column); });
    setMenu(tree, { ui->action_copy_row, ui->action_copy_value });
    // Remembers the hovered column for the value-copy action; it needs the mouse tracking switched
    // on above.
    connect(tree, &QTreeWidget::itemEntered, this,
            [this](QTreeWidgetItem* /* item */, int column) { current_column = column; });
    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* /* previous */)
    {
        onCurrentItemChanged(current);
    });

    // Both buttons call onPageActivated() directly and leave the combo box alone; it moves only
    // when the reply arrives. From index 0 of 3 pages, "Next" requests index 1, while at index 2
    // the check against the count stops it.
    connect(ui->button_next, &QPushButton::clicked, this, [this]()
    {
        const int index = ui->combobox_page->currentIndex() + 1;
        if (index < ui->combobox_page->count())
            onPageActivated(index);
    });
    connect(ui->button_prev, &QPushButton::clicked, this, [this]()
    {
        const int index = ui->combobox_page->currentIndex() - 1;
        if (index >= 0)
            onPageActivated(index);
    });
    // activated is emitted for user choices only. With currentIndexChanged, the clearing,
    // refilling and selecting done in setSystemInfo() would each be able to send another request,
    // and its reply the next one.
    connect(ui->combobox_page, QOverload<int>::of(&QComboBox::activated),
            this, &SysInfoWidgetEventLogs::onPageActivated);
    connect(ui->combobox_type, QOverload<int>::of(&QComboBox::activated),
            this, [this](int index) { onTypeActivated(index); });

    // Starts with the description pane empty and disabled, as no row is selected yet.
    onCurrentItemChanged(nullptr);
}

// Destroying ui requires Form to be a complete type, which it is at this point.
SysInfoWidgetEventLogs::~SysInfoWidgetEventLogs() = default;

std::string SysInfoWidgetEventLogs::category() const
{
    return proto::system_info::kEventLogs;
}

// Repeats the selected type and the current start, so a refresh asks for the page being shown, not
// the first one.
proto::system_info::SystemInfoRequest SysInfoWidgetEventLogs::request() const
{
    return createRequest(ui->combobox_type->currentData().toInt(), start_record);
}

QTreeWidget* SysInfoWidgetEventLogs::treeWidget()
{
    return ui->tree;
}

// Although const, this disables the navigation controls, so that no second request can be started
// from them while one is pending. Only setSystemInfo() enables them again; a request that is built
// but never answered leaves them disabled.
proto::system_info::SystemInfoRequest SysInfoWidgetEventLogs::createRequest(
    int type, uint32_t start) const
{
    ui->button_next->setEnabled(false);
    ui->button_prev->setEnabled(false);
    ui->combobox_page->setEnabled(false);
    ui->combobox_type->setEnabled(false);

    proto::system_info::SystemInfoRequest request;
    request.set_category(category());
    proto::system_info::EventLogsData* data = request.mutable_event_logs_data();
    data->set_type(static_cast<proto::system_info::EventLogs::Type>(type));
    data->set_record_start(start);
    data->set_record_count(kRecordsPerPage);
    return request;
}

void SysInfoWidgetEventLogs::setSystemInfo(const proto::system_info::SystemInfo& system_info)
{
    QTreeWidget* tree = ui->tree;
    tree->clear();
    // Enabled before the section is checked, so that after a reply without event logs the user can
    // still switch to another type. This is also why beginFill(), which knows only the tree, does
    // not suffice here.
    ui->combobox_type->setEnabled(true);

    if (!system_info.has_event_logs())
    {
        tree->setEnabled(false);
        ui->button_next->setEnabled(false);
        ui->button_prev->setEnabled(false);
        ui->combobox_page->setEnabled(false);
        return;
    }
    tree->setEnabled(true);

    const proto::system_info::EventLogs& event_logs = system_info.event_logs();
    total_records = event_logs.total_records();
    // A start offset belongs to one log. When the reply is for another type than the last one,
    // counting begins at the first page again.
    if (event_logs.type() != current_type)
    {
        current_type = event_logs.type();
        start_record = 0;
    }

    ui->combobox_page->clear();
    ui->combobox_page->setEnabled(true);

    // Rounds up: with 100 records per page, 250 records would need 3 pages. The lower bound makes
    // an empty log read "Page 1/1", and the upper bound limits the length of the list, so records
    // past the last listed page cannot be picked.
    uint32_t page_count = total_records / kRecordsPerPage;
    if (total_records % kRecordsPerPage != 0)
        ++page_count;
    page_count = std::clamp<uint32_t>(page_count, 1, kMaxPages);

    QStringList pages;
    pages.reserve(static_cast<int>(page_count));
    for (uint32_t page = 1; page <= page_count; ++page)
        pages.append(tr("Page %1/%2").arg(page).arg(page_count));
    ui->combobox_page->addItems(pages);

    const uint32_t page_index = start_record / kRecordsPerPage;
    ui->button_prev->setEnabled(page_index > 0);
    // Written with an addition because page_count - 1 would be unsigned arithmetic; with one page
    // and index 0, 1 < 1 is false and the button stays disabled.
    ui->button_next->setEnabled(page_index + 1 < page_count);

    LOG(INFO) << "Events count: " << event_logs.event_size();
    LOG(INFO) << "Current page: " << page_index << " (total: " << total_records
              << " start: " << start_record << ")";
    if (page_index < page_count)
        ui->combobox_page->setCurrentIndex(static_cast<int>(page_index));

    // Pairs the level's text with an index into icons below, so the order of that array matters.
    // Audit results have no icons of their own: success borrows the information icon and failure
    // the warning icon.
    auto levelText = [](proto::system_info::EventLogs::Event::Level level)
    {
        using Event = proto::system_info::EventLogs::Event;
        switch (level)
        {
            case Event::LEVEL_INFORMATION: return std::make_pair(tr("Information"), 0);
            case Event::LEVEL_WARNING: return std::make_pair(tr("Warning"), 1);
            case Event::LEVEL_ERROR: return std::make_pair(tr("Error"), 2);
            case Event::LEVEL_AUDIT_SUCCESS: return std::make_pair(tr("Audit Success"), 0);
            case Event::LEVEL_AUDIT_FAILURE: return std::make_pair(tr("Audit Failure"), 1);
            default: return std::make_pair(tr("Unknown"), 0);
        }
    };
    const QIcon icons[] = { common::themeIcon(QStringLiteral(":/img/information.png")),
                            common::themeIcon(QStringLiteral(":/img/warning.png")),
                            common::themeIcon(QStringLiteral(":/img/error.png")) };
    const QLocale locale;

    QList<QTreeWidgetItem*> items;
    items.reserve(event_logs.event_size());
    for (const auto& event : event_logs.event())
    {
        const auto time = static_cast<int64_t>(event.time());
        // The raw seconds are kept for sorting, while the cell shows them converted from UTC to
        // the time zone of the computer running this client.
        auto* item = new EventItem(time);
        const auto [level, icon] = levelText(event.level());
        item->setIcon(0, icons[icon]);
        item->setText(0, locale.toString(QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toLocalTime(),
                                         QLocale::ShortFormat));
        item->setText(1, level);
        item->setText(2, QString::fromStdString(event.category()));
        item->setText(3, QString::number(event.event_id()));
        item->setText(4, QString::fromStdString(event.source()));
        item->setText(kDescriptionColumn, QString::fromStdString(event.description()));
        items.append(item);
    }
    // All rows are complete by now, so the one sort that follows compares final values.
    addRows(tree, items);

    // Five widths for six columns, as the description column is hidden.
    const int widths[] = { 150, 120, 80, 80, 140 };
    for (int column = 0; column < 5; ++column)
        tree->setColumnWidth(column, widths[column]);

    // Has to follow addRows(), so that the first row in sorted order is taken. Making it current
    // triggers onCurrentItemChanged(), which shows its description.
    if (tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
}

void SysInfoWidgetEventLogs::onPageActivated(int index)
{
    // A negative index cast to uint32_t would turn into a huge record number.
    if (index < 0)
        return;

    // Must be stored before request() is called, which reads it. Index 0 gives record 0, index 2
    // twice kRecordsPerPage.
    start_record = static_cast<uint32_t>(index) * kRecordsPerPage;
    LOG(INFO) << "Page activated: " << index << " (start: " << start_record << ")";
    emit systemInfoRequest(request());
}

void SysInfoWidgetEventLogs::onTypeActivated(int index)
{
    // The new type's rows start at its first record; keeping the old start would leave the page
    // list pointing at a page the rows do not come from when the same type is chosen again.
    start_record = 0;
    // The type comes from the activated entry's data. current_type is left alone until the reply
    // confirms the type.
    emit systemInfoRequest(createRequest(ui->combobox_type->itemData(index).toInt(), 0));
}

void SysInfoWidgetEventLogs::onCurrentItemChanged(QTreeWidgetItem* current)
{
    // Without a current row the text is empty, and an empty text, from either cause, disables the
    // pane and its label.
    const QString text = current ? current->text(kDescriptionColumn) : QString();
    ui->edit_description->setPlainText(text);
    ui->edit_description->setEnabled(!text.isEmpty());
    ui->label_description->setEnabled(!text.isEmpty());
}

} // namespace client
