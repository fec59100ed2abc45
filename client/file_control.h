/*
 * Declares the requests a file manager window can make of its session. They return nothing because
 * the proxy may run them later on another thread. The proxy names each method by member pointer,
 * so a changed signature must be changed there too, and an overload would make that pointer
 * ambiguous.
 */
#ifndef CLIENT_FILE_CONTROL_H
#define CLIENT_FILE_CONTROL_H

#include "client/file_remover.h"
#include "client/file_transfer.h"
#include "common/file_task.h"

#include <memory>
#include <string>
#include <vector>

namespace client {

// Forward declarations are enough, since the interface only passes shared pointers to these types.
class FileRemoveWindowProxy;
class FileTransferWindowProxy;

// The file transfer session as its window sees it; called through FileControlProxy.
class FileControl
{
public:
    virtual ~FileControl() = default;

    virtual void getDriveList(common::FileTask::Target target) = 0;
    virtual void getFileList(common::FileTask::Target target, const std::string& path) = 0;
    virtual void createDirectory(common::FileTask::Target target, const std::string& path) = 0;
    virtual void rename(common::FileTask::Target target,
                        const std::string& old_name,
                        const std::string& new_name) = 0;
    virtual void remove(common::FileTask::Target target,
                        std::shared_ptr<FileRemoveWindowProxy> remove_window_proxy,
                        const FileRemover::TaskList& items) = 0;
    // Unlike the other requests it takes no Target; the transfer type is passed instead.
    virtual void transfer(std::shared_ptr<FileTransferWindowProxy> transfer_window_proxy,
                          FileTransfer::Type transfer_type,
                          const std::string& source_path,
                          const std::string& target_path,
                          const std::vector<FileTransfer::Item>& items) = 0;
};

} // namespace client

#endif // CLIENT_FILE_CONTROL_H
