#ifndef CLIENT_FILE_TRANSFER_WINDOW_PROXY_H
#define CLIENT_FILE_TRANSFER_WINDOW_PROXY_H

#include "client/cross_thread_proxy.h"
#include "client/file_transfer_window.h"

namespace client {

// Carries the copy engine's reports from the IO thread to the copy dialog.
class FileTransferWindowProxy final
    : public CrossThreadProxy<FileTransferWindowProxy, FileTransferWindow>
{
public:
    FileTransferWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                            FileTransferWindow* transfer_window);
    ~FileTransferWindowProxy();

    // On the dialog's thread, first thing in its destructor.
    void dettach();

    void start(std::shared_ptr<FileTransferProxy> transfer_proxy);
    void stop();
    void setCurrentItem(const std::string& source_path, const std::string& target_path);
    void setCurrentProgress(int total, int current);
    void errorOccurred(const FileTransfer::Error& error);
};

} // namespace client

#endif // CLIENT_FILE_TRANSFER_WINDOW_PROXY_H
