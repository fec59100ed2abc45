#ifndef HOST_UI_CONNECT_CONFIRM_DIALOG_H
#define HOST_UI_CONNECT_CONFIRM_DIALOG_H

#include "host/ui/service_messages.h"

#include <QDialog>
#include <QString>

#include <memory>

class QAbstractButton;
class QTimer;

namespace Ui {
class ConnectConfirmDialog;
} // namespace Ui

namespace host {

// Asks the user whether an incoming connection may go on; counts down to an automatic accept
// (the request carries a time-out) or reject (after 60 seconds).
class ConnectConfirmDialog final : public QDialog
{
    Q_OBJECT

public:
    // Longest user or computer name shown; a peer chooses these and could fill the screen.
    static constexpr int kMaxNameLength = 64;

    ConnectConfirmDialog(const proto::internal::ConnectConfirmationRequest& request,
                         QWidget* parent = nullptr);
    ~ConnectConfirmDialog() final;

    int secondsLeft() const { return seconds_left_; }

private slots:
    void onButtonBoxClicked(QAbstractButton* button);
    void onTimeout();

private:
    void updateMessage();

    std::unique_ptr<Ui::ConnectConfirmDialog> ui;
    QTimer* timer_;
    QString message_;
    QString question_;
    bool auto_accept_ = false;
    int seconds_left_ = 0;

    Q_DISABLE_COPY(ConnectConfirmDialog)
};

} // namespace host

#endif // HOST_UI_CONNECT_CONFIRM_DIALOG_H
