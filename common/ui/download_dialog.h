#ifndef COMMON_UI_DOWNLOAD_DIALOG_H
#define COMMON_UI_DOWNLOAD_DIALOG_H

#include <QDialog>
#include <QNetworkAccessManager>

#include <chrono>
#include <memory>

class QIODevice;
class QUrl;

namespace Ui {
class DownloadDialog;
} // namespace Ui

namespace common {

// Downloads one file into an open output device with a progress bar; accepted when the whole
// body was written, rejected after an error or Cancel.
class DownloadDialog final : public QDialog
{
    Q_OBJECT

public:
    // A transfer that makes no progress for this long fails.
    static constexpr std::chrono::milliseconds kTransferTimeout{30000};

    DownloadDialog(const QUrl& url, QIODevice* output_file, QWidget* parent = nullptr);
    ~DownloadDialog() final;

private:
    std::unique_ptr<Ui::DownloadDialog> ui;
    QNetworkAccessManager network_manager_;
    QIODevice* output_file_; // Not owned.

    Q_DISABLE_COPY(DownloadDialog)
};

} // namespace common

#endif // COMMON_UI_DOWNLOAD_DIALOG_H
