#ifndef COMMON_UI_STATUS_DIALOG_H
#define COMMON_UI_STATUS_DIALOG_H

#include <QDialog>

#include <memory>

namespace Ui {
class StatusDialog;
} // namespace Ui

namespace common {

// Collects time-stamped status lines of a connection.
class StatusDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit StatusDialog(QWidget* parent = nullptr);
    ~StatusDialog() final;

    // Appends "hh:mm:ss message" (local time).
    void addMessage(const QString& message);

private:
    std::unique_ptr<Ui::StatusDialog> ui;

    Q_DISABLE_COPY(StatusDialog)
};

} // namespace common

#endif // COMMON_UI_STATUS_DIALOG_H
