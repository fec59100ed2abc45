/*
 * Abstract view of a running deletion: start() supplies the proxy for sending answers back,
 * progress and errors follow, and stop() ends it.
 */
#ifndef CLIENT_FILE_REMOVE_WINDOW_H
#define CLIENT_FILE_REMOVE_WINDOW_H

#include "proto/file_transfer.pb.h"

#include <cstdint>
#include <memory>
#include <string>

namespace client {

class FileRemoverProxy;

// The deletion dialog as the remover sees it; called through FileRemoveWindowProxy.
class FileRemoveWindow
{
public:
    virtual ~FileRemoveWindow() = default;

    virtual void start(std::shared_ptr<FileRemoverProxy> remover_proxy) = 0;
    virtual void stop() = 0;
    virtual void setCurrentProgress(const std::string& name, int percentage) = 0;
    // available_actions is a bit mask of FileRemover::Action values, for example 7 for ABORT, SKIP
    // and SKIP_ALL.
    virtual void errorOccurred(const std::string& path,
                               proto::FileError error_code,
                               uint32_t available_actions) = 0;
};

} // namespace client

#endif // CLIENT_FILE_REMOVE_WINDOW_H
