/*
 * Turns each report for the copy dialog into a pointer to the matching FileTransferWindow method
 * plus its arguments, and hands both to the base class's invoke().
 */
#include "client/file_transfer_window_proxy.h"

namespace client {

FileTransferWindowProxy::FileTransferWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                                                 FileTransferWindow* transfer_window)
    : CrossThreadProxy(std::move(ui_task_runner), transfer_window)
{
    LOG(INFO) << "Ctor";
}

FileTransferWindowProxy::~FileTransferWindowProxy()
{
    LOG(INFO) << "Dtor";
}

void FileTransferWindowProxy::dettach()
{
    LOG(INFO) << "Dettach file transfer window";
    // The constructor received a raw pointer, which doesn't keep the dialog alive, so the target
    // must be dropped while the dialog still exists.
    resetTarget();
}

void FileTransferWindowProxy::start(std::shared_ptr<FileTransferProxy> transfer_proxy)
{
    // The pointed-to method is virtual, so calling through it reaches the concrete dialog's
    // override.
    invoke(&FileTransferWindow::start, transfer_proxy);
}

void FileTransferWindowProxy::stop()
{
    invoke(&FileTransferWindow::stop);
}

void FileTransferWindowProxy::setCurrentItem(const std::string& source_path,
                                             const std::string& target_path)
{
    invoke(&FileTransferWindow::setCurrentItem, source_path, target_path);
}

void FileTransferWindowProxy::setCurrentProgress(int total, int current)
{
    // Both are ints, so swapping them would still compile; total goes first.
    invoke(&FileTransferWindow::setCurrentProgress, total, current);
}

void FileTransferWindowProxy::errorOccurred(const FileTransfer::Error& error)
{
    invoke(&FileTransferWindow::errorOccurred, error);
}

} // namespace client
