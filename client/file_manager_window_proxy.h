#ifndef CLIENT_FILE_MANAGER_WINDOW_PROXY_H
#define CLIENT_FILE_MANAGER_WINDOW_PROXY_H

#include "client/cross_thread_proxy.h"
#include "client/file_manager_window.h"

namespace client {

// Carries the session core's replies from the IO thread to the file manager window.
class FileManagerWindowProxy final
    : public CrossThreadProxy<FileManagerWindowProxy, FileManagerWindow>
{
public:
    FileManagerWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                           FileManagerWindow* file_manager_window);
    ~FileManagerWindowProxy();

    // On the window's thread, first thing in its destructor.
    void dettach();

    void start(std::shared_ptr<FileControlProxy> file_control_proxy);
    void onErrorOccurred(proto::FileError error_code);
    void onDriveList(common::FileTask::Target target, proto::FileError error_code,
                     const proto::DriveList& drive_list);
    void onFileList(common::FileTask::Target target, proto::FileError error_code,
                    const proto::FileList& file_list);
    void onCreateDirectory(common::FileTask::Target target, proto::FileError error_code);
    void onRename(common::FileTask::Target target, proto::FileError error_code);
};

} // namespace client

#endif // CLIENT_FILE_MANAGER_WINDOW_PROXY_H
