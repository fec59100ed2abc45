/*
 * Routes file requests from the window, the remover and the copy engine to the side they name, and
 * brings answers back to the window. A request becomes a task that enters doTask() through the
 * consumer proxy: local tasks go straight to the file worker, remote ones join a queue whose first
 * sent_count_ entries are with the host. Replies are matched to requests by position alone, so the
 * queue must stay in sending order and entries leave it only from the front. The task factories
 * exist only once the session has started; listing, creating and renaming are dropped before that.
 */
#include "client/client_file_transfer.h"

#include "base/logging.h"
#include "client/file_control_proxy.h"
#include "client/file_manager_window_proxy.h"
#include "client/file_remove_window_proxy.h"
#include "client/file_remover.h"
#include "client/file_task_factory.h"
#include "client/file_transfer.h"
#include "client/file_transfer_window_proxy.h"
#include "common/file_task_consumer_proxy.h"
#include "common/file_task_producer_proxy.h"
#include "proto/serialization.h"

namespace client {

namespace {

// Requests that may follow one another without waiting: the packets of one file, and the request
// that opens the next file (the copy engine sends an upload's packets only once it is accepted).
bool isPipelined(const common::FileTask& task)
{
    // Listing, renaming and creating a directory give false here, so such a request travels alone.
    return task.request().has_packet_request() || task.request().has_packet() ||
           task.request().has_download_request() || task.request().has_upload_request();
}

} // namespace

// The task runner is copied rather than moved because the base class, the local worker and the
// control proxy each take it.
ClientFileTransfer::ClientFileTransfer(std::shared_ptr<base::TaskRunner> io_task_runner,
                                       std::shared_ptr<base::KeepAwake> keep_awake)
    : Client(io_task_runner),
      consumer_proxy_(std::make_shared<common::FileTaskConsumerProxy>(this)),
      producer_proxy_(std::make_shared<common::FileTaskProducerProxy>(this)),
      local_worker_(io_task_runner, std::move(keep_awake)),
      file_control_proxy_(std::make_shared<FileControlProxy>(io_task_runner, this))
{
    LOG(INFO) << "Ctor";
}

ClientFileTransfer::~ClientFileTransfer()
{
    LOG(INFO) << "Dtor";

    // The proxies are shared and may outlive this object, whose raw pointer they were given, so
    // they are cut off before anything else is torn down.
    consumer_proxy_->dettach();
    producer_proxy_->dettach();
    file_control_proxy_->dettach();

    remover_.reset();
    transfer_.reset();
}

void ClientFileTransfer::setFileManagerWindow(
    std::shared_ptr<FileManagerWindowProxy> file_manager_window_proxy)
{
    file_manager_window_proxy_ = std::move(file_manager_window_proxy);
}

void ClientFileTransfer::onSessionStarted(const base::Version& /* peer_version */)
{
    LOG(INFO) << "File transfer session started";

    // Both factories must exist before the window starts below, because its first requests look
    // them up through taskFactory().
    local_task_factory_ =
        std::make_unique<FileTaskFactory>(producer_proxy_, common::FileTask::Target::LOCAL);
    remote_task_factory_ =
        std::make_unique<FileTaskFactory>(producer_proxy_, common::FileTask::Target::REMOTE);

    if (file_manager_window_proxy_)
        file_manager_window_proxy_->start(file_control_proxy_);
}

void ClientFileTransfer::onMessageReceived(const base::ByteArray& buffer)
{
    auto reply = std::make_unique<proto::FileReply>();
    // A message that cannot be parsed leaves the queue and sent_count_ alone, so the request at
    // the front still gets the next valid reply.
    if (!base::parse(buffer, reply.get()))
    {
        LOG(ERROR) << "Invalid message from host";
        return;
    }

    // This is reported as a session error, not as the answer to a task: the front request is
    // neither completed nor removed.
    if (reply->error_code() == proto::FILE_ERROR_NO_LOGGED_ON_USER)
    {
        file_manager_window_proxy_->onErrorOccurred(proto::FILE_ERROR_NO_LOGGED_ON_USER);
        return;
    }

    // With nothing sent there is no request this reply could belong to.
    if (remote_task_queue_.empty() || sent_count_ == 0)
    {
        file_manager_window_proxy_->onErrorOccurred(proto::FILE_ERROR_UNKNOWN);
        return;
    }

    // The producer runs inside; it may queue further tasks behind this one.
    std::shared_ptr<common::FileTask> task = remote_task_queue_.front();
    task->setReply(std::move(reply));

    // The task is removed only after its reply was handled. Until then it still holds its slot, so
    // a task queued from inside setReply() is judged against it in sendPendingTasks(). Both the
    // queue and the count must shrink together, or the next reply would be matched to the wrong
    // task.
    remote_task_queue_.pop_front();
    --sent_count_;
    sendPendingTasks();
}

// Returns null until onSessionStarted() has run, so callers check the result. The factory stays
// owned by this object.
FileTaskFactory* ClientFileTransfer::taskFactory(common::FileTask::Target target)
{
    if (target == common::FileTask::Target::LOCAL)
        return local_task_factory_.get();
    return remote_task_factory_.get();
}

void ClientFileTransfer::getDriveList(common::FileTask::Target target)
{
    FileTaskFactory* factory = taskFactory(target);
    if (!factory)
        return;

    auto request = std::make_unique<proto::FileRequest>();
    // A drive list needs no parameters. Accessing the submessage marks it as present, which is how
    // onTaskDone() later recognises the request.
    request->mutable_drive_list_request()->set_dummy(1);
    consumer_proxy_->doTask(factory->makeTask(std::move(request)));
}

void ClientFileTransfer::getFileList(common::FileTask::Target target, const std::string& path)
{
    FileTaskFactory* factory = taskFactory(target);
    if (factory)
        consumer_proxy_->doTask(factory->fileList(path));
}

void ClientFileTransfer::createDirectory(common::FileTask::Target target, const std::string& path)
{
    FileTaskFactory* factory = taskFactory(target);
    if (factory)
        consumer_proxy_->doTask(factory->createDirectory(path));
}

// Builds the request by hand, as getDriveList() does, and sends it through the same task path;
// onTaskDone() reports the result as a rename.
void ClientFileTransfer::rename(common::FileTask::Target target, const std::string& old_name,
                                const std::string& new_name)
{
    FileTaskFactory* factory = taskFactory(target);
    if (!factory)
        return;

    auto request = std::make_unique<proto::FileRequest>();
    request->mutable_rename_request()->set_old_name(old_name);
    request->mutable_rename_request()->set_new_name(new_name);
    consumer_proxy_->doTask(factory->makeTask(std::move(request)));
}

void ClientFileTransfer::remove(common::FileTask::Target target,
                                std::shared_ptr<FileRemoveWindowProxy> remove_window_proxy,
                                const FileRemover::TaskList& items)
{
    if (remover_)
    {
        // Replacing it would drop the running deletion half-way and leave its dialog open.
        LOG(ERROR) << "A deletion is already running";
        // Only the dialog of the rejected request is stopped; the running deletion keeps its own.
        remove_window_proxy->stop();
        return;
    }

    remover_ = std::make_unique<FileRemover>(ioTaskRunner(), std::move(remove_window_proxy),
                                             consumer_proxy_, target);
    // The remover is stored before it starts because the callback clears that member. Clearing it
    // is also what lets the next remove() pass the check above.
    remover_->start(items, [this]() { remover_.reset(); });
}

void ClientFileTransfer::transfer(std::shared_ptr<FileTransferWindowProxy> transfer_window_proxy,
                                  FileTransfer::Type transfer_type,
                                  const std::string& source_path,
                                  const std::string& target_path,
                                  const std::vector<FileTransfer::Item>& items)
{
    if (transfer_)
    {
        // Replacing it would drop the running copy half-way and leave its dialog open.
        LOG(ERROR) << "A copy is already running";
        transfer_window_proxy->stop();
        return;
    }

    transfer_ = std::make_unique<FileTransfer>(ioTaskRunner(), std::move(transfer_window_proxy),
                                               consumer_proxy_, transfer_type);
    // As with deletions, the finished copy empties the member and so admits the next one. A copy
    // and a deletion have separate members and do not exclude each other.
    transfer_->start(source_path, target_path, items, [this]() { transfer_.reset(); });
}

void ClientFileTransfer::doTask(std::shared_ptr<common::FileTask> task)
{
    if (task->target() == common::FileTask::Target::LOCAL)
    {
        // Local tasks bypass the queue, so they neither wait for the host nor count towards the
        // limit of requests in flight.
        local_worker_.doRequest(std::move(task));
        return;
    }

    remote_task_queue_.push_back(std::move(task));
    sendPendingTasks();
}

// Sends from the first unsent task onwards and stops at the first that must wait, so nothing
// overtakes it. With a listing in flight, a packet request behind it waits; with packets in
// flight, a listing waits until all their replies are in. Runs after every change to the queue: a
// new task or a completed one.
void ClientFileTransfer::sendPendingTasks()
{
    while (sent_count_ < remote_task_queue_.size())
    {
        // Entries below sent_count_ are already with the host, so this index is the oldest task
        // not yet sent.
        const common::FileTask& next = *remote_task_queue_[sent_count_];

        // Behind requests in flight only the copy engine's, and only behind its own.
        if (sent_count_ > 0 &&
            (!isPipelined(*remote_task_queue_.front()) || !isPipelined(next) ||
             sent_count_ >= kMaxRequestsInFlight))
        {
            break;
        }

        sendMessage(next.request());
        ++sent_count_;
    }
}

// Turns a finished task into the window call that matches its request, passing on the side and the
// error code. The kind is read from the request because a failed reply need not carry a result.
// Other kinds of request cause no call here.
void ClientFileTransfer::onTaskDone(std::shared_ptr<common::FileTask> task)
{
    const proto::FileRequest& request = task->request();
    const proto::FileReply& reply = task->reply();
    const common::FileTask::Target target = task->target();

    if (!file_manager_window_proxy_)
        return;

    if (request.has_drive_list_request())
        file_manager_window_proxy_->onDriveList(target, reply.error_code(), reply.drive_list());
    else if (request.has_file_list_request())
        file_manager_window_proxy_->onFileList(target, reply.error_code(), reply.file_list());
    else if (request.has_create_directory_request())
        file_manager_window_proxy_->onCreateDirectory(target, reply.error_code());
    else if (request.has_rename_request())
        file_manager_window_proxy_->onRename(target, reply.error_code());
}

} // namespace client
