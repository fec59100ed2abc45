#ifndef CLIENT_FILE_TRANSFER_H
#define CLIENT_FILE_TRANSFER_H

#include "base/waitable_timer.h"
#include "client/packet_window.h"
#include "common/file_task.h"
#include "common/file_task_producer.h"

#include <QMetaType>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace base {
class TaskRunner;
} // namespace base

namespace common {
class FileTaskConsumerProxy;
class FileTaskProducerProxy;
} // namespace common

namespace client {

class FileTaskFactory;
class FileTransferProxy;
class FileTransferQueueBuilder;
class FileTransferWindowProxy;

// Copies a selection of files and folders between the two computers of a file transfer session.
// A queue of copy steps is built first by listing the folders on the source side; then each
// folder is created and each file moved across in packets. Lives on the IO thread; created and
// destroyed by the session core.
//
// A file's packets are pipelined: packet requests (download) or packets (upload) are kept in
// flight up to a window sized to the link (PacketWindow). The host answers in order, so a long
// link does not cap the copy at one packet per round trip.
class FileTransfer final : public common::FileTaskProducer
{
public:
    enum Type
    {
        DOWNLOAD = 0, // Remote to local.
        UPLOAD = 1    // Local to remote.
    };

    struct Item
    {
        Item() = default;
        Item(const std::string& name, bool is_directory, uint64_t size)
            : name(name), is_directory(is_directory), size(size)
        {
        }

        std::string name; // UTF-8; a name within the source folder.
        bool is_directory = false;
        uint64_t size = 0;
    };

    struct Task
    {
        std::string source_path;
        std::string target_path;
        bool is_directory = false;
        bool overwrite = false;
        uint64_t size = 0;
    };

    struct Error
    {
        enum Type
        {
            QUEUE = 0,
            CREATE_DIRECTORY = 1,
            CREATE_FILE = 2,
            OPEN_FILE = 3,
            ALREADY_EXISTS = 4,
            WRITE_FILE = 5,
            READ_FILE = 6,
            OTHER = 7
        };

        enum Action
        {
            ACTION_ASK = 0,
            ACTION_ABORT = 1,
            ACTION_SKIP = 2,
            ACTION_SKIP_ALL = 4,
            ACTION_REPLACE = 8,
            ACTION_REPLACE_ALL = 16
        };

        // The bit set of actions offered for |type|; 0 for a type that offers none.
        static uint32_t availableActions(Type type);

        Type type = OTHER;
        proto::FileError code = proto::FILE_ERROR_UNKNOWN;
        std::string path;
    };

    static constexpr int64_t kPacketSize = 65536;
    // Packet requests (or packets) of one file kept in flight at once: the window starts at the
    // first and never goes beyond the second.
    static constexpr int kMinPacketWindow = PacketWindow::minPackets(kPacketSize);
    static constexpr int kMaxPacketWindow = PacketWindow::maxPackets(kPacketSize);

    using FinishCallback = std::function<void()>;

    FileTransfer(std::shared_ptr<base::TaskRunner> task_runner,
                 std::shared_ptr<FileTransferWindowProxy> transfer_window_proxy,
                 std::shared_ptr<common::FileTaskConsumerProxy> task_consumer_proxy,
                 Type type);
    ~FileTransfer() final;

    void start(const std::string& source_path,
               const std::string& target_path,
               const std::vector<Item>& items,
               FinishCallback finish_callback);
    void stop();
    void setAction(Error::Type error_type, Error::Action action);

    // common::FileTaskProducer implementation.
    void onTaskDone(std::shared_ptr<common::FileTask> task) final;

private:
    void onQueueBuilded(proto::FileError error_code);
    void doFrontTask(bool overwrite);
    void doNextTask();
    void onError(Error::Type type, proto::FileError code, const std::string& path);
    void targetReply(const proto::FileRequest& request, const proto::FileReply& reply,
                     uint64_t generation);
    void sourceReply(const proto::FileRequest& request, const proto::FileReply& reply,
                     uint64_t generation);
    void requestPackets();
    // Starts the next file's requests to the source while the current file's last replies are
    // on their way; its replies wait for its turn.
    void prefetchNext();
    // An upload's next file opened on this computer: its upload request goes right behind the
    // current file's last packet.
    void prefetchUpload();
    // Opens |source_path| behind the current file and asks for its first |packets| packets.
    void prefetchSource(const std::string& source_path, int packets);
    // Drops the prefetch; an upload the host may have accepted for it is cancelled there, so that
    // its unfinished file goes away now rather than when the host's worker next opens a file.
    void dropPrefetch();
    // Takes the prefetched requests over as the current file's, and handles what came back.
    bool takePrefetch();
    void send(std::shared_ptr<common::FileTask> task);
    uint64_t newGeneration() { return ++last_generation_; }
    void countProgress();
    void finish();

