#ifndef CLIENT_FILE_CONTROL_PROXY_H
#define CLIENT_FILE_CONTROL_PROXY_H

#include "client/cross_thread_proxy.h"
#include "client/file_control.h"

namespace client {

// Carries the file manager window's requests from the user-interface thread to the session core.
class FileControlProxy final : public CrossThreadProxy<FileControlProxy, FileControl>
{
public:
    FileControlProxy(std::shared_ptr<base::TaskRunner> io_task_runner, FileControl* file_control);
    ~FileControlProxy();

    // On the IO thread, by the session core's destructor.
    void dettach();

    void getDriveList(common::FileTask::Target target);
    void getFileList(common::FileTask::Target target, const std::string& path);
    void createDirectory(common::FileTask::Target target, const std::string& path);
    void rename(common::FileTask::Target target, const std::string& old_name,
                const std::string& new_name);
    void remove(common::FileTask::Target target,
                std::shared_ptr<FileRemoveWindowProxy> remove_window_proxy,
                const FileRemover::TaskList& items);
    void transfer(std::shared_ptr<FileTransferWindowProxy> transfer_window_proxy,
                  FileTransfer::Type transfer_type,
                  const std::string& source_path,
                  const std::string& target_path,
                  const std::vector<FileTransfer::Item>& items);
};

} // namespace client

#endif // CLIENT_FILE_CONTROL_PROXY_H
