/*
 * Shows a running deletion and passes the user's decisions back to the remover. The remover
 * reaches the dialog through the window proxy: start() stores the way back and shows the dialog,
 * progress and errors follow, and stop() ends it. A close request by the user only asks the
 * remover to stop; the dialog stays open until stop() sets finished_ and closes it for good.
 */
#include "client/ui/file_remove_dialog.h"

#include "client/file_remove_window_proxy.h"
#include "client/file_remover_proxy.h"
#include "client/ui/file_error.h"
#include "qt_base/application.h"
#include "qt_base/qt_task_runner.h"
#include "ui_file_remove_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace client {

FileRemoveDialog::FileRemoveDialog(QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::FileRemoveDialog>())
{
    // The cast is unchecked: a qt_base::Application has to exist before the dialog is created.
    qt_base::Application* application = static_cast<qt_base::Application*>(QApplication::instance());
    remove_window_proxy_ =
        std::make_shared<FileRemoveWindowProxy>(application->uiTaskRunner(), this);

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui_->setupUi(this);
    setFixedHeight(sizeHint().height());

    connect(ui_->button_box, &QDialogButtonBox::clicked, this, &FileRemoveDialog::close);

    label_metrics_ = std::make_unique<QFontMetrics>(ui_->label_current_item->font());
}

FileRemoveDialog::~FileRemoveDialog()
{
    // The proxy is shared and can outlive the dialog, so it is told before the pointer it was
    // given stops being valid.
    remove_window_proxy_->dettach();
}

void FileRemoveDialog::start(std::shared_ptr<FileRemoverProxy> remover_proxy)
{
    remover_proxy_ = std::move(remover_proxy);
    show();
    activateWindow();
}

void FileRemoveDialog::stop()
{
    finished_ = true;
    close();
}

void FileRemoveDialog::setCurrentProgress(const std::string& name, int percentage)
{
    ui_->label_current_item->setText(label_metrics_->elidedText(
        tr("Deleting: %1").arg(QString::fromStdString(name)), Qt::ElideMiddle,
        ui_->label_current_item->width()));
    ui_->progress->setValue(percentage);
}

void FileRemoveDialog::errorOccurred(const std::string& path, proto::FileError error_code,
                                     uint32_t available_actions)
{
    QString message;
    // An empty path marks a failure to list the files rather than to delete one. The two-argument
    // arg() fills both places in one pass, so a "%2" inside a path stays as it is.
    if (!path.empty())
    {
        message = tr("Failed to delete \"%1\": %2.")
                      .arg(QString::fromStdString(path), fileErrorToString(error_code));
    }
    else
    {
        message = tr("An error occurred while retrieving the list of files: %1")
                      .arg(fileErrorToString(error_code));
    }

    error_box_ = new QMessageBox(this);
    error_box_->setWindowTitle(tr("Warning"));
    error_box_->setIcon(QMessageBox::Warning);
    error_box_->setText(message);

    QAbstractButton* skip = nullptr;
    QAbstractButton* skip_all = nullptr;
    if (available_actions & FileRemover::SKIP)
        skip = error_box_->addButton(tr("Skip"), QMessageBox::ActionRole);
    if (available_actions & FileRemover::SKIP_ALL)
        skip_all = error_box_->addButton(tr("Skip All"), QMessageBox::ActionRole);
    if (available_actions & FileRemover::ABORT)
        error_box_->addButton(tr("Abort"), QMessageBox::ActionRole);

    // Shared by the copies of the lambda below: the first answer wins, so the ABORT after exec()
    // counts only when no button has answered.
    auto answered = std::make_shared<bool>(false);
    auto answer = [this, answered](FileRemover::Action action)
    {
        if (*answered)
            return;
        *answered = true;
        if (remover_proxy_)
            remover_proxy_->setAction(action);
    };

    connect(error_box_, &QMessageBox::buttonClicked, this, [=](QAbstractButton* button)
    {
        if (button && button == skip)
            answer(FileRemover::SKIP);
        else if (button && button == skip_all)
            answer(FileRemover::SKIP_ALL);
        else
            answer(FileRemover::ABORT);
    });

    error_box_->exec();
    answer(FileRemover::ABORT);
}

void FileRemoveDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would answer Escape with reject(), which hides the dialog while the deletion goes
    // on; close() leads through closeEvent() instead.
    if (event->key() == Qt::Key_Escape)
    {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FileRemoveDialog::closeEvent(QCloseEvent* event)
{
    if (finished_)
    {
        event->accept();
        QDialog::accept();
        return;
    }

    if (remover_proxy_)
        remover_proxy_->stop();
    event->ignore();
}

} // namespace client
