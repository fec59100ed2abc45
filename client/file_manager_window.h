/*
 * Abstract receiver for the results of file requests. start() hands the window the
 * FileControlProxy through which it issues requests, and the other calls report outcomes. Results
 * of listing, creating and renaming name the side they concern, so one window can serve both the
 * local and the remote side.
 */
#ifndef CLIENT_FILE_MANAGER_WINDOW_H
#define CLIENT_FILE_MANAGER_WINDOW_H

#include "common/file_task.h"
#include "proto/file_transfer.pb.h"

#include <memory>

namespace client {

class FileControlProxy;

// The file manager window as its session core sees it; called through FileManagerWindowProxy.
class FileManagerWindow
{
public:
    virtual ~FileManagerWindow() = default;

    virtual void start(std::shared_ptr<FileControlProxy> file_control_proxy) = 0;
    // Carries no target, unlike the other results, so the window cannot tell a side from it.
    virtual void onErrorOccurred(proto::FileError error_code) = 0;
    virtual void onDriveList(common::FileTask::Target target,
                             proto::FileError error_code,
                             const proto::DriveList& drive_list) = 0;
    virtual void onFileList(common::FileTask::Target target,
                            proto::FileError error_code,
                            const proto::FileList& file_list) = 0;
    virtual void onCreateDirectory(common::FileTask::Target target,
                                   proto::FileError error_code) = 0;
    virtual void onRename(common::FileTask::Target target, proto::FileError error_code) = 0;
};

} // namespace client

#endif // CLIENT_FILE_MANAGER_WINDOW_H
