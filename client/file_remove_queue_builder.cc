/*
 * Turns a selection into a deletion queue by walking it breadth first. Entries wait in
 * pending_tasks_ and move one by one to the front of tasks_; a folder also sends a list request
 * and suspends the walk until onTaskDone() appends its children and resumes it. One listing is
 * outstanding at a time, and the finish callback runs once, with success or with the error that
 * ended the walk.
 */
#include "client/file_remove_queue_builder.h"

#include "base/logging.h"
#include "client/file_task_factory.h"
#include "client/file_transfer_queue_builder.h"
#include "common/file_task_consumer_proxy.h"
#include "common/file_task_producer_proxy.h"

#include <sys/stat.h>

namespace client {

FileRemoveQueueBuilder::FileRemoveQueueBuilder(
    std::shared_ptr<common::FileTaskConsumerProxy> task_consumer_proxy,
    common::FileTask::Target target)
    : task_consumer_proxy_(std::move(task_consumer_proxy)),
      task_producer_proxy_(std::make_shared<common::FileTaskProducerProxy>(this)),
      task_factory_(std::make_unique<FileTaskFactory>(task_producer_proxy_, target)),
      target_(target)
{
    DCHECK(task_consumer_proxy_);
}

FileRemoveQueueBuilder::~FileRemoveQueueBuilder()
{
    task_producer_proxy_->dettach();
}

void FileRemoveQueueBuilder::start(const FileRemover::TaskList& items, FinishCallback callback)
{
    pending_tasks_ = items;
    callback_ = std::move(callback);
    doPendingTasks();
}

void FileRemoveQueueBuilder::onTaskDone(std::shared_ptr<common::FileTask> task)
{
    const proto::FileRequest& request = task->request();
    const proto::FileReply& reply = task->reply();

    if (!request.has_file_list_request())
    {
        onAborted(proto::FILE_ERROR_UNKNOWN);
        return;
    }

    // The walk pauses right after putting a folder at the front of tasks_, so the front entry is
    // the folder this reply is about.
    if (reply.error_code() == proto::FILE_ERROR_INVALID_PATH_NAME && !tasks_.empty())
    {
        // A name the wire cannot carry (not UTF-8) cannot be listed: its own removal step
        // reports it, naming it, and can be skipped.
        tasks_.front().is_directory = false;
        doPendingTasks();
        return;
    }

    if (reply.error_code() != proto::FILE_ERROR_SUCCESS)
    {
        onAborted(reply.error_code());
        return;
    }

    const std::string& folder = request.file_list_request().path();
    for (const proto::FileList_Item& item : reply.file_list().item())
    {
        // "..", "" or "a/b" would put a path outside the folder into the queue.
        if (!FileTransferQueueBuilder::isSafeName(item.name()))
        {
            LOG(ERROR) << "Unsafe name in the listing of " << folder;
            onAborted(proto::FILE_ERROR_INVALID_PATH_NAME);
            return;
        }

        // Children go to the back, behind what is already waiting; their parent is in tasks_ by
        // now, so they end up ahead of it.
        pending_tasks_.emplace_back(folder + '/' + item.name(), item.is_directory());
    }

    doPendingTasks();
}

void FileRemoveQueueBuilder::doPendingTasks()
{
    while (!pending_tasks_.empty())
    {
        FileRemover::Task task = std::move(pending_tasks_.front());
        pending_tasks_.pop_front();

        // Listings describe a link by what it points to; here it is only the link that goes.
        if (task.is_directory && target_ == common::FileTask::Target::LOCAL)
        {
            struct stat st;
            // If lstat() fails the entry stays a folder, and the list request that follows reports
            // the error.
            if (lstat(task.path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                task.is_directory = false;
        }

        // Pushing to the front reverses the visiting order. For A holding a1, and B, the visits
        // are A, B, a1 and the queue becomes a1, B, A.
        tasks_.push_front(task);

        if (task.is_directory)
        {
            task_consumer_proxy_->doTask(task_factory_->fileList(task.path));
            return;
        }
    }

    // The callback is moved to a local because it may destroy this builder; no member is touched
    // after the call. An empty selection gets here directly from start().
    FinishCallback callback = std::move(callback_);
    if (callback)
        callback(proto::FILE_ERROR_SUCCESS);
}

void FileRemoveQueueBuilder::onAborted(proto::FileError error_code)
{
    // A partial queue is dropped, so a failed walk leaves nothing to delete.
    pending_tasks_.clear();
    tasks_.clear();

    FinishCallback callback = std::move(callback_);
    if (callback)
        callback(error_code);
}

} // namespace client
