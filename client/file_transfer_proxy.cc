/*
 * Hands stop() and setAction() to the FileTransfer given at construction through the invoke() of
 * CrossThreadProxy; dettach() drops that target, since the proxy is held by shared pointers and
 * can outlive the engine.
 */
#include "client/file_transfer_proxy.h"

namespace client {

FileTransferProxy::FileTransferProxy(std::shared_ptr<base::TaskRunner> io_task_runner,
                                     FileTransfer* transfer)
    : CrossThreadProxy(std::move(io_task_runner), transfer)
{
    // Nothing
}

FileTransferProxy::~FileTransferProxy() = default;

void FileTransferProxy::dettach()
{
    resetTarget();
}

void FileTransferProxy::stop()
{
    invoke(&FileTransfer::stop);
}

void FileTransferProxy::setAction(FileTransfer::Error::Type error_type,
                                  FileTransfer::Error::Action action)
{
    invoke(&FileTransfer::setAction, error_type, action);
}

} // namespace client
