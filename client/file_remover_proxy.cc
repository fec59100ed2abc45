/*
 * Forwards the dialog's stop() and setAction() to the remover through CrossThreadProxy::invoke(),
 * on the task runner given to the constructor.
 */
#include "client/file_remover_proxy.h"

namespace client {

FileRemoverProxy::FileRemoverProxy(std::shared_ptr<base::TaskRunner> io_task_runner,
                                   FileRemover* remover)
    : CrossThreadProxy(std::move(io_task_runner), remover)
{
    LOG(INFO) << "Ctor";
}

FileRemoverProxy::~FileRemoverProxy()
{
    LOG(INFO) << "Dtor";
}

void FileRemoverProxy::dettach()
{
    LOG(INFO) << "Dettach file remover";
    // The dialog can keep its shared pointer to this proxy after the remover is gone.
    resetTarget();
}

void FileRemoverProxy::stop()
{
    invoke(&FileRemover::stop);
}

void FileRemoverProxy::setAction(FileRemover::Action action)
{
    invoke(&FileRemover::setAction, action);
}

} // namespace client
