/*
 * Runs a real client session against a host double on one message loop and records what its
 * windows are told. FileSession::start() has to succeed before transfer() or remove(), because
 * both go through the control proxy that the manager window receives when the session starts. The
 * recording windows append reports to public containers and post their answers back through the
 * task runner. The session methods turn the loop until a condition holds, so a test reads the
 * records after they return.
 */
#include "client/file_session_test_util.h"

#include "base/task_runner.h"
#include "client/client_file_transfer.h"
#include "client/client_test_util.h"
#include "client/file_control_proxy.h"
#include "client/file_manager_window_proxy.h"
#include "client/file_remove_window_proxy.h"
#include "client/file_transfer_window_proxy.h"
#include "client/status_window_proxy.h"
#include "client/file_remover_proxy.h"
#include "client/file_transfer_proxy.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <stdlib.h>

namespace client::test {

TempTree::TempTree()
{
    // mkdtemp() writes the chosen name over the six X characters, so the pattern has to be a
    // writable string. On failure path_ stays empty.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-files-XXXXXX").native();
    char* made = mkdtemp(pattern.data());
    if (made)
        path_ = made;
}

TempTree::~TempTree()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor. An empty
    // path_ means that no folder was made.
    std::error_code error_code;
    if (!path_.empty())
        std::filesystem::remove_all(path_, error_code);
}

