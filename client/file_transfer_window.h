#ifndef CLIENT_FILE_TRANSFER_WINDOW_H
#define CLIENT_FILE_TRANSFER_WINDOW_H

#include "client/file_transfer.h"

#include <memory>
#include <string>

namespace client {

class FileTransferProxy;

// The copy dialog as the copy engine sees it; called through FileTransferWindowProxy.
class FileTransferWindow
{
public:
    virtual ~FileTransferWindow() = default;

    virtual void start(std::shared_ptr<FileTransferProxy> transfer_proxy) = 0;
    virtual void stop() = 0;
    virtual void setCurrentItem(const std::string& source_path, const std::string& target_path) = 0;
    virtual void setCurrentProgress(int total, int current) = 0;
    virtual void errorOccurred(const FileTransfer::Error& error) = 0;
};

} // namespace client

#endif // CLIENT_FILE_TRANSFER_WINDOW_H
