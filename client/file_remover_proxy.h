#ifndef CLIENT_FILE_REMOVER_PROXY_H
#define CLIENT_FILE_REMOVER_PROXY_H

#include "client/cross_thread_proxy.h"
#include "client/file_remover.h"

namespace client {

// Carries the deletion dialog's requests from the user-interface thread to the remover.
class FileRemoverProxy final : public CrossThreadProxy<FileRemoverProxy, FileRemover>
{
public:
    FileRemoverProxy(std::shared_ptr<base::TaskRunner> io_task_runner, FileRemover* remover);
    ~FileRemoverProxy();

    // On the IO thread, by the remover's destructor.
    void dettach();

    void stop();
    void setAction(FileRemover::Action action);
};

} // namespace client

#endif // CLIENT_FILE_REMOVER_PROXY_H
