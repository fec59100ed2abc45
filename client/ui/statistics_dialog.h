#ifndef CLIENT_UI_STATISTICS_DIALOG_H
#define CLIENT_UI_STATISTICS_DIALOG_H

#include "client/desktop_window.h"

#include <QDialog>
#include <QTime>

#include <memory>

class QTimer;

namespace Ui {
class StatisticsDialog;
} // namespace Ui

namespace client {

// The counters of a desktop session, asked for once a second while the dialog is open.
class StatisticsDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kUpdateIntervalMs = 1000;

    explicit StatisticsDialog(QWidget* parent);
    ~StatisticsDialog() final;

    void setMetrics(const DesktopWindow::Metrics& metrics);

    // The Value column's texts, exposed for the window's tests.
    QString valueText(int row) const;

    static QString sizeToString(int64_t size);
    static QString speedToString(int64_t speed);
    static QString capturerToString(int32_t type);
    static QString durationToString(int64_t seconds);

signals:
    void metricsRequired();

private:
    std::unique_ptr<Ui::StatisticsDialog> ui;
    QTimer* update_timer_;
};

} // namespace client

#endif // CLIENT_UI_STATISTICS_DIALOG_H
