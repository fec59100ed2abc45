/*
 * Builds a small log dialog in code: a read-only text field that addMessage extends line by line,
 * above a Close button. The widgets and the layout are children of the dialog, so Qt deletes them
 * with it.
 */
#include "client/ui/session_status_dialog.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QTime>
#include <QVBoxLayout>

namespace client {

SessionStatusDialog::SessionStatusDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("StatusDialog"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The title is looked up in the "StatusDialog" translation context, not under this class's
    // name as tr() would do.
    setWindowTitle(QCoreApplication::translate("StatusDialog", "Connection Status"));
    resize(409, 173);

    edit_status = new QPlainTextEdit(this);
    edit_status->setObjectName(QStringLiteral("edit_status"));
    edit_status->setReadOnly(true);

    buttonbox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttonbox->setObjectName(QStringLiteral("buttonbox"));
    connect(buttonbox, &QDialogButtonBox::clicked, this, &SessionStatusDialog::close);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(edit_status);
    layout->addWidget(buttonbox);
}

SessionStatusDialog::~SessionStatusDialog() = default;

void SessionStatusDialog::addMessage(const QString& message)
{
    // Each call starts a new paragraph, so messages need no line break, for example "14:05:09
    // Connection established."
    edit_status->appendPlainText(
        QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(' ') + message);
}

QString SessionStatusDialog::text() const
{
    return edit_status->toPlainText();
}

} // namespace client
