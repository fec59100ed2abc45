#ifndef CLIENT_FILE_TRANSFER_PROXY_H
#define CLIENT_FILE_TRANSFER_PROXY_H

#include "client/cross_thread_proxy.h"
#include "client/file_transfer.h"

namespace client {

// Carries the copy dialog's requests from the user-interface thread to the copy engine.
class FileTransferProxy final : public CrossThreadProxy<FileTransferProxy, FileTransfer>
{
public:
    FileTransferProxy(std::shared_ptr<base::TaskRunner> io_task_runner, FileTransfer* transfer);
    ~FileTransferProxy();

    // On the IO thread, by the engine's destructor.
    void dettach();

    void stop();
    void setAction(FileTransfer::Error::Type error_type, FileTransfer::Error::Action action);
};

} // namespace client

#endif // CLIENT_FILE_TRANSFER_PROXY_H
