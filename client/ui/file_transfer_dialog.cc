/*
 * Shows the progress of one copy, asks what to do about an error and turns closing into a cancel
 * request. The window proxy brings the calls in, start() first; the answers go out through the
 * transfer proxy. The state moves one way: the first setCurrentItem() ends the queue-building
 * phase, the first close by the user sets closing_, and stop() sets finished_, after which the
 * dialog may really close. Between cancel and stop() it stays visible.
 */
#include "client/ui/file_transfer_dialog.h"

#include "client/file_transfer_proxy.h"
#include "client/file_transfer_window_proxy.h"
#include "client/ui/file_error.h"
#include "qt_base/application.h"
#include "qt_base/qt_task_runner.h"
#include "ui_file_transfer_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace client {

FileTransferDialog::FileTransferDialog(QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::FileTransferDialog>())
{
    // The running application must be a qt_base::Application, as the cast is not checked; its UI
    // task runner goes to the proxy together with this dialog.
    qt_base::Application* application = static_cast<qt_base::Application*>(QApplication::instance());
    transfer_window_proxy_ =
        std::make_shared<FileTransferWindowProxy>(application->uiTaskRunner(), this);

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui_->setupUi(this);
    setFixedHeight(sizeHint().height());

    // Busy bars until the first item.
    ui_->progress_total->setRange(0, 0);
    ui_->progress_current->setRange(0, 0);

    connect(ui_->button_box, &QDialogButtonBox::clicked, this, &FileTransferDialog::close);

    label_metrics_ = std::make_unique<QFontMetrics>(ui_->label_source->font());
}

FileTransferDialog::~FileTransferDialog()
{
    // Whoever still holds the shared proxy must not reach a destroyed dialog, so the link is cut
    // first.
    transfer_window_proxy_->dettach();
}

// static
QString FileTransferDialog::errorToMessage(const FileTransfer::Error& error)
{
    const QString path = QString::fromStdString(error.path);
    const QString code = fileErrorToString(error.code);

    // Path and code go into one arg() call: chained calls would treat a "%2" inside a path as a
    // place to fill. ALREADY_EXISTS shares the text of CREATE_FILE, and a type without a case gets
    // the general text.
    switch (error.type)
    {
        case FileTransfer::Error::QUEUE:
            return tr("An error occurred while building the file queue for copying");
        case FileTransfer::Error::CREATE_DIRECTORY:
            return tr("Failed to create directory \"%1\": %2").arg(path, code);
        case FileTransfer::Error::CREATE_FILE:
        case FileTransfer::Error::ALREADY_EXISTS:
            return tr("Failed to create file \"%1\": %2").arg(path, code);
        case FileTransfer::Error::OPEN_FILE:
            return tr("Failed to open file \"%1\": %2").arg(path, code);
        case FileTransfer::Error::WRITE_FILE:
            return tr("Failed to write file \"%1\": %2").arg(path, code);
        case FileTransfer::Error::READ_FILE:
            return tr("Failed to read file \"%1\": %2").arg(path, code);
        default:
            return tr("Unknown error type while copying files");
    }
}

void FileTransferDialog::start(std::shared_ptr<FileTransferProxy> transfer_proxy)
{
    transfer_proxy_ = std::move(transfer_proxy);
    show();
    activateWindow();
}

void FileTransferDialog::stop()
{
    finished_ = true;
    close();
}

void FileTransferDialog::setCurrentItem(const std::string& source_path,
                                        const std::string& target_path)
{
    // Runs for the first item only: the range 0 to 100 replaces the busy display, so the values of
    // setCurrentProgress() then count as percent.
    if (task_queue_building_)
    {
        task_queue_building_ = false;
        ui_->label_task->setText(tr("Current Task: Copying items."));
        ui_->progress_total->setRange(0, 100);
        ui_->progress_current->setRange(0, 100);
    }

    // Shortened in the middle to the present label width, which keeps the start of the path and
    // the end of the file name visible.
    ui_->label_source->setText(label_metrics_->elidedText(
        tr("From: %1").arg(QString::fromStdString(source_path)), Qt::ElideMiddle,
        ui_->label_source->width()));
    ui_->label_target->setText(label_metrics_->elidedText(
        tr("To: %1").arg(QString::fromStdString(target_path)), Qt::ElideMiddle,
        ui_->label_target->width()));
}

