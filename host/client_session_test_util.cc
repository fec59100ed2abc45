/*
 * Gives tests both ends of a loopback connection, hand-built protobuf bytes and a decoder for
 * received video. LoopbackHost passes each accepted channel to its authenticator manager and makes
 * a ClientSession of an authenticated one for on_session. TestClient connects, authenticates and
 * then collects what arrives in messages, which ReceivedVideo reads on from where it last stopped.
 * Callbacks drive these steps, so a test waits for a state with runUntil().
 */
#include "host/client_session_test_util.h"

#include "base/codec/video_decoder.h"
#include "base/crypto/random.h"
#include "base/desktop/frame_simple.h"
#include "base/desktop/pixel_format.h"
#include "base/desktop/synthetic_frame_test_util.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "proto/text_chat.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <sys/ioctl.h>

#include <chrono>

namespace host {

bool samePixels(const base::Frame& a, const base::Frame& b)
{
    const base::Rect whole = base::Rect::makeSize(a.size());
    // Sizes are compared first, since |whole| is taken from |a| and would reach outside a smaller
    // |b|.
    return a.size() == b.size() &&
           base::test::framePixels(a, whole) == base::test::framePixels(b, whole);
}

// Seven bits go in each byte, lowest first, and the top bit says that more follow: 300 becomes AC
// 02.
std::string wireVarint(uint64_t value)
{
    using google::protobuf::io::CodedOutputStream;
    // The longest varint of 64 bits.
    uint8_t bytes[10];
    const uint8_t* end = CodedOutputStream::WriteVarint64ToArray(value, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - bytes));
}

// The last byte is marked as continued and a zero byte added: 5 becomes 85 00, the same value in a
// longer form. From 2^63 up the result has eleven bytes, more than a varint may have.
std::string wirePaddedVarint(uint64_t value)
{
    std::string result = wireVarint(value);
    result.back() = static_cast<char>(result.back() | 0x80);
    result.push_back('\0');
    return result;
}

using WireFormat = google::protobuf::internal::WireFormatLite;

std::string wireTag(int field_number, int wire_type)
{
    return wireVarint(
        WireFormat::MakeTag(field_number, static_cast<WireFormat::WireType>(wire_type)));
}

// |length| is written as given, not checked against |body|: field 1 with "ab" and length 5 gives
// 0A 05 61 62, a field that claims more than it holds.
std::string wireField(int field_number, std::string_view body, size_t length)
{
    return wireTag(field_number, WireFormat::WIRETYPE_LENGTH_DELIMITED) + wireVarint(length) +
           std::string(body);
}

std::string wireField(int field_number, std::string_view body)
{
    return wireField(field_number, body, body.size());
}

bool runUntil(base::MessageLoop* loop, const std::function<bool()>& done)
{
    if (done())
        return true;

    auto runner = loop->taskRunner();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::function<void()> check;
    // Each run posts the next one 2 ms later, until |done| holds or the deadline passes. It refers
    // to this function's locals, so nothing else may quit the loop while a check is still posted.
    check = [&]()
    {
        if (done() || std::chrono::steady_clock::now() > deadline)
        {
            loop->quit();
            return;
        }
        runner->postDelayedTask(check, std::chrono::milliseconds(2));
    };
    runner->postTask(check);
    loop->run();
    return done();
}

LoopbackHost::LoopbackHost(std::shared_ptr<base::TaskRunner> task_runner)
    : users_(base::make_local_shared<base::UserList>()),
      manager_(std::make_unique<base::ServerAuthenticatorManager>(task_runner, this))
{
    users_->setSeedKey(base::generateBuffer(64));
    manager_->setUserList(users_);
    // Port 0 lets the system pick a free port; clients must connect to the one it bound.
    server_.start(u"127.0.0.1", 0, this);
}

LoopbackHost::~LoopbackHost() = default;

void LoopbackHost::addUser(const std::u16string& name, const std::u16string& password,
                           uint32_t sessions)
{
    base::User user = base::User::create(name, password);
    user.sessions = sessions;
    user.flags = base::User::ENABLED;
    users_->add(user);
    manager_->setUserList(users_);
}

void LoopbackHost::onNewConnection(std::unique_ptr<base::NetworkChannel> channel)
{
    manager_->addNewChannel(std::move(channel));
}