    std::shared_ptr<base::TaskRunner> task_runner_;
    std::shared_ptr<FileTransferProxy> transfer_proxy_;
    std::shared_ptr<FileTransferWindowProxy> transfer_window_proxy_;
    std::shared_ptr<common::FileTaskConsumerProxy> task_consumer_proxy_;
    std::shared_ptr<common::FileTaskProducerProxy> task_producer_proxy_;
    std::unique_ptr<FileTaskFactory> task_factory_source_;
    std::unique_ptr<FileTaskFactory> task_factory_target_;
    base::WaitableTimer cancel_timer_;
    std::map<Error::Type, Error::Action> actions_;
    std::unique_ptr<FileTransferQueueBuilder> queue_builder_;
    std::deque<Task> tasks_;
    Type type_;
    FinishCallback finish_callback_;
    std::string target_root_;
    // Remote entries an upload found in place of its folders that are not real folders.
    std::vector<std::string> remote_non_folders_;

    int64_t total_size_ = 0;
    int64_t total_transfered_size_ = 0;
    int64_t task_transfered_size_ = 0;
    int total_percentage_ = 0;
    int task_percentage_ = 0;
    bool is_canceled_ = false;

    // The state of the file being copied. Every run of a step, and every error, starts a new
    // generation; replies of requests made in an earlier one are ignored when they arrive.
    uint64_t generation_ = 0;
    struct InFlight
    {
        uint64_t generation = 0;
        // Packets to and packet requests of the other computer: their round trips size the
        // window.
        bool measured = false;
        PacketWindow::Clock::time_point sent;
    };
    std::map<const common::FileTask*, InFlight> in_flight_;
    uint64_t last_generation_ = 0;
    PacketWindow window_{ kPacketSize };
    bool step_active_ = false;         // A step runs (not finished, not waiting for an answer).
    bool target_open_ = false;         // The target accepted the current file.
    int source_packets_in_flight_ = 0; // Packet requests to the source not yet answered.
    int target_packets_in_flight_ = 0; // Packets to the target not yet answered.
    int packets_requested_ = 0;
    int packets_expected_ = 0;         // From the first packet's file size; 0 before it.
    bool source_finished_ = false;     // The source sent its last packet.
    bool cancel_sent_ = false;
    // Packets of a download that arrived before the target accepted the file.
    std::deque<proto::FilePacket> held_packets_;
    // A file that was larger than its requests covered is copied again without a prefetch.
    bool no_prefetch_ = false;

    // Downloads, where asking the source changes nothing on it: the next file's download
    // request and packet requests go out once the current file's are all sent, so that the host
    // answers them without a round trip of waiting. The host answers in order, so they are
    // answered after the current file's; they are kept until that file is done. Any error or
    // other turn of the current file drops them (their late replies are then stale), and the
    // next file asks again.
    // Uploads: once the current file's last packet is sent, the next file is opened and read
    // here and its upload request follows that packet; its packets wait for the host's answer,
    // since a refused upload leaves the host's worker as it was (with an earlier file open).
    struct Prefetch
    {
        uint64_t generation = 0;
        std::string source_path;
        int packets_requested = 0;
        bool upload_sent = false;
        std::deque<std::shared_ptr<common::FileTask>> replies;
    };
    std::unique_ptr<Prefetch> prefetch_;
    // The current file's upload request went out with its prefetch.
    bool upload_sent_ = false;

    // An answer to an error may end the copy, and with it this object, inside a reply's handler.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;
};

} // namespace client

Q_DECLARE_METATYPE(client::FileTransfer::Item)
Q_DECLARE_METATYPE(std::vector<client::FileTransfer::Item>)

#endif // CLIENT_FILE_TRANSFER_H
