/*
 * Passes file requests to the session core on the IO thread, with invoke() copying the arguments
 * whenever a thread change is needed. Requests that open a progress window also carry that
 * window's proxy.
 */
#include "client/file_control_proxy.h"

namespace client {

FileControlProxy::FileControlProxy(std::shared_ptr<base::TaskRunner> io_task_runner,
                                   FileControl* file_control)
    : CrossThreadProxy(std::move(io_task_runner), file_control)
{
    LOG(INFO) << "Ctor";
}

FileControlProxy::~FileControlProxy()
{
    LOG(INFO) << "Dtor";
}

void FileControlProxy::dettach()
{
    LOG(INFO) << "Dettach file control";
    // Clearing the target on the IO thread keeps it from racing with a request being delivered
    // there.
    resetTarget();
}

void FileControlProxy::getDriveList(common::FileTask::Target target)
{
    invoke(&FileControl::getDriveList, target);
}

void FileControlProxy::getFileList(common::FileTask::Target target, const std::string& path)
{
    // The path is copied as a string, so a queued request does not depend on the caller's buffer.
    invoke(&FileControl::getFileList, target, path);
}

void FileControlProxy::createDirectory(common::FileTask::Target target, const std::string& path)
{
    invoke(&FileControl::createDirectory, target, path);
}

void FileControlProxy::rename(common::FileTask::Target target, const std::string& old_name,
                              const std::string& new_name)
{
    invoke(&FileControl::rename, target, old_name, new_name);
}

void FileControlProxy::remove(common::FileTask::Target target,
                              std::shared_ptr<FileRemoveWindowProxy> remove_window_proxy,
                              const FileRemover::TaskList& items)
{
    // The task holds a reference to the window proxy and its own copy of the list, so later
    // changes to the caller's list have no effect.
    invoke(&FileControl::remove, target, remove_window_proxy, items);
}

void FileControlProxy::transfer(std::shared_ptr<FileTransferWindowProxy> transfer_window_proxy,
                                FileTransfer::Type transfer_type,
                                const std::string& source_path,
                                const std::string& target_path,
                                const std::vector<FileTransfer::Item>& items)
{
    // The argument order must match FileControl::transfer: the two paths have the same type, so
    // swapping them would still compile.
    invoke(&FileControl::transfer, transfer_window_proxy, transfer_type, source_path, target_path,
           items);
}

} // namespace client
