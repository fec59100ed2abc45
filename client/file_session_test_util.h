#ifndef CLIENT_FILE_SESSION_TEST_UTIL_H
#define CLIENT_FILE_SESSION_TEST_UTIL_H

#include "base/keep_awake.h"
#include "base/message_loop/message_loop.h"
#include "client/file_host_test_util.h"
#include "client/file_manager_window.h"
#include "client/file_remove_window.h"
#include "client/file_remover.h"
#include "client/file_transfer_window.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

namespace base {
class TaskRunner;
} // namespace base

namespace client::test {

// A temporary folder tree, removed with the object.
class TempTree
{
public:
    TempTree();
    ~TempTree();

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.native(); }

    void write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

    // Every entry below the root as "dir/", "dir/file=size", sorted.
    std::vector<std::string> listing() const;

private:
    std::filesystem::path path_;
};

// |size| bytes that differ from block to block.
std::string testData(size_t size, unsigned seed = 1);

// Writes down what reaches the window.
class RecordingFileManagerWindow final : public FileManagerWindow
{
public:
    void start(std::shared_ptr<FileControlProxy> file_control_proxy) final;
    void onErrorOccurred(proto::FileError error_code) final;
    void onDriveList(common::FileTask::Target target, proto::FileError error_code,
                     const proto::DriveList& drive_list) final;
    void onFileList(common::FileTask::Target target, proto::FileError error_code,
                    const proto::FileList& file_list) final;
    void onCreateDirectory(common::FileTask::Target target, proto::FileError error_code) final;
    void onRename(common::FileTask::Target target, proto::FileError error_code) final;

    std::shared_ptr<FileControlProxy> control;
    std::vector<std::string> events;
    std::vector<proto::DriveList> drive_lists;
    std::vector<proto::FileList> file_lists;
};

// The copy dialog: writes down the reports and answers errors from a list, later, as a person
// would.
class RecordingTransferWindow final : public FileTransferWindow
{
public:
    explicit RecordingTransferWindow(std::shared_ptr<base::TaskRunner> task_runner);

    void start(std::shared_ptr<FileTransferProxy> transfer_proxy) final;
    void stop() final;
    void setCurrentItem(const std::string& source_path, const std::string& target_path) final;
    void setCurrentProgress(int total, int current) final;
    void errorOccurred(const FileTransfer::Error& error) final;

    std::shared_ptr<base::TaskRunner> task_runner;
    std::shared_ptr<FileTransferProxy> proxy;
    std::deque<FileTransfer::Error::Action> answers; // ABORT when empty.
    int stop_after_progress = -1; // Asks to stop at the first current percentage >= this.

    int starts = 0;
    int stops = 0;
    std::vector<std::string> items;
    std::vector<std::pair<int, int>> progress;
    std::vector<FileTransfer::Error> errors;
};

class RecordingRemoveWindow final : public FileRemoveWindow
{
public:
    explicit RecordingRemoveWindow(std::shared_ptr<base::TaskRunner> task_runner);

    void start(std::shared_ptr<FileRemoverProxy> remover_proxy) final;
    void stop() final;
    void setCurrentProgress(const std::string& name, int percentage) final;
    void errorOccurred(const std::string& path, proto::FileError error_code,
                       uint32_t available_actions) final;

    std::shared_ptr<base::TaskRunner> task_runner;
    std::shared_ptr<FileRemoverProxy> proxy;
    std::deque<FileRemover::Action> answers; // ABORT when empty.

    int starts = 0;
    int stops = 0;
    std::vector<std::pair<std::string, int>> progress;
    struct ErrorRecord
    {
        std::string path;
        proto::FileError code;
        uint32_t actions;
    };
    std::vector<ErrorRecord> errors;
};

} // namespace client::test

namespace client {
class ClientFileTransfer;
class FileManagerWindowProxy;
class StatusWindowProxy;
} // namespace client

namespace client::test {

class RecordingStatusWindow;

// Stands in for the system's keep-awake layer of the client's own file worker; counts activity.
class RecordingKeepAwake final : public base::KeepAwake
{
public:
    void resetIdleTimer() final { ++resets; }

    std::atomic<int> resets{ 0 };
};

// A file transfer session on 127.0.0.1: the real session core against FileHostDouble, all on
// one loop (the host's worker on its own thread), with the recording windows above.
class FileSession
{
public:
    FileSession();
    ~FileSession();

    // Connects and waits for the window's start; false when that did not happen.
    bool start();

    bool runUntil(const std::function<bool()>& done,
                  std::chrono::seconds timeout = std::chrono::seconds(60));

    // Runs a copy to its end; false when it did not end.
    bool transfer(RecordingTransferWindow* window, FileTransfer::Type type,
                  const std::string& source, const std::string& target,
                  const std::vector<FileTransfer::Item>& items);
    bool remove(RecordingRemoveWindow* window, common::FileTask::Target target,
                const FileRemover::TaskList& items);

    base::MessageLoop loop{ base::MessageLoop::TYPE_ASIO };
    std::shared_ptr<base::TaskRunner> runner;
    FileHostDouble host;
    std::shared_ptr<RecordingKeepAwake> keep_awake = std::make_shared<RecordingKeepAwake>();
    std::unique_ptr<RecordingStatusWindow> status;
    std::shared_ptr<StatusWindowProxy> status_proxy;
    RecordingFileManagerWindow window;
    std::shared_ptr<FileManagerWindowProxy> window_proxy;
    std::unique_ptr<ClientFileTransfer> client;
};

} // namespace client::test

#endif // CLIENT_FILE_SESSION_TEST_UTIL_H
