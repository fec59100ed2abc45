/*
 * Forwards each FileRemoveWindow call through CrossThreadProxy::invoke(), so the remover never
 * calls the dialog directly. Calls are passed on unchanged, with no state kept here.
 */
#include "client/file_remove_window_proxy.h"

namespace client {

// The dialog is held by raw pointer and not owned, so it has to outlive the link that dettach()
// cuts.
FileRemoveWindowProxy::FileRemoveWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                                             FileRemoveWindow* remove_window)
    : CrossThreadProxy(std::move(ui_task_runner), remove_window)
{
    LOG(INFO) << "Ctor";
}

FileRemoveWindowProxy::~FileRemoveWindowProxy()
{
    LOG(INFO) << "Dtor";
}

void FileRemoveWindowProxy::dettach()
{
    LOG(INFO) << "Dettach file remove window";
    // After this the proxy has no dialog to call, though the remover may still hold the proxy.
    resetTarget();
}

void FileRemoveWindowProxy::start(std::shared_ptr<FileRemoverProxy> remover_proxy)
{
    invoke(&FileRemoveWindow::start, remover_proxy);
}

void FileRemoveWindowProxy::stop()
{
    invoke(&FileRemoveWindow::stop);
}

void FileRemoveWindowProxy::setCurrentProgress(const std::string& name, int percentage)
{
    invoke(&FileRemoveWindow::setCurrentProgress, name, percentage);
}

void FileRemoveWindowProxy::errorOccurred(const std::string& path, proto::FileError error_code,
                                          uint32_t available_actions)
{
    invoke(&FileRemoveWindow::errorOccurred, path, error_code, available_actions);
}

} // namespace client
