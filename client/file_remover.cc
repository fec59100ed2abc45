/*
 * Deletes a selection in two phases. A FileRemoveQueueBuilder first expands it into tasks_,
 * children before parents; then the front entry is sent as a remove request, and its reply either
 * pops it and sends the next or asks the window what to do. A failed entry stays at the front
 * until setAction() answers. Each way to the end goes through finish(), which reports only once.
 */
#include "client/file_remover.h"

#include "base/logging.h"
#include "client/file_remove_queue_builder.h"
#include "client/file_remove_window_proxy.h"
#include "client/file_remover_proxy.h"
#include "client/file_task_factory.h"
#include "common/file_task_consumer_proxy.h"
#include "common/file_task_producer_proxy.h"

namespace client {

FileRemover::FileRemover(std::shared_ptr<base::TaskRunner> task_runner,
                         std::shared_ptr<FileRemoveWindowProxy> remove_window_proxy,
                         std::shared_ptr<common::FileTaskConsumerProxy> task_consumer_proxy,
                         common::FileTask::Target target)
    : remover_proxy_(std::make_shared<FileRemoverProxy>(std::move(task_runner), this)),
      remove_window_proxy_(std::move(remove_window_proxy)),
      task_consumer_proxy_(std::move(task_consumer_proxy)),
      task_producer_proxy_(std::make_shared<common::FileTaskProducerProxy>(this)),
      task_factory_(std::make_unique<FileTaskFactory>(task_producer_proxy_, target))
{
    DCHECK(remove_window_proxy_);
    DCHECK(task_consumer_proxy_);
}

FileRemover::~FileRemover()
{
    task_producer_proxy_->dettach();
    remover_proxy_->dettach();
}

void FileRemover::start(const TaskList& items, FinishCallback finish_callback)
{
    finish_callback_ = std::move(finish_callback);
    // The window is started before the builder, because an empty selection completes inside the
    // builder's start() and stops the window straight away.
    remove_window_proxy_->start(remover_proxy_);

    queue_builder_ = std::make_unique<FileRemoveQueueBuilder>(task_consumer_proxy_,
                                                              task_factory_->target());
    queue_builder_->start(items, [this](proto::FileError error_code)
    {
        onQueueBuilded(error_code);
    });
}

void FileRemover::stop()
{
    // A removal already sent may still be answered later; a success then finds tasks_ empty and
    // finish() has nothing left to call.
    queue_builder_.reset();
    tasks_.clear();
    finish();
}

void FileRemover::setAction(Action action)
{
    switch (action)
    {
        case ABORT:
            finish();
            break;

        case SKIP_ALL:
            // Remembered for later failures, then handled as SKIP for the current entry.
            action_ = SKIP_ALL;
            [[fallthrough]];

        case SKIP:
            if (!tasks_.empty())
                tasks_.pop_front();
            doCurrentTask();
            break;

        default:
            break;
    }
}

void FileRemover::onTaskDone(std::shared_ptr<common::FileTask> task)
{
    const proto::FileRequest& request = task->request();
    const proto::FileError error_code = task->reply().error_code();

    if (!request.has_remove_request())
    {
        remove_window_proxy_->errorOccurred(std::string(), proto::FILE_ERROR_UNKNOWN, ABORT);
        return;
    }

    switch (error_code)
    {
        case proto::FILE_ERROR_SUCCESS:
            if (!tasks_.empty())
                tasks_.pop_front();
            doCurrentTask();
            break;

        case proto::FILE_ERROR_PATH_NOT_FOUND:
        case proto::FILE_ERROR_ACCESS_DENIED:
        case proto::FILE_ERROR_INVALID_PATH_NAME:
            // action_ is only ever ASK or SKIP_ALL, so this branch drops the failed entry and goes
            // on without asking.
            if (action_ != ASK)
                setAction(action_);
            else
                remove_window_proxy_->errorOccurred(request.remove_request().path(), error_code,
                                                    ABORT | SKIP | SKIP_ALL);
            break;

        // Other errors offer ABORT alone, even after SKIP_ALL was chosen.
        default:
            remove_window_proxy_->errorOccurred(request.remove_request().path(), error_code, ABORT);
            break;
    }
}

void FileRemover::onQueueBuilded(proto::FileError error_code)
{
    if (error_code == proto::FILE_ERROR_SUCCESS)
    {
        // The queue has to be taken before the builder is destroyed below.
        tasks_ = queue_builder_->takeQueue();
        tasks_count_ = static_cast<int>(tasks_.size());
    }

    // Runs inside the builder's own callback, which is allowed because that callback is the
    // builder's last action.
    queue_builder_.reset();

    if (error_code == proto::FILE_ERROR_SUCCESS)
        doCurrentTask();
    else
        remove_window_proxy_->errorOccurred(std::string(), error_code, ABORT);
}

void FileRemover::doCurrentTask()
{
    // Also keeps the division below from seeing a zero count when the queue was empty from the
    // start.
    if (tasks_.empty())
    {
        finish();
        return;
    }

    // Share of entries already dealt with, skipped ones included. Five entries give 0, 20, 40, 60
    // and 80; 100 is not reported, as the window is stopped instead.
    const uint32_t percentage =
        (static_cast<uint32_t>(tasks_count_) - static_cast<uint32_t>(tasks_.size())) * 100 /
        static_cast<uint32_t>(tasks_count_);
    remove_window_proxy_->setCurrentProgress(tasks_.front().path, static_cast<int>(percentage));

    auto request = std::make_unique<proto::FileRequest>();
    request->mutable_remove_request()->set_path(tasks_.front().path);
    task_consumer_proxy_->doTask(task_factory_->makeTask(std::move(request)));
}

void FileRemover::finish()
{
    // Moving the callback out first makes a second finish() do nothing and keeps the function
    // alive while it runs. No member is used after the call.
    FinishCallback callback = std::move(finish_callback_);
    finish_callback_ = nullptr;
    if (!callback)
        return;

    remove_window_proxy_->stop();
    callback();
}

} // namespace client