void FileTransferDialog::setCurrentProgress(int total, int current)
{
    ui_->progress_total->setValue(total);
    ui_->progress_current->setValue(current);
}

void FileTransferDialog::errorOccurred(const FileTransfer::Error& error)
{
    QMessageBox* dialog = new QMessageBox(this);
    dialog->setWindowTitle(tr("Warning"));
    dialog->setIcon(QMessageBox::Warning);
    dialog->setText(errorToMessage(error));

    // QUEUE offers no action at all: no button is added here, Qt supplies its own OK, and that
    // click falls to the last branch below, which aborts.
    const uint32_t actions = FileTransfer::Error::availableActions(error.type);
    QAbstractButton* skip = nullptr;
    QAbstractButton* skip_all = nullptr;
    QAbstractButton* replace = nullptr;
    QAbstractButton* replace_all = nullptr;

    if (actions & FileTransfer::Error::ACTION_SKIP)
        skip = dialog->addButton(tr("Skip"), QMessageBox::ActionRole);
    if (actions & FileTransfer::Error::ACTION_SKIP_ALL)
        skip_all = dialog->addButton(tr("Skip All"), QMessageBox::ActionRole);
    if (actions & FileTransfer::Error::ACTION_REPLACE)
        replace = dialog->addButton(tr("Replace"), QMessageBox::ActionRole);
    if (actions & FileTransfer::Error::ACTION_REPLACE_ALL)
        replace_all = dialog->addButton(tr("Replace All"), QMessageBox::ActionRole);
    if (actions & FileTransfer::Error::ACTION_ABORT)
        dialog->addButton(tr("Abort"), QMessageBox::ActionRole);

    // One answer per question, also when the box is closed without a button.
    auto answered = std::make_shared<bool>(false);
    // The error type goes along with the action, so the receiver knows which kind of error was
    // answered.
    auto answer = [this, type = error.type, answered](FileTransfer::Error::Action action)
    {
        if (*answered)
            return;
        *answered = true;
        if (transfer_proxy_)
            transfer_proxy_->setAction(type, action);
    };

    connect(dialog, &QMessageBox::buttonClicked, this, [=](QAbstractButton* button)
    {
        // A button that was not offered is a null pointer here and must match nothing.
        if (button && button == skip)
            answer(FileTransfer::Error::ACTION_SKIP);
        else if (button && button == skip_all)
            answer(FileTransfer::Error::ACTION_SKIP_ALL);
        else if (button && button == replace)
            answer(FileTransfer::Error::ACTION_REPLACE);
        else if (button && button == replace_all)
            answer(FileTransfer::Error::ACTION_REPLACE_ALL);
        else
            answer(FileTransfer::Error::ACTION_ABORT);
    });
    connect(dialog, &QMessageBox::finished, dialog, &QMessageBox::deleteLater);

    dialog->exec();
    answer(FileTransfer::Error::ACTION_ABORT);
}

void FileTransferDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape has to take the same way as the close button; QDialog's own reject() would hide the
    // dialog without cancelling the copy.
    if (event->key() == Qt::Key_Escape)
    {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FileTransferDialog::closeEvent(QCloseEvent* event)
{
    // Tested before closing_, because stop() also closes a dialog whose cancel is under way.
    if (finished_)
    {
        event->accept();
        QDialog::accept();
        return;
    }

    event->ignore();
    // A second close while the cancel runs must not send another stop().
    if (closing_)
        return;

    closing_ = true;
    ui_->label_task->setText(tr("Current Task: Cancel transfer of files."));
    ui_->button_box->setDisabled(true);

    if (transfer_proxy_)
        transfer_proxy_->stop();
}

} // namespace client
