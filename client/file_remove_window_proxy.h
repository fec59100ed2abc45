#ifndef CLIENT_FILE_REMOVE_WINDOW_PROXY_H
#define CLIENT_FILE_REMOVE_WINDOW_PROXY_H

#include "client/cross_thread_proxy.h"
#include "client/file_remove_window.h"

namespace client {

// Carries the remover's reports from the IO thread to the deletion dialog.
class FileRemoveWindowProxy final
    : public CrossThreadProxy<FileRemoveWindowProxy, FileRemoveWindow>
{
public:
    FileRemoveWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                          FileRemoveWindow* remove_window);
    ~FileRemoveWindowProxy();

    // On the dialog's thread, first thing in its destructor.
    void dettach();

    void start(std::shared_ptr<FileRemoverProxy> remover_proxy);
    void stop();
    void setCurrentProgress(const std::string& name, int percentage);
    void errorOccurred(const std::string& path, proto::FileError error_code,
                       uint32_t available_actions);
};

} // namespace client

#endif // CLIENT_FILE_REMOVE_WINDOW_PROXY_H