// Creates missing parent folders and replaces earlier content. The path must be relative:
// operator/ would drop path_ in front of an absolute one.
void TempTree::write(const std::string& relative, const std::string& content) const
{
    std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so its buffer is flushed before
    // write() returns.
    std::ofstream(file, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, just like an empty file; exists() tells
// the two apart.
std::string TempTree::read(const std::string& relative) const
{
    std::ifstream stream(path_ / relative, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

bool TempTree::exists(const std::string& relative) const
{
    std::error_code error_code;
    // symlink_status() does not follow links, so a link whose target is gone still counts as
    // existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path_ / relative, error_code));
}

std::vector<std::string> TempTree::listing() const
{
    // The host may still be removing an unfinished file while a test waits for the tree to
    // settle: an entry gone between the directory read and its size is left out.
    std::vector<std::string> result;
    std::error_code error_code;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, error_code);
         !error_code && it != std::filesystem::recursive_directory_iterator();
         it.increment(error_code))
    {
        std::string relative = it->path().lexically_relative(path_).native();
        // Links are tested first because is_directory() follows them: a link "a" to a folder must
        // give "a@", not "a/".
        if (it->is_symlink(error_code))
        {
            result.push_back(relative + "@");
        }
        else if (it->is_directory(error_code))
        {
            result.push_back(relative + "/");
        }
        else
        {
            std::error_code size_error;
            const uintmax_t size = it->file_size(size_error);
            if (!size_error)
                result.push_back(relative + "=" + std::to_string(size));
        }
        error_code.clear();
    }
    // Directory iteration has no defined order; sorting lets a test compare the result with a
    // fixed list.
    std::sort(result.begin(), result.end());
    return result;
}

// The same size and seed give the same bytes on each run, so a copy can be checked against a
// second call.
std::string testData(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i)
    {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat quickly: its lowest
        // byte has a period of at most 256.
        data[i] = static_cast<char>(state >> 24);
    }
    return data;
}

void RecordingFileManagerWindow::start(std::shared_ptr<FileControlProxy> file_control_proxy)
{
    control = std::move(file_control_proxy);
    events.push_back("start");
}

void RecordingFileManagerWindow::onErrorOccurred(proto::FileError error_code)
{
    events.push_back("error " + std::to_string(error_code));
}

void RecordingFileManagerWindow::onDriveList(common::FileTask::Target target,
                                             proto::FileError error_code,
                                             const proto::DriveList& drive_list)
{
    // The list is stored even when the call carries an error, so the nth "drives" event belongs to
    // drive_lists[n].
    events.push_back("drives " + std::to_string(static_cast<int>(target)) + " " +
                     std::to_string(error_code));
    drive_lists.push_back(drive_list);
}

void RecordingFileManagerWindow::onFileList(common::FileTask::Target target,
                                            proto::FileError error_code,
                                            const proto::FileList& file_list)
{
    events.push_back("files " + std::to_string(static_cast<int>(target)) + " " +
                     std::to_string(error_code));
    // Kept in step with the "files" events, in the same way as the drive lists.
    file_lists.push_back(file_list);
}

void RecordingFileManagerWindow::onCreateDirectory(common::FileTask::Target target,
                                                   proto::FileError error_code)
{
    events.push_back("mkdir " + std::to_string(static_cast<int>(target)) + " " +
                     std::to_string(error_code));
}

void RecordingFileManagerWindow::onRename(common::FileTask::Target target,
                                          proto::FileError error_code)
{
    events.push_back("rename " + std::to_string(static_cast<int>(target)) + " " +
                     std::to_string(error_code));
}

RecordingTransferWindow::RecordingTransferWindow(std::shared_ptr<base::TaskRunner> task_runner)
    : task_runner(std::move(task_runner))
{
}

void RecordingTransferWindow::start(std::shared_ptr<FileTransferProxy> transfer_proxy)
{
    proxy = std::move(transfer_proxy);
    ++starts;
}

void RecordingTransferWindow::stop()
{
    ++stops;
}

void RecordingTransferWindow::setCurrentItem(const std::string& source_path,
                                             const std::string& target_path)
{
    items.push_back(source_path + " -> " + target_path);
}

void RecordingTransferWindow::setCurrentProgress(int total, int current)
{
    progress.emplace_back(total, current);
    // Compares the current file's percentage, not the total. With a threshold of 50 and reports of
    // 30, 60 and 90, the stop is asked for at 60.
    if (stop_after_progress >= 0 && current >= stop_after_progress)
    {
        // Cleared before posting, so that later reports do not ask for a second stop.
        stop_after_progress = -1;
        // Posted, so that the code reporting progress can return first. The lambda holds its own
        // reference to the proxy.
        task_runner->postTask([p = proxy]() { p->stop(); });
    }
}

void RecordingTransferWindow::errorOccurred(const FileTransfer::Error& error)
{
    errors.push_back(error);
    FileTransfer::Error::Action action = FileTransfer::Error::ACTION_ABORT;
    if (!answers.empty())
    {
        // Answers are used up in order, one for each error; once they run out, errors abort the
        // copy.
        action = answers.front();
        answers.pop_front();
    }
    // The error type goes back with the answer because FileTransfer::setAction() stores the "all"
    // actions under it.
    task_runner->postTask([p = proxy, type = error.type, action]() { p->setAction(type, action); });
}

RecordingRemoveWindow::RecordingRemoveWindow(std::shared_ptr<base::TaskRunner> task_runner)
    : task_runner(std::move(task_runner))
{
}

void RecordingRemoveWindow::start(std::shared_ptr<FileRemoverProxy> remover_proxy)
{
    proxy = std::move(remover_proxy);
    ++starts;
}

void RecordingRemoveWindow::stop()
{
    ++stops;
}

void RecordingRemoveWindow::setCurrentProgress(const std::string& name, int percentage)
{
    progress.emplace_back(name, percentage);
}

void RecordingRemoveWindow::errorOccurred(const std::string& path, proto::FileError error_code,
                                          uint32_t available_actions)
{
    // Keeps the offered actions too, so that a test can check what the dialog could have shown.
    errors.push_back({ path, error_code, available_actions });
    FileRemover::Action action = FileRemover::ABORT;
    if (!answers.empty())
    {
        action = answers.front();
        answers.pop_front();
    }
    task_runner->postTask([p = proxy, action]() { p->setAction(action); });
}

// Members are built in the order the class declares them: the loop before its runner, and each
// window before the proxy that points to it.
FileSession::FileSession()
    : runner(loop.taskRunner()),
      host(runner),
      status(std::make_unique<RecordingStatusWindow>()),
      status_proxy(std::make_shared<StatusWindowProxy>(runner, status.get())),
      window_proxy(std::make_shared<FileManagerWindowProxy>(runner, &window)),
      client(std::make_unique<ClientFileTransfer>(runner, keep_awake))
{
    client->setStatusWindow(status_proxy);
    client->setFileManagerWindow(window_proxy);
}

FileSession::~FileSession()
{
    // The client goes first, while the windows it may still report to are alive. The proxies are
    // shared, so they are then cut off from the windows before those are destroyed.
    client.reset();
    window_proxy->dettach();
    status_proxy->dettach();
}

bool FileSession::start()
{
    Config config;
    config.address_or_id = u"127.0.0.1";
    config.port = host.port();
    config.username = HostDouble::kUser;
    config.password = HostDouble::kPassword;
    config.session_type = proto::SESSION_TYPE_FILE_TRANSFER;
    client->start(config);
    // Waits for both sides, as the window's start alone does not show that the host has its
    // session.
    return runUntil([&]() { return window.control != nullptr && host.hasSession(); });
}

bool FileSession::runUntil(const std::function<bool()>& done, std::chrono::seconds timeout)
{
    // The qualifier picks the free function; the plain name would find this member.
    return test::runUntil(&loop, done, timeout);
}

// True means that the window was told to stop, which an aborted copy does as well; the window's
// errors tell how it went.
bool FileSession::transfer(RecordingTransferWindow* transfer_window, FileTransfer::Type type,
                           const std::string& source, const std::string& target,
                           const std::vector<FileTransfer::Item>& items)
{
    auto proxy = std::make_shared<FileTransferWindowProxy>(runner, transfer_window);
    // Counted from the present value so that a window can be reused: after one finished copy, the
    // wait ends when stops reaches 2.
    const int stops = transfer_window->stops;
    window.control->transfer(proxy, type, source, target, items);
    bool done = runUntil([&]() { return transfer_window->stops > stops; });
    // Also done after a timeout, since the window belongs to the caller and may be gone before a
    // late report.
    proxy->dettach();
    return done;
}

// Works like transfer(), with the same need for a started session and the same meaning of the
// result.
bool FileSession::remove(RecordingRemoveWindow* remove_window, common::FileTask::Target target,
                         const FileRemover::TaskList& items)
{
    auto proxy = std::make_shared<FileRemoveWindowProxy>(runner, remove_window);
    const int stops = remove_window->stops;
    window.control->remove(target, proxy, items);
    bool done = runUntil([&]() { return remove_window->stops > stops; });
    proxy->dettach();
    return done;
}

} // namespace client::test
