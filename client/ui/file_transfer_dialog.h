/*
 * Declares the progress window of a copy as an implementation of FileTransferWindow. Two proxies
 * link it with the transfer: windowProxy() gives out the one for incoming calls, and start()
 * receives the one for answers and cancelling. errorToMessage() is static, so the texts can be had
 * without a dialog.
 */
#ifndef CLIENT_UI_FILE_TRANSFER_DIALOG_H
#define CLIENT_UI_FILE_TRANSFER_DIALOG_H

#include "client/file_transfer_window.h"

#include <QDialog>

#include <memory>

class QFontMetrics;

namespace Ui {
class FileTransferDialog;
} // namespace Ui

namespace client {

class FileTransferWindowProxy;

// The progress of one copy; asks the user what to do on each error and cancels on request.
class FileTransferDialog final : public QDialog, public FileTransferWindow
{
    Q_OBJECT

public:
    explicit FileTransferDialog(QWidget* parent = nullptr);
    ~FileTransferDialog() final;

    std::shared_ptr<FileTransferWindowProxy> windowProxy() const { return transfer_window_proxy_; }

    static QString errorToMessage(const FileTransfer::Error& error);

    // FileTransferWindow implementation.
    void start(std::shared_ptr<FileTransferProxy> transfer_proxy) final;
    void stop() final;
    void setCurrentItem(const std::string& source_path, const std::string& target_path) final;
    void setCurrentProgress(int total, int current) final;
    void errorOccurred(const FileTransfer::Error& error) final;

protected:
    void keyPressEvent(QKeyEvent* event) final;
    void closeEvent(QCloseEvent* event) final;

private:
    std::unique_ptr<Ui::FileTransferDialog> ui_;
    std::shared_ptr<FileTransferProxy> transfer_proxy_;
    std::shared_ptr<FileTransferWindowProxy> transfer_window_proxy_;
    std::unique_ptr<QFontMetrics> label_metrics_;

    // True until the first setCurrentItem() gives the bars their range.
    bool task_queue_building_ = true;
    // Set by the first close request and never reset, so one dialog asks for a cancel at most
    // once.
    bool closing_ = false;
    bool finished_ = false;
};

} // namespace client

#endif // CLIENT_UI_FILE_TRANSFER_DIALOG_H
