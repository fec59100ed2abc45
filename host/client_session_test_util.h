#ifndef HOST_CLIENT_SESSION_TEST_UTIL_H
#define HOST_CLIENT_SESSION_TEST_UTIL_H

#include "base/desktop/frame.h"
#include "base/memory/local_memory.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/net/network_server.h"
#include "base/peer/client_authenticator.h"
#include "base/peer/server_authenticator_manager.h"
#include "base/peer/user_list.h"
#include "host/client_budget.h"
#include "host/client_session.h"
#include "proto/desktop_session.pb.h"

#include <google/protobuf/message_lite.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class VideoDecoder;
} // namespace base

namespace host {

// Runs |loop| until |done| holds; checks between tasks and every few milliseconds. A hang guard
// of 60 seconds stops a run that never finishes (the result is then false).
bool runUntil(base::MessageLoop* loop, const std::function<bool()>& done);

// The two pictures are of one size and their colours match (alpha aside).
bool samePixels(const base::Frame& a, const base::Frame& b);

// Message bytes written by hand, for forms a serializer never writes.
std::string wireVarint(uint64_t value);
// |value| in one byte more than it needs.
std::string wirePaddedVarint(uint64_t value);
std::string wireTag(int field_number, int wire_type);
// A length-delimited field that announces |length| bytes, whatever |body| holds.
std::string wireField(int field_number, std::string_view body, size_t length);
std::string wireField(int field_number, std::string_view body);

// The server side as the host runs it: a listener on 127.0.0.1, the real authenticator manager
// over a user list, and ClientSession::create for every authenticated channel.
class LoopbackHost final : public base::NetworkServer::Delegate,
                           public base::ServerAuthenticatorManager::Delegate
{
public:
    explicit LoopbackHost(std::shared_ptr<base::TaskRunner> task_runner);
    ~LoopbackHost() final;

    void addUser(const std::u16string& name, const std::u16string& password, uint32_t sessions);
    uint16_t port() const { return server_.port(); }

    // Every new client session is handed here (not started).
    std::function<void(std::unique_ptr<ClientSession>)> on_session;

protected:
    void onNewConnection(std::unique_ptr<base::NetworkChannel> channel) final;
    void onNewSession(base::ServerAuthenticatorManager::SessionInfo&& session_info) final;

private:
    base::local_shared_ptr<base::UserList> users_;
    std::unique_ptr<base::ServerAuthenticatorManager> manager_;
    base::NetworkServer server_;
};

// A remote client: connects, authenticates with the real client authenticator and then records
// every message the host sends.
class TestClient final : public base::NetworkChannel::Listener
{
public:
    TestClient(std::shared_ptr<base::TaskRunner> task_runner, std::u16string user_name,
               std::u16string password, uint32_t session_type);
    ~TestClient() final;

    void connect(uint16_t port);
    // Logs in over a channel that is already connected (a relayed one).
    void authenticate(std::unique_ptr<base::NetworkChannel> channel);
    bool isAuthenticated() const { return channel_ != nullptr; }
    bool isFailed() const { return failed_; }
    bool isDisconnected() const { return disconnected_; }

    void send(const google::protobuf::MessageLite& message);
    void sendRaw(base::ByteArray buffer);
    // Stops taking messages off the socket, so that the host's writes wait; and reads again.
    void pauseReading() { channel_->pause(); }
    // A fixed receive buffer: the kernel no longer grows it, so what a client that reads nothing
    // can hold in its socket does not depend on the machine.
    void fixReceiveBuffer(size_t bytes) { channel_->setReadBufferSize(bytes); }
    void resumeReading() { channel_->resume(); }
    // Bytes that have arrived in the client's socket and wait there unread.
    size_t unreadBytes();

    std::vector<base::ByteArray> messages;

    template <class T>
    T message(size_t index) const
    {
        T result;
        result.ParseFromArray(messages.at(index).data(), static_cast<int>(messages[index].size()));
        return result;
    }

protected:
    void onConnected() final;
    void onDisconnected(base::NetworkChannel::ErrorCode error_code) final;
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final {}

private:
    std::shared_ptr<base::TaskRunner> task_runner_;
    std::unique_ptr<base::ClientAuthenticator> authenticator_;
    std::unique_ptr<base::NetworkChannel> connecting_;
    std::unique_ptr<base::NetworkChannel> channel_;
    bool failed_ = false;
    bool disconnected_ = false;
};

// The video a TestClient received, decoded packet by packet into one picture.
class ReceivedVideo
{
public:
    ReceivedVideo(proto::VideoEncoding encoding, const base::Size& size);
    ~ReceivedVideo();

    // Decodes the video packets |client| received since the last call; true when there were any.
    bool readNew(const TestClient& client);

    // Every packet decoded.
    bool ok() const { return ok_; }
    size_t packets() const { return packets_; }
    const base::Frame& picture() const { return *picture_; }

private:
    std::unique_ptr<base::VideoDecoder> decoder_;
    std::unique_ptr<base::Frame> picture_;
    size_t next_ = 0;
    size_t packets_ = 0;
    bool ok_ = true;
};

// A waiter in the service's budget that notes when it is granted.
class GrantRecorder final : public ClientBudget::Waiter
{
public:
    void onBudgetGranted() final { granted = true; }
    bool granted = false;
};

// Records what a client session tells its owner.
class TestClientDelegate : public ClientSession::Delegate
{
public:
    void onClientSessionConfigured() override { ++configured; }
    void onClientSessionFinished() override { ++finished; }
    void onClientSessionVideoRecording(const std::string& computer_name,
                                       const std::string& user_name, bool started) override
    {
        recordings.push_back(computer_name + "/" + user_name + (started ? ":1" : ":0"));
    }
    void onClientSessionTextChat(uint32_t id, const proto::TextChat& text_chat) override;

    int configured = 0;
    int finished = 0;
    std::vector<std::string> recordings;
    std::vector<std::pair<uint32_t, std::string>> chats; // Serialized messages.
};

} // namespace host

#endif // HOST_CLIENT_SESSION_TEST_UTIL_H
