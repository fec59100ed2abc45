/*
 * Forwards each FileManagerWindow call through CrossThreadProxy::invoke(), using the task runner
 * and window pointer given to the constructor. The methods hold no logic or state of their own, so
 * a new window callback needs a matching forwarder here.
 */
#include "client/file_manager_window_proxy.h"

namespace client {

// The window is held by raw pointer and is not deleted here; its owner has to call dettach()
// before the window goes away.
FileManagerWindowProxy::FileManagerWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                                               FileManagerWindow* file_manager_window)
    : CrossThreadProxy(std::move(ui_task_runner), file_manager_window)
{
    LOG(INFO) << "Ctor";
}

FileManagerWindowProxy::~FileManagerWindowProxy()
{
    LOG(INFO) << "Dtor";
}

void FileManagerWindowProxy::dettach()
{
    LOG(INFO) << "Dettach file manager window";
    // Drops the target, which is why this comes first in the window's destructor, while the window
    // is still whole.
    resetTarget();
}

void FileManagerWindowProxy::start(std::shared_ptr<FileControlProxy> file_control_proxy)
{
    invoke(&FileManagerWindow::start, file_control_proxy);
}

void FileManagerWindowProxy::onErrorOccurred(proto::FileError error_code)
{
    invoke(&FileManagerWindow::onErrorOccurred, error_code);
}

void FileManagerWindowProxy::onDriveList(common::FileTask::Target target,
                                         proto::FileError error_code,
                                         const proto::DriveList& drive_list)
{
    // The argument order has to match the member function's signature, since invoke() passes the
    // arguments on by position.
    invoke(&FileManagerWindow::onDriveList, target, error_code, drive_list);
}

void FileManagerWindowProxy::onFileList(common::FileTask::Target target,
                                        proto::FileError error_code,
                                        const proto::FileList& file_list)
{
    invoke(&FileManagerWindow::onFileList, target, error_code, file_list);
}

void FileManagerWindowProxy::onCreateDirectory(common::FileTask::Target target,
                                               proto::FileError error_code)
{
    invoke(&FileManagerWindow::onCreateDirectory, target, error_code);
}

void FileManagerWindowProxy::onRename(common::FileTask::Target target,
                                      proto::FileError error_code)
{
    invoke(&FileManagerWindow::onRename, target, error_code);
}

} // namespace client
