/*
 * Turns a selection into a flat list of copy steps, breadth first and with one folder listing in
 * flight at a time. Names enter through addPendingTask(), which checks them and puts them in
 * pending_tasks_; doPendingTasks() moves them to tasks_ until it meets a folder, asks for its
 * listing and returns. The reply comes to onTaskDone(), which queues the entries and goes on. The
 * finish callback ends the walk, with success or from onAborted(), and the owner can then take the
 * steps and the total size.
 */
#include "client/file_transfer_queue_builder.h"

#include "base/logging.h"
#include "client/file_task_factory.h"
#include "common/file_task_consumer_proxy.h"
#include "common/file_task_producer_proxy.h"

namespace client {

// The factory is given the member task_producer_proxy_, so the header must keep that member
// declared before task_factory_.
FileTransferQueueBuilder::FileTransferQueueBuilder(
    std::shared_ptr<common::FileTaskConsumerProxy> task_consumer_proxy,
    common::FileTask::Target target)
    : task_consumer_proxy_(std::move(task_consumer_proxy)),
      task_producer_proxy_(std::make_shared<common::FileTaskProducerProxy>(this)),
      task_factory_(std::make_unique<FileTaskFactory>(task_producer_proxy_, target))
{
    DCHECK(task_consumer_proxy_);
}

FileTransferQueueBuilder::~FileTransferQueueBuilder()
{
    // The proxy is shared and can outlive the builder, whose raw pointer it was given.
    task_producer_proxy_->dettach();
}

// static
bool FileTransferQueueBuilder::isSafeName(const std::string& name)
{
    // An empty name would leave the path of the folder itself, and "." and ".." lead to it or to
    // its parent; "..." is an ordinary name.
    if (name.empty() || name == "." || name == "..")
        return false;
    // The only bytes a Linux name cannot hold.
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

void FileTransferQueueBuilder::start(const std::string& source_path,
                                     const std::string& target_path,
                                     const std::vector<FileTransfer::Item>& items,
                                     FinishCallback callback)
{
    callback_ = std::move(callback);

    // The callback can run before start() returns: on a refused name, or when the selection holds
    // no folder and nothing has to be listed.
    for (const FileTransfer::Item& item : items)
    {
        if (!addPendingTask(source_path, target_path, item.name, item.is_directory, item.size))
        {
            onAborted(proto::FILE_ERROR_INVALID_PATH_NAME);
            return;
        }
    }

    doPendingTasks();
}

void FileTransferQueueBuilder::onTaskDone(std::shared_ptr<common::FileTask> task)
{
    const proto::FileRequest& request = task->request();
    const proto::FileReply& reply = task->reply();

    if (!request.has_file_list_request())
    {
        onAborted(proto::FILE_ERROR_UNKNOWN);
        return;
    }

    // The reply belongs to the last entry of tasks_, since doPendingTasks() stops right after
    // asking for a listing.
    if (tasks_.empty())
    {
        onAborted(proto::FILE_ERROR_UNKNOWN);
        return;
    }

    if (reply.error_code() == proto::FILE_ERROR_INVALID_PATH_NAME)
    {
        // A name the wire cannot carry (not UTF-8) cannot be listed: its own copy step
        // reports it, naming it, and can be skipped.
        tasks_.back().is_directory = false;
        doPendingTasks();
        return;
    }

    if (reply.error_code() != proto::FILE_ERROR_SUCCESS)
    {
        onAborted(reply.error_code());
        return;
    }

    // Copies: the folder's entry may move while entries are appended.
    const std::string source_folder = tasks_.back().source_path;
    const std::string target_folder = tasks_.back().target_path;

    for (const proto::FileList_Item& item : reply.file_list().item())
    {
        if (!addPendingTask(source_folder, target_folder, item.name(), item.is_directory(),
                            item.size()))
        {
            LOG(ERROR) << "Unsafe name in the listing of " << source_folder;
            onAborted(proto::FILE_ERROR_INVALID_PATH_NAME);
            return;
        }
    }

    doPendingTasks();
}

bool FileTransferQueueBuilder::addPendingTask(const std::string& source_folder,
                                              const std::string& target_folder,
                                              const std::string& name,
                                              bool is_directory,
                                              uint64_t size)
{
    // A name such as ".." or "a/b" would make the copy read or write outside the folders the
    // user chose.
    if (!isSafeName(name))
        return false;

    FileTransfer::Task task;
    task.source_path = source_folder + '/' + name;
    task.target_path = target_folder + '/' + name;
    task.is_directory = is_directory;
    task.overwrite = false;
    task.size = size;

    total_size_ += static_cast<int64_t>(size);
    pending_tasks_.push_back(std::move(task));
    return true;
}

void FileTransferQueueBuilder::doPendingTasks()
{
    // With d and big.bin selected, d is moved and listed first; its entries then queue behind
    // big.bin, which gives d, big.bin, then what d holds.
    while (!pending_tasks_.empty())
    {
        tasks_.push_back(std::move(pending_tasks_.front()));
        pending_tasks_.pop_front();

        if (tasks_.back().is_directory)
        {
            task_consumer_proxy_->doTask(task_factory_->fileList(tasks_.back().source_path));
            return;
        }
    }

    // The callback may destroy the builder and callback_ with it, so it runs from a local and no
    // member is touched afterwards.
    FinishCallback callback = std::move(callback_);
    if (callback)
        callback(proto::FILE_ERROR_SUCCESS);
}

void FileTransferQueueBuilder::onAborted(proto::FileError error_code)
{
    // A failed walk leaves no partial queue: both lists and the size are emptied before the owner
    // hears of it.
    pending_tasks_.clear();
    tasks_.clear();
    total_size_ = 0;

    FinishCallback callback = std::move(callback_);
    if (callback)
        callback(error_code);
}

} // namespace client