void LoopbackHost::onNewSession(base::ServerAuthenticatorManager::SessionInfo&& session_info)
{
    std::unique_ptr<ClientSession> session =
        ClientSession::create(session_info.session_type, std::move(session_info.channel));
    if (!session)
        return;

    session->setVersion(session_info.version);
    session->setUserName(session_info.user_name);
    session->setComputerName(session_info.computer_name);
    session->setAllowedSessions(users_->find(base::utf16FromUtf8(session_info.user_name)).sessions);
    if (on_session)
        on_session(std::move(session));
}

TestClient::TestClient(std::shared_ptr<base::TaskRunner> task_runner, std::u16string user_name,
                       std::u16string password, uint32_t session_type)
    : task_runner_(std::move(task_runner)),
      authenticator_(std::make_unique<base::ClientAuthenticator>(task_runner_))
{
    authenticator_->setUserName(user_name);
    authenticator_->setPassword(password);
    authenticator_->setSessionType(session_type);
}

TestClient::~TestClient()
{
    if (channel_)
        channel_->setListener(nullptr);
}

void TestClient::connect(uint16_t port)
{
    connecting_ = std::make_unique<base::NetworkChannel>();
    connecting_->setListener(this);
    connecting_->connect(u"127.0.0.1", port);
}

// Counts bytes that reached the socket and that the channel has not read yet. 0 is also the answer
// before authentication and when the ioctl fails.
size_t TestClient::unreadBytes()
{
    int unread = 0;
    if (!channel_ || ioctl(channel_->nativeHandle(), FIONREAD, &unread) != 0)
        return 0;
    return static_cast<size_t>(unread);
}

void TestClient::send(const google::protobuf::MessageLite& message)
{
    // ByteSizeLong() also caches the sizes that the serializing call below relies on, so the
    // message must not change in between.
    base::ByteArray buffer(message.ByteSizeLong());
    if (!buffer.empty())
        message.SerializeWithCachedSizesToArray(buffer.data());
    sendRaw(std::move(buffer));
}

void TestClient::sendRaw(base::ByteArray buffer)
{
    channel_->send(std::move(buffer));
}

void TestClient::onConnected()
{
    // Posted, since this is a callback of the very channel that authenticate() gives away. The
    // client must outlive the task.
    task_runner_->postTask([this]() { authenticate(std::move(connecting_)); });
}

void TestClient::authenticate(std::unique_ptr<base::NetworkChannel> channel)
{
    authenticator_->start(std::move(channel), [this](base::Authenticator::ErrorCode error_code)
    {
        if (error_code != base::Authenticator::ErrorCode::SUCCESS)
        {
            failed_ = true;
            return;
        }
        channel_ = authenticator_->takeChannel();
        // The listener is set before reading resumes, so no message arrives without one.
        channel_->setListener(this);
        channel_->resume();
    });
}

void TestClient::onDisconnected(base::NetworkChannel::ErrorCode error_code)
{
    disconnected_ = true;
}

void TestClient::onMessageReceived(const base::ByteArray& buffer)
{
    messages.push_back(buffer);
}

void TestClientDelegate::onClientSessionTextChat(uint32_t id, const proto::TextChat& text_chat)
{
    chats.emplace_back(id, text_chat.SerializeAsString());
}

ReceivedVideo::ReceivedVideo(proto::VideoEncoding encoding, const base::Size& size)
    : decoder_(base::VideoDecoder::create(encoding)),
      picture_(base::FrameSimple::create(size, base::PixelFormat::ARGB()))
{
}

ReceivedVideo::~ReceivedVideo() = default;

bool ReceivedVideo::readNew(const TestClient& client)
{
    const size_t before = packets_;
    for (; next_ < client.messages.size(); ++next_)
    {
        const proto::HostToClient message = client.message<proto::HostToClient>(next_);
        if (!message.has_video_packet())
            continue;
        ++packets_;
        // After one failure nothing more is decoded and ok_ stays false, while packets_ goes on
        // counting: a true result means new packets, not good ones.
        ok_ = ok_ && decoder_->decode(message.video_packet(), picture_.get());
    }
    return packets_ != before;
}

} // namespace host
