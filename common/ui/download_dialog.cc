/*
 * Starts the download in the constructor and lets the reply's signals drive the rest: progress
 * moves the bar, and the end of the transfer sets the dialog's result. The body is gathered in
 * memory and written in one go, so the output device has to be open and outlive the transfer.
 */
#include "common/ui/download_dialog.h"

#include "ui_download_dialog.h"

#include <QMessageBox>
#include <QNetworkReply>
#include <QPushButton>

namespace common {

DownloadDialog::DownloadDialog(const QUrl& url, QIODevice* output_file, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::DownloadDialog>()),
      network_manager_(this),
      output_file_(output_file)
{
    ui->setupUi(this);

    connect(ui->button_box, &QDialogButtonBox::rejected, this, &DownloadDialog::reject);

    // Redirects are followed, but not from https to http. Set before get() so that it applies to
    // this request.
    network_manager_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(kTransferTimeout.count()));
    QNetworkReply* reply = network_manager_.get(request);

    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64 total)
    {
        // Multiplying first keeps the fraction: 512 of 2048 bytes gives 51200 / 2048 = 25. A total
        // of 0 must not be divided by.
        if (total != 0)
            ui->progress_bar->setValue(static_cast<int>(received * 100 / total));
    });

    connect(reply, &QNetworkReply::finished, this, [this, reply]()
    {
        // Hides the dialog with the rejected result, which accept() below replaces once the body
        // is written.
        reject();

        if (reply->error() != QNetworkReply::NoError)
        {
            QMessageBox::warning(this, tr("Warning"),
                                 tr("An error occurred while downloading the update: %1")
                                     .arg(reply->errorString()),
                                 QMessageBox::Ok);
        }
        else
        {
            const QByteArray body = reply->readAll();
            // A short write, or -1 on failure, differs from the body size and takes the error
            // branch.
            if (output_file_->write(body) == body.size())
                accept();
            else
                QMessageBox::warning(this, tr("Warning"),
                                     tr("An error occurred while downloading the update: %1")
                                         .arg(output_file_->errorString()),
                                     QMessageBox::Ok);
        }

        // The reply is the sender of the signal being handled, so its deletion waits for the event
        // loop.
        reply->deleteLater();
        close();
    });
}

DownloadDialog::~DownloadDialog() = default;

} // namespace common
