/*
 * Declares a progress dialog that is also the window interface of the remover: calls come in
 * through the proxy from windowProxy(), and answers go out through the proxy received in start().
 * The Ui and helper types are only forward-declared, so the destructor has to be defined in the
 * source file, where they are complete.
 */
#ifndef CLIENT_UI_FILE_REMOVE_DIALOG_H
#define CLIENT_UI_FILE_REMOVE_DIALOG_H

#include "client/file_remove_window.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QFontMetrics;
class QMessageBox;

namespace Ui {
class FileRemoveDialog;
} // namespace Ui

namespace client {

class FileRemoveWindowProxy;

// The progress of one deletion; asks the user what to do when an entry cannot be deleted.
class FileRemoveDialog final : public QDialog, public FileRemoveWindow
{
    Q_OBJECT

public:
    explicit FileRemoveDialog(QWidget* parent = nullptr);
    ~FileRemoveDialog() final;

    std::shared_ptr<FileRemoveWindowProxy> windowProxy() const { return remove_window_proxy_; }

    // FileRemoveWindow implementation.
    void start(std::shared_ptr<FileRemoverProxy> remover_proxy) final;
    void stop() final;
    void setCurrentProgress(const std::string& name, int percentage) final;
    void errorOccurred(const std::string& path, proto::FileError error_code,
                       uint32_t available_actions) final;

protected:
    void keyPressEvent(QKeyEvent* event) final;
    void closeEvent(QCloseEvent* event) final;

private:
    std::unique_ptr<Ui::FileRemoveDialog> ui_;
    // Null until start(), so each use tests it first.
    std::shared_ptr<FileRemoverProxy> remover_proxy_;
    std::shared_ptr<FileRemoveWindowProxy> remove_window_proxy_;
    std::unique_ptr<QFontMetrics> label_metrics_;
    QPointer<QMessageBox> error_box_;
    // Set by stop() alone; until then closeEvent() refuses to close.
    bool finished_ = false;
};

} // namespace client

#endif // CLIENT_UI_FILE_REMOVE_DIALOG_H
