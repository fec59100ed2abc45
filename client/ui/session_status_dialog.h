#ifndef CLIENT_UI_SESSION_STATUS_DIALOG_H
#define CLIENT_UI_SESSION_STATUS_DIALOG_H

#include <QDialog>

class QDialogButtonBox;
class QPlainTextEdit;

namespace client {

// The connection status of a session window: time-stamped lines and a Close button.
class SessionStatusDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit SessionStatusDialog(QWidget* parent = nullptr);
    ~SessionStatusDialog() final;

    void addMessage(const QString& message);
    QString text() const;

private:
    QPlainTextEdit* edit_status;
    QDialogButtonBox* buttonbox;
};

} // namespace client

#endif // CLIENT_UI_SESSION_STATUS_DIALOG_H
