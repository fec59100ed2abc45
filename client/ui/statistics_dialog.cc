/*
 * Shows the metrics of a desktop session in the second column of a tree and asks for new ones on a
 * timer. Each tick emits metricsRequired, and the receiver is expected to answer with setMetrics,
 * which formats the numbers and writes them row by row. Values and rows are matched by position
 * alone, so the order of the array must follow the order of the rows in the form.
 */
#include "client/ui/statistics_dialog.h"

#include "ui_statistics_dialog.h"

#include <QTimer>

namespace client {

namespace {

// The units run from largest to smallest, with the plain byte unit last. The value is divided by
// the largest power of 1024 that it reaches: 1536 gives "1.5 kB", while 1023 stays "1023 B".
QString unitText(int64_t value, const char* const units[5])
{
    static constexpr int64_t kTB = 1LL << 40;
    static constexpr int64_t kGB = 1LL << 30;
    static constexpr int64_t kMB = 1LL << 20;
    static constexpr int64_t kKB = 1LL << 10;

    int64_t divisor = 1;
    const char* unit = units[4];

    if (value >= kTB) { divisor = kTB; unit = units[0]; }
    else if (value >= kGB) { divisor = kGB; unit = units[1]; }
    else if (value >= kMB) { divisor = kMB; unit = units[2]; }
    else if (value >= kKB) { divisor = kKB; unit = units[3]; }

    // The 'g' format with 4 keeps four significant digits and drops trailing zeros, so 1234567 is
    // shown as "1.177 MB".
    return QStringLiteral("%1 %2")
        .arg(static_cast<double>(value) / static_cast<double>(divisor), 0, 'g', 4)
        .arg(QLatin1String(unit));
}

} // namespace

StatisticsDialog::StatisticsDialog(QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::StatisticsDialog>())
{
    ui->setupUi(this);
    ui->tree->resizeColumnToContents(0);

    // The first tick comes one full interval after construction; until setMetrics is called, the
    // rows keep the text from the form.
    update_timer_ = new QTimer(this);
    connect(update_timer_, &QTimer::timeout, this, &StatisticsDialog::metricsRequired);
    update_timer_->start(kUpdateIntervalMs);
}

StatisticsDialog::~StatisticsDialog() = default;

void StatisticsDialog::setMetrics(const DesktopWindow::Metrics& metrics)
{
    // The share of dropped mouse events among all of them, cut to a whole percent: 150 sent and 50
    // dropped give 5000 / 200 = 25. The zero check avoids a division by zero before the mouse has
    // moved, and the 64-bit casts keep the multiplication by 100 from overflowing.
    const int drop_percent = (metrics.send_mouse + metrics.drop_mouse) == 0
        ? 0
        : static_cast<int>(static_cast<int64_t>(metrics.drop_mouse) * 100 /
                           (static_cast<int64_t>(metrics.send_mouse) + metrics.drop_mouse));

    const QString values[] = {
        durationToString(metrics.duration),
        sizeToString(static_cast<int64_t>(metrics.total_rx)),
        sizeToString(static_cast<int64_t>(metrics.total_tx)),
        speedToString(metrics.speed_rx),
        speedToString(metrics.speed_tx),
        QString::number(metrics.video_packet_count),
        sizeToString(metrics.min_video_packet),
        sizeToString(metrics.max_video_packet),
        sizeToString(metrics.avg_video_packet),
        QString::number(metrics.audio_packet_count),
        sizeToString(metrics.min_audio_packet),
        sizeToString(metrics.max_audio_packet),
        sizeToString(metrics.avg_audio_packet),
        capturerToString(metrics.video_capturer),
        QString::number(metrics.fps),
        QString::number(metrics.send_mouse),
        QStringLiteral("%1 (%2 %)").arg(metrics.drop_mouse).arg(drop_percent),
        QString::number(metrics.send_key),
        QString::number(metrics.send_text),
        QString::number(metrics.read_clipboard),
        QString::number(metrics.send_clipboard),
        QString::number(metrics.cursor_shape_count),
        QString::number(metrics.cursor_taken_from_cache),
        QString::number(metrics.cursor_cached),
        QString::number(metrics.cursor_pos_count),
    };

    // The shorter of the two lengths is used, so no missing row is dereferenced and no value is
    // read past the end of the array.
    const int count = std::min(ui->tree->topLevelItemCount(), static_cast<int>(std::size(values)));
    for (int i = 0; i < count; ++i)
        ui->tree->topLevelItem(i)->setText(1, values[i]);
}

QString StatisticsDialog::valueText(int row) const
{
    QTreeWidgetItem* item = ui->tree->topLevelItem(row);
    // topLevelItem returns null for a row out of range, which gives an empty string here.
    return item ? item->text(1) : QString();
}

// static
QString StatisticsDialog::sizeToString(int64_t size)
{
    static const char* const kUnits[5] = { "TB", "GB", "MB", "kB", "B" };
    return unitText(size, kUnits);
}

// static
QString StatisticsDialog::speedToString(int64_t speed)
{
    static const char* const kUnits[5] = { "TB/s", "GB/s", "MB/s", "kB/s", "B/s" };
    return unitText(speed, kUnits);
}

// static
QString StatisticsDialog::capturerToString(int32_t type)
{
    // Zero and other unlisted numbers are shown as "UNKNOWN".
    switch (type)
    {
        case 1: return QStringLiteral("FAKE");
        case 2: return QStringLiteral("WIN_GDI");
        case 3: return QStringLiteral("WIN_DXGI");
        case 4: return QStringLiteral("LINUX_X11");
        case 5: return QStringLiteral("MACOSX");
        case 6: return QStringLiteral("WIN_MIRROR");
        default: return QStringLiteral("UNKNOWN");
    }
}

// static
QString StatisticsDialog::durationToString(int64_t seconds)
{
    // The time of day wraps after 24 hours; the count is taken as 32 bits like the timer's.
    return QTime(0, 0, 0, 0).addSecs(static_cast<int32_t>(seconds)).toString("hh:mm:ss");
}

} // namespace client
