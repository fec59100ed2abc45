#include "client/file_transfer.h"

#include "base/logging.h"
#include "client/file_task_factory.h"
#include "client/file_transfer_proxy.h"
#include "client/file_transfer_queue_builder.h"
#include "client/file_transfer_window_proxy.h"
#include "common/file_task_consumer_proxy.h"
#include "common/file_task_producer_proxy.h"

#include <sys/stat.h>

namespace client {

namespace {

constexpr std::chrono::milliseconds kCancelTimeout{ 5000 };

// Packets a file of |size| bytes takes; an empty file takes one.
int packetCount(uint64_t size)
{
    return static_cast<int>(std::max<uint64_t>(
        1, (size + FileTransfer::kPacketSize - 1) / FileTransfer::kPacketSize));
}

// Whether every folder between |root| and |path| (and |path| itself when |check_self|) is a real
// folder, not a link: a download never writes through a link it meets on the local side.
bool isUnderRealFolders(const std::string& root, const std::string& path, bool check_self)
{
    if (path.compare(0, root.size(), root) != 0)
        return false;

    std::string current = root;
    size_t pos = root.size();
    while (pos < path.size())
    {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();

        const std::string element = path.substr(pos, next - pos);
        pos = next + 1;
        if (element.empty())
            continue;

        current += '/';
        current += element;

        const bool is_last = next >= path.size();
        if (is_last && !check_self)
            break;

        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }

    return true;
}

// Whether |path| lies inside one of |folders| (remote entries found not to be real folders): an
// upload never writes through them.
bool isInsideAny(const std::vector<std::string>& folders, const std::string& path)
{
    for (const std::string& folder : folders)
    {
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/')
        {
            return true;
        }
    }
    return false;
}

} // namespace

// static
uint32_t FileTransfer::Error::availableActions(Type type)
{
    switch (type)
    {
        case CREATE_DIRECTORY:
        case CREATE_FILE:
        case OPEN_FILE:
        case WRITE_FILE:
        case READ_FILE:
            return ACTION_ABORT | ACTION_SKIP | ACTION_SKIP_ALL;

        case ALREADY_EXISTS:
            return ACTION_ABORT | ACTION_SKIP | ACTION_SKIP_ALL | ACTION_REPLACE |
                   ACTION_REPLACE_ALL;

        case OTHER:
            return ACTION_ABORT;

        default:
            return 0;
    }
}

FileTransfer::FileTransfer(std::shared_ptr<base::TaskRunner> task_runner,
                           std::shared_ptr<FileTransferWindowProxy> transfer_window_proxy,
                           std::shared_ptr<common::FileTaskConsumerProxy> task_consumer_proxy,
                           Type type)
    : task_runner_(task_runner),
      transfer_proxy_(std::make_shared<FileTransferProxy>(task_runner, this)),
      transfer_window_proxy_(std::move(transfer_window_proxy)),
      task_consumer_proxy_(std::move(task_consumer_proxy)),
      task_producer_proxy_(std::make_shared<common::FileTaskProducerProxy>(this)),
      cancel_timer_(base::WaitableTimer::SINGLE_SHOT, task_runner),
      type_(type)
{
    DCHECK(transfer_window_proxy_);
    DCHECK(task_consumer_proxy_);
}

FileTransfer::~FileTransfer()
{
    task_producer_proxy_->dettach();
    transfer_proxy_->dettach();
}

void FileTransfer::start(const std::string& source_path,
                         const std::string& target_path,
                         const std::vector<Item>& items,
                         FinishCallback finish_callback)
{
    finish_callback_ = std::move(finish_callback);
    target_root_ = target_path;

    auto local = std::make_unique<FileTaskFactory>(task_producer_proxy_,
                                                   common::FileTask::Target::LOCAL);
    auto remote = std::make_unique<FileTaskFactory>(task_producer_proxy_,
                                                    common::FileTask::Target::REMOTE);
    if (type_ == DOWNLOAD)
    {
        task_factory_source_ = std::move(remote);
        task_factory_target_ = std::move(local);
    }
    else
    {
        task_factory_source_ = std::move(local);
        task_factory_target_ = std::move(remote);
    }

    transfer_window_proxy_->start(transfer_proxy_);

    queue_builder_ = std::make_unique<FileTransferQueueBuilder>(
        task_consumer_proxy_, task_factory_source_->target());
    queue_builder_->start(source_path, target_path, items,
                          [this](proto::FileError error_code) { onQueueBuilded(error_code); });
}

void FileTransfer::stop()
{
    if (queue_builder_)
    {
        queue_builder_.reset();
        finish();
        return;
    }

    is_canceled_ = true;
    cancel_timer_.start(kCancelTimeout, [this]() { finish(); });

    // A file being moved gets its cancel request now; a step waiting for an answer to an error
    // question ends through the timer.
    requestPackets();
}

void FileTransfer::setAction(Error::Type error_type, Error::Action action)
{
    switch (action)
    {
        case Error::ACTION_ABORT:
            finish();
            break;

        case Error::ACTION_SKIP:
            doNextTask();
            break;

        case Error::ACTION_SKIP_ALL:
            actions_[error_type] = action;
            doNextTask();
            break;

        case Error::ACTION_REPLACE:
            doFrontTask(true);
            break;

        case Error::ACTION_REPLACE_ALL:
            actions_[error_type] = action;
            doFrontTask(true);
            break;

        default:
            break;
    }
}

void FileTransfer::onTaskDone(std::shared_ptr<common::FileTask> task)
{
    auto it = in_flight_.find(task.get());
    if (it == in_flight_.end())
        return;

    const uint64_t generation = it->second.generation;
    if (it->second.measured)
        window_.onAnswered(it->second.sent, PacketWindow::Clock::now());
    in_flight_.erase(it);

    if (prefetch_ && generation == prefetch_->generation)
    {
        const bool opened = type_ == UPLOAD && task->request().has_download_request() &&
                            task->reply().error_code() == proto::FILE_ERROR_SUCCESS;
        prefetch_->replies.push_back(std::move(task));
        if (opened)
            prefetchUpload();
        return;
    }

    const bool target_reply =
        (type_ == DOWNLOAD && task->target() == common::FileTask::Target::LOCAL) ||
        (type_ == UPLOAD && task->target() == common::FileTask::Target::REMOTE);

    if (target_reply)
        targetReply(task->request(), task->reply(), generation);
    else
        sourceReply(task->request(), task->reply(), generation);
}

void FileTransfer::onQueueBuilded(proto::FileError error_code)
{
    if (error_code == proto::FILE_ERROR_SUCCESS)
    {
        tasks_ = queue_builder_->takeQueue();
        total_size_ = queue_builder_->totalSize();
    }

    queue_builder_.reset();

    if (error_code != proto::FILE_ERROR_SUCCESS)
    {
        onError(Error::QUEUE, proto::FILE_ERROR_UNKNOWN, std::string());
        return;
    }

    if (tasks_.empty())
    {
        finish();
        return;
    }

    doFrontTask(false);
}

void FileTransfer::doFrontTask(bool overwrite)
{
    // A download never writes through a link it meets on this computer: an entry below one is
    // refused before anything is asked of the target. Skipped in a loop, not by recursion, so
    // that a long run of them after "skip all" needs no stack.
    // An upload likewise refuses what lies inside a remote entry that proved not to be a folder.
    while (!tasks_.empty() &&
           (type_ == DOWNLOAD
                ? !isUnderRealFolders(target_root_, tasks_.front().target_path, false)
                : isInsideAny(remote_non_folders_, tasks_.front().target_path)))
    {
        const Error::Type error_type =
            tasks_.front().is_directory ? Error::CREATE_DIRECTORY : Error::CREATE_FILE;

        auto action = actions_.find(error_type);
        if (action != actions_.end() && action->second == Error::ACTION_SKIP_ALL && !is_canceled_)
        {
            tasks_.pop_front();
            continue;
        }

        onError(error_type, proto::FILE_ERROR_INVALID_PATH_NAME, tasks_.front().target_path);
        return;
    }

    if (tasks_.empty())
    {
        cancel_timer_.stop();
        finish();
        return;
    }

    generation_ = newGeneration();
    source_packets_in_flight_ = 0;
    target_packets_in_flight_ = 0;
    packets_requested_ = 0;
    packets_expected_ = 0;
    source_finished_ = false;
    cancel_sent_ = false;
    target_open_ = false;
    step_active_ = true;
    held_packets_.clear();
    upload_sent_ = false;

    task_percentage_ = 0;
    task_transfered_size_ = 0;

    Task& task = tasks_.front();
    task.overwrite = overwrite;

    transfer_window_proxy_->setCurrentItem(task.source_path, task.target_path);

    if (task.is_directory)
    {
        send(task_factory_target_->createDirectory(task.target_path));
    }
    else
    {
        if (takePrefetch())
            return;

        auto request = std::make_unique<proto::FileRequest>();
        request->mutable_download_request()->set_path(task.source_path);
        send(task_factory_source_->makeTask(std::move(request)));

        // A download asks for the packets at once, behind the request that opens the file: the
        // host answers in order, and if it could not open the file, the packets' answers are
        // stale by the time they arrive.
        if (type_ == DOWNLOAD)
            requestPackets();
    }
}

void FileTransfer::doNextTask()
{
    // Nothing of the step left behind may act any more.
    generation_ = newGeneration();
    step_active_ = false;
    no_prefetch_ = false;

    if (is_canceled_ && !tasks_.empty())
    {
        tasks_.clear();
        dropPrefetch();
    }
    else if (!tasks_.empty())
    {
        tasks_.pop_front();
        if (!tasks_.empty())
        {
            doFrontTask(false);
            return;
        }
    }

    cancel_timer_.stop();
    finish();
}

void FileTransfer::onError(Error::Type type, proto::FileError code, const std::string& path)
{
    // Replies still on their way for this step, and for the next file's prefetch, are stale
    // from now on.
    generation_ = newGeneration();
    step_active_ = false;
    dropPrefetch();

    auto action = actions_.find(type);
    if (action != actions_.end())
    {
        setAction(type, action->second);
        return;
    }

    Error error;
    error.type = type;
    error.code = code;
    error.path = path;
    transfer_window_proxy_->errorOccurred(error);
}

void FileTransfer::targetReply(const proto::FileRequest& request,
                               const proto::FileReply& reply,
                               uint64_t generation)
{
    if (tasks_.empty() || generation != generation_)
        return;

    const Task& task = tasks_.front();
    const proto::FileError error_code = reply.error_code();

    if (request.has_create_directory_request())
    {
        if (error_code != proto::FILE_ERROR_SUCCESS &&
            error_code != proto::FILE_ERROR_PATH_ALREADY_EXISTS)
        {
            onError(Error::CREATE_DIRECTORY, error_code, task.target_path);
            return;
        }

        // An existing entry of that name on this computer must be a folder, not a link that
        // would take the copy elsewhere.
        if (type_ == DOWNLOAD && !isUnderRealFolders(target_root_, task.target_path, true))
        {
            onError(Error::CREATE_DIRECTORY, proto::FILE_ERROR_PATH_ALREADY_EXISTS,
                    task.target_path);
            return;
        }

        // On the remote computer only the listing of the parent tells a folder from a link
        // (which it never lists as a folder).
        if (type_ == UPLOAD && error_code == proto::FILE_ERROR_PATH_ALREADY_EXISTS)
        {
            const size_t slash = task.target_path.rfind('/');
            send(task_factory_target_->fileList(
                slash == std::string::npos ? std::string() : task.target_path.substr(0, slash + 1)));
            return;
        }

        doNextTask();
    }
    else if (request.has_file_list_request())
    {
        const std::string name = task.target_path.substr(task.target_path.rfind('/') + 1);
        bool is_folder = false;
        if (error_code == proto::FILE_ERROR_SUCCESS)
        {
            for (const proto::FileList::Item& item : reply.file_list().item())
            {
                if (item.name() == name)
                {
                    is_folder = item.is_directory();
                    break;
                }
            }
        }

        if (!is_folder)
        {
            remote_non_folders_.push_back(task.target_path);
            onError(Error::CREATE_DIRECTORY, proto::FILE_ERROR_PATH_ALREADY_EXISTS,
                    task.target_path);
            return;
        }

        doNextTask();
    }
    else if (request.has_upload_request())
    {
        if (error_code == proto::FILE_ERROR_SUCCESS)
        {
            target_open_ = true;
            for (; !held_packets_.empty(); held_packets_.pop_front())
            {
                auto write = std::make_unique<proto::FileRequest>();
                write->mutable_packet()->Swap(&held_packets_.front());
                send(task_factory_target_->makeTask(std::move(write)));
            }
            // A file read whole before it was accepted: the next one may follow now.
            if (type_ == UPLOAD && source_finished_)
                prefetchNext();
            requestPackets();
        }
        else if (error_code == proto::FILE_ERROR_PATH_ALREADY_EXISTS)
        {
            onError(Error::ALREADY_EXISTS, error_code, task.target_path);
        }
        else
        {
            onError(Error::CREATE_FILE, error_code, task.target_path);
        }
    }
    else if (request.has_packet())
    {
        --target_packets_in_flight_;

        if (error_code != proto::FILE_ERROR_SUCCESS)
        {
            onError(Error::WRITE_FILE, error_code, task.target_path);
            return;
        }

        countProgress();

        if (request.packet().flags() & proto::FilePacket::LAST_PACKET)
        {
            doNextTask();
            return;
        }

        requestPackets();
    }
    else
    {
        onError(Error::OTHER, proto::FILE_ERROR_UNKNOWN, std::string());
    }
}

void FileTransfer::sourceReply(const proto::FileRequest& request,
                               const proto::FileReply& reply,
                               uint64_t generation)
{
    if (tasks_.empty() || generation != generation_)
        return;

    const Task& task = tasks_.front();
    const proto::FileError error_code = reply.error_code();

    if (request.has_download_request())
    {
        if (error_code != proto::FILE_ERROR_SUCCESS)
        {
            onError(Error::OPEN_FILE, error_code, task.source_path);
            return;
        }

        // Asked for already, behind the file before.
        if (upload_sent_)
            return;

        if (type_ == DOWNLOAD && !isUnderRealFolders(target_root_, task.target_path, false))
        {
            onError(Error::CREATE_FILE, proto::FILE_ERROR_INVALID_PATH_NAME, task.target_path);
            return;
        }

        auto upload = std::make_unique<proto::FileRequest>();
        upload->mutable_upload_request()->set_path(task.target_path);
        upload->mutable_upload_request()->set_overwrite(task.overwrite);
        send(task_factory_target_->makeTask(std::move(upload)));
    }
    else if (request.has_packet_request())
    {
        --source_packets_in_flight_;

        // Requests made beyond the end of the file get "nothing open" answers: not errors.
        if (source_finished_)
            return;

        if (error_code != proto::FILE_ERROR_SUCCESS)
        {
            onError(Error::READ_FILE, error_code, task.source_path);
            return;
        }

        const proto::FilePacket& packet = reply.packet();
        if (packet.flags() & proto::FilePacket::FIRST_PACKET)
        {
            const uint64_t file_size = packet.file_size();
            packets_expected_ = packetCount(file_size);

            // The file grew since it was listed, and the next file was opened behind its last
            // request: the host would answer its further requests from that file. Copied again
            // from the start, at its real size and without a prefetch.
            if (prefetch_ && packets_expected_ > packets_requested_)
            {
                LOG(INFO) << "File is larger than listed; copied again: " << task.source_path;
                prefetch_.reset();
                tasks_.front().size = file_size;
                no_prefetch_ = true;
                doFrontTask(tasks_.front().overwrite);
                return;
            }
        }
        if (packet.flags() & proto::FilePacket::LAST_PACKET)
            source_finished_ = true;

        // The reply is this engine's own, done with: its data moves on instead of being copied
        // (a copy of every packet costs more than the rest of the engine together).
        ++target_packets_in_flight_;
        if (target_open_)
        {
            auto write = std::make_unique<proto::FileRequest>();
            write->mutable_packet()->Swap(const_cast<proto::FileReply&>(reply).mutable_packet());
            send(task_factory_target_->makeTask(std::move(write)));
        }
        else
        {
            held_packets_.emplace_back();
            held_packets_.back().Swap(const_cast<proto::FileReply&>(reply).mutable_packet());
        }

        // The upload's last packet is on its way: the next file's upload request may follow it.
        if (type_ == UPLOAD && source_finished_)
            prefetchNext();

        requestPackets();
    }
    else
    {
        onError(Error::OTHER, proto::FILE_ERROR_UNKNOWN, std::string());
    }
}

void FileTransfer::requestPackets()
{
    // Only while a file step runs and its target has accepted the file; a download's source
    // need not wait for that.
    if (!step_active_ || (!target_open_ && type_ != DOWNLOAD) || source_finished_ ||
        cancel_sent_)
    {
        return;
    }

    if (is_canceled_)
    {
        auto request = std::make_unique<proto::FileRequest>();
        request->mutable_packet_request()->set_flags(proto::FilePacketRequest::CANCEL);
        cancel_sent_ = true;
        ++source_packets_in_flight_;
        ++packets_requested_;
        send(task_factory_source_->makeTask(std::move(request)));
        return;
    }

    // Until the first packet tells the file's size, the size in the listing stands for it; a
    // request beyond the real end only gets a "nothing open" answer, which is ignored.
    const uint64_t size = tasks_.front().size;
    const int listed =
        packetCount(size);
    int expected = packets_expected_;
    if (expected == 0)
        expected = std::min(window_.packets(), listed);

    while (packets_requested_ < expected &&
           source_packets_in_flight_ + target_packets_in_flight_ < window_.packets())
    {
        auto request = std::make_unique<proto::FileRequest>();
        request->mutable_packet_request()->set_flags(0);
        ++source_packets_in_flight_;
        ++packets_requested_;
        send(task_factory_source_->makeTask(std::move(request)));
    }

    // Every packet of the file asked for: the next file may be opened behind them.
    if (packets_requested_ >= (packets_expected_ ? packets_expected_ : listed))
        prefetchNext();
}

void FileTransfer::prefetchNext()
{
    if (prefetch_ || no_prefetch_ || is_canceled_ || tasks_.size() < 2)
        return;

    const Task& next = tasks_[1];
    if (next.is_directory)
        return;

    if (type_ == UPLOAD)
    {
        // Only once this file is read whole (the next one's open replaces it on this side) and
        // its last packet has gone to the host. What the next step would refuse before asking
        // the host is left to it.
        if (!source_finished_ || !target_open_ ||
            isInsideAny(remote_non_folders_, next.target_path))
        {
            return;
        }

        // Its packets are read here meanwhile, up to the listed size and within the window;
        // they wait to be sent until the host has accepted the file.
        prefetchSource(next.source_path, std::min(window_.packets(), packetCount(next.size)));
        return;
    }

    const int packets = packetCount(next.size);
    if (source_packets_in_flight_ + target_packets_in_flight_ + packets > window_.packets())
        return;

    prefetchSource(next.source_path, packets);
}

void FileTransfer::prefetchSource(const std::string& source_path, int packets)
{
    prefetch_ = std::make_unique<Prefetch>();
    prefetch_->generation = newGeneration();
    prefetch_->source_path = source_path;
    prefetch_->packets_requested = packets;

    // Sent under the prefetch's generation, so that the replies are kept for the next file.
    const uint64_t current = generation_;
    generation_ = prefetch_->generation;

    auto download = std::make_unique<proto::FileRequest>();
    download->mutable_download_request()->set_path(source_path);
    send(task_factory_source_->makeTask(std::move(download)));
    for (int i = 0; i < packets; ++i)
    {
        auto request = std::make_unique<proto::FileRequest>();
        request->mutable_packet_request()->set_flags(0);
        send(task_factory_source_->makeTask(std::move(request)));
    }

    generation_ = current;
}

void FileTransfer::prefetchUpload()
{
    if (!prefetch_ || prefetch_->upload_sent || is_canceled_ || tasks_.size() < 2 ||
        tasks_[1].source_path != prefetch_->source_path || !step_active_ || !target_open_ ||
        !source_finished_ || !held_packets_.empty())
    {
        return;
    }

    // Every packet of the current file went out before this request, and the next file's go
    // out only once it is accepted: the host's worker never gets a packet for the wrong file.
    // Without overwrite, as that step would first ask; a conflict is put to the user in its turn.
    prefetch_->upload_sent = true;
    auto upload = std::make_unique<proto::FileRequest>();
    upload->mutable_upload_request()->set_path(tasks_[1].target_path);
    upload->mutable_upload_request()->set_overwrite(false);

    const uint64_t current = generation_;
    generation_ = prefetch_->generation;
    send(task_factory_target_->makeTask(std::move(upload)));
    generation_ = current;
}

void FileTransfer::dropPrefetch()
{
    std::unique_ptr<Prefetch> prefetch = std::move(prefetch_);
    if (!prefetch || !prefetch->upload_sent)
        return;

    for (const std::shared_ptr<common::FileTask>& task : prefetch->replies)
    {
        if (task->request().has_upload_request() &&
            task->reply().error_code() != proto::FILE_ERROR_SUCCESS)
        {
            return;
        }
    }

    // An empty last packet that is not the first is the sender's cancel. The upload request is
    // the last thing the host got, so the cancel meets that upload or none. Its reply is stale.
    auto cancel = std::make_unique<proto::FileRequest>();
    cancel->mutable_packet()->set_flags(proto::FilePacket::LAST_PACKET);

    const uint64_t current = generation_;
    generation_ = prefetch->generation;
    send(task_factory_target_->makeTask(std::move(cancel)));
    generation_ = current;
}

bool FileTransfer::takePrefetch()
{
    std::unique_ptr<Prefetch> prefetch = std::move(prefetch_);
    if (!prefetch || prefetch->source_path != tasks_.front().source_path)
    {
        if (prefetch)
        {
            prefetch_ = std::move(prefetch);
            dropPrefetch();
        }
        return false;
    }

    generation_ = prefetch->generation;
    upload_sent_ = prefetch->upload_sent;
    source_packets_in_flight_ = prefetch->packets_requested;
    packets_requested_ = prefetch->packets_requested;

    // The replies that came meanwhile, in their order; then the rest as they arrive.
    const uint64_t generation = generation_;
    const std::weak_ptr<bool> alive = alive_;
    for (const std::shared_ptr<common::FileTask>& task : prefetch->replies)
    {
        if (task->target() == task_factory_target_->target())
            targetReply(task->request(), task->reply(), generation);
        else
            sourceReply(task->request(), task->reply(), generation);
        if (alive.expired())
            return true;
        if (generation != generation_)
            break;
    }

    // The file after it is prefetched in turn.
    if (generation == generation_)
        requestPackets();
    return true;
}

void FileTransfer::send(std::shared_ptr<common::FileTask> task)
{
    InFlight& entry = in_flight_[task.get()];
    entry.generation = generation_;
    entry.measured = task->target() == common::FileTask::Target::REMOTE &&
                     (task->request().has_packet_request() || task->request().has_packet());
    if (entry.measured)
        entry.sent = PacketWindow::Clock::now();
    task_consumer_proxy_->doTask(std::move(task));
}

void FileTransfer::countProgress()
{
    const int64_t size = static_cast<int64_t>(tasks_.front().size);
    if (size == 0 || total_size_ == 0)
        return;

    int64_t counted = kPacketSize;
    task_transfered_size_ += kPacketSize;
    if (task_transfered_size_ > size)
    {
        counted = size - (task_transfered_size_ - kPacketSize);
        task_transfered_size_ = size;
    }

    total_transfered_size_ += counted;

    const int task_percentage = static_cast<int>(task_transfered_size_ * 100 / size);
    const int total_percentage = static_cast<int>(total_transfered_size_ * 100 / total_size_);

    if (task_percentage != task_percentage_ || total_percentage != total_percentage_)
    {
        task_percentage_ = task_percentage;
        total_percentage_ = total_percentage;
        transfer_window_proxy_->setCurrentProgress(total_percentage, task_percentage);
    }
}

void FileTransfer::finish()
{
    dropPrefetch();

    FinishCallback callback = std::move(finish_callback_);
    finish_callback_ = nullptr;
    if (!callback)
        return;

    transfer_window_proxy_->stop();
    callback();
}

} // namespace client
