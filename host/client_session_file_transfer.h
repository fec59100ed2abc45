#ifndef HOST_CLIENT_SESSION_FILE_TRANSFER_H
#define HOST_CLIENT_SESSION_FILE_TRANSFER_H

#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/net/network_channel.h"
#include "base/waitable_timer.h"
#include "host/client_session.h"

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <memory>

namespace base {
class IpcChildSecret;
class KeepAwake;
} // namespace base

namespace host {

// Serves a file-transfer client: every request is carried out by a worker process that the
// service starts in the client's session as the user logged on to it, so the client sees and
// changes files with that user's whole identity only (its uid, gid and groups, no capabilities,
// no reach into the service).
class ClientSessionFileTransfer final : public ClientSession
{
public:
    explicit ClientSessionFileTransfer(std::unique_ptr<base::NetworkChannel> channel);
    ~ClientSessionFileTransfer() final;

    // Requests of the client held in the service (waiting for the worker to connect, or handed
    // to it and not answered yet). Above either bound the client's requests are no longer read
    // (they wait in its connection); below half of both they are read again.
    static constexpr size_t kMaxBacklogBytes = 4 * 1024 * 1024;
    static constexpr size_t kMaxBacklogRequests = 1024;

    // The bytes of requests held now; 0 without a worker.
    size_t backlogBytes() const;
    // The bytes of a large reply the service holds now: a piece at most.
    size_t heldReplyBytes() const;
    // The worker process started for this client; -1 without one.
    pid_t workerProcessId() const;

    // The service's end of the worker process: starts it, accepts on a one-time IPC server only
    // that child (the process started, running the agent program under the session user's
    // account, sending the secret of its start first), hands it the client's requests in order
    // and passes each reply on. Service thread only.
    class Worker final
        : public base::IpcServer::Delegate,
          public base::IpcChannel::Listener
    {
    public:
        class Delegate
        {
        public:
            virtual ~Delegate() = default;

            // The next reply is large, of |size| bytes: it stays in the process, and the delegate
            // asks for its pieces with wantReplyPieces(), twice (see FileTransferAgent).
            virtual void onWorkerReplyAnnounced(size_t size) = 0;
            // The next piece of the large reply, in the reading the delegate asked for; given
            // only while isReplyPieceWanted(), held by the worker otherwise.
            virtual void onWorkerReplyPiece(base::ByteArray&& piece) = 0;
            virtual bool isReplyPieceWanted() const = 0;
            // The large reply can no longer be given (the process is gone); its error follows.
            virtual void onWorkerReplyLost() = 0;
            // |reply| is a serialized proto::FileReply; replies come in the order of requests.
            virtual void onWorkerReply(base::ByteArray&& reply) = 0;
            // The backlog went above a bound (true) or back below half of both (false).
            virtual void onWorkerBacklog(bool full) = 0;
        };

        Worker(int32_t session_id, Delegate* delegate);
        ~Worker() final;

        // False when nobody is logged on to the session or the process cannot be started.
        bool start();
        // |request| is a serialized proto::FileRequest, passed on unread.
        void doRequest(base::ByteArray&& request);
        // While held, the process's replies are not read: they wait in its connection.
        void holdReplies(bool held);
        // The announced reply's pieces are wanted: from its first byte on when |last| differs
        // from the reading under way (the last one drops it in the process), else the next.
        void wantReplyPieces(bool last);
        // The piece of the announced reply that came while none was wanted; empty otherwise.
        size_t heldPieceBytes() const { return held_piece_.size(); }

        size_t backlogBytes() const { return backlog_bytes_; }
        // The started process, -1 before start() succeeded.
        pid_t processId() const { return worker_pid_; }

        // Test seam: how long the process has to connect (60 s otherwise).
        static void setConnectTimeoutForTesting(std::chrono::milliseconds timeout);

    protected:
        // base::IpcServer::Delegate implementation.
        void onNewConnection(std::unique_ptr<base::IpcChannel> channel) final;
        void onErrorOccurred() final;

        // base::IpcChannel::Listener implementation.
        void onDisconnected() final;
        void onMessageReceived(const base::ByteArray& buffer) final;

    private:
        enum class State { STARTING, AUTHENTICATING, READY, LOST };

        void send(base::ByteArray&& request);
        void onReplyPiece();
        void givePiece(base::ByteArray&& piece);
        // Reading stops while replies are held or a piece waits to be wanted.
        void updatePause();
        void onAnswered();
        void updateBacklog();
        // Every request not yet answered, and every later one, gets an error.
        void onWorkerLost();
        void sendError();

        const int32_t session_id_;
        Delegate* delegate_;
        std::shared_ptr<base::KeepAwake> keep_awake_;
        State state_ = State::STARTING;
        std::unique_ptr<base::IpcServer> server_;
        std::unique_ptr<base::IpcChildSecret> secret_;
        uid_t worker_uid_ = static_cast<uid_t>(-1);
        pid_t worker_pid_ = -1;
        std::unique_ptr<base::IpcChannel> worker_channel_;
        // Requests that wait for the process to connect.
        std::deque<base::ByteArray> queued_;
        // Sizes of the requests handed to the process and not yet answered, oldest first.
        std::deque<size_t> in_flight_;
        size_t backlog_bytes_ = 0;
        // The size the next reply was announced with; 0 when it is a small one.
        size_t announced_ = 0;
        // Of the reading of the announced reply under way: whether it is the last, and the bytes
        // still to come (0 between readings).
        bool last_reading_ = false;
        size_t reading_left_ = 0;
        bool reading_asked_ = false;
        base::ByteArray held_piece_;
        bool backlog_full_ = false;
        bool replies_held_ = false;
        bool paused_ = false;
        base::WaitableTimer connect_timer_;
    };

protected:
    void onStarted() final {}
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onWritten(size_t pending) final;

private:
    class WorkerDelegate;

    // The worker serves this client alone: its replies are read only while what waits to be
    // written to the client is within kUnwrittenBound; a large one stays in the worker, which
    // gives it a piece at a time as the client's connection takes it.
    void updateWorkerHold();

    std::unique_ptr<WorkerDelegate> worker_delegate_;
    std::unique_ptr<Worker> worker_;
    // Nobody to act for: the same answer for this and every later request.
    bool no_user_ = false;
};

} // namespace host

#endif // HOST_CLIENT_SESSION_FILE_TRANSFER_H
