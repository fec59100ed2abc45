/*
 * Listens on a Unix domain socket and hands accepted connections to a delegate as IpcChannel
 * objects. start() turns the channel id into a socket path, createSocket() prepares the folder and
 * binds there, and the listeners then queue one accept apiece. A finished accept passes from its
 * Listener through onNewConnection() to the delegate, after which the same Listener is queued
 * again. stop() cuts the listeners off from the server first, because their handlers can still run
 * later on the loop.
 */
#include "base/ipc/ipc_server.h"

#include "base/crypto/pcg32_fast.h"
#include "base/ipc/ipc_channel.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/strings/unicode.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace base {

namespace {

// Other accounts may traverse the folder to reach a socket whose name they know, but only the
// server's account can create, replace or list entries.
constexpr mode_t kRuntimeDirectoryMode = 0711;
// Connecting to a Unix socket needs write permission on its file, so this mode lets other accounts
// connect; deciding whom to serve is left to the delegate.
constexpr mode_t kSocketMode = 0666;

std::atomic<uint32_t> g_last_channel_id{ 0 };

// Without a current loop of the ASIO type the CHECKs end the process. The server keeps the
// returned reference, so the loop must outlive it.
asio::io_context& currentIoContext()
{
    MessageLoop* loop = MessageLoop::current();
    CHECK(loop);
    CHECK(loop->type() == MessageLoop::TYPE_ASIO);
    return loop->pumpAsio()->ioContext();
}

bool preparePrivateDirectory(const std::filesystem::path& directory)
{
    // An existing entry is no error here; the checks below decide whether it can be used. Just the
    // last path level is made, so its parent must exist.
    if (mkdir(directory.c_str(), kRuntimeDirectoryMode) != 0 && errno != EEXIST)
    {
        PLOG(ERROR) << "mkdir failed for " << directory.string();
        return false;
    }

    struct stat info;
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test below.
    if (lstat(directory.c_str(), &info) != 0)
    {
        PLOG(ERROR) << "lstat failed for " << directory.string();
        return false;
    }

    // A folder that someone else made (or can write) could hold a socket planted by them.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
    {
        LOG(ERROR) << "Runtime folder is not owned by this account: " << directory.string();
        return false;
    }

    // mkdir applies the umask: with 077, the requested 0711 becomes 0700 and other accounts could
    // not traverse the folder. The mask 07777 makes set-id and sticky bits count as a difference
    // too.
    if ((info.st_mode & 07777) != kRuntimeDirectoryMode &&
        chmod(directory.c_str(), kRuntimeDirectoryMode) != 0)
    {
        PLOG(ERROR) << "chmod failed for " << directory.string();
        return false;
    }

    return true;
}

} // namespace

// One accept waiting on the listening socket; several of them let clients connect at once.
class IpcServer::Listener : public enable_local_shared_from_this<Listener>
{
public:
    Listener(IpcServer* server, size_t index) : server_(server), index_(index) {}

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool listen(asio::local::stream_protocol::acceptor* acceptor);
    void dettach() { server_ = nullptr; }

private:
    void onNewConnetion(const std::error_code& error_code,
                        asio::local::stream_protocol::socket&& socket);

    // Not owned; null once the server has stopped, which onNewConnetion() checks before it touches
    // the server.
    IpcServer* server_;
    const size_t index_;
};

bool IpcServer::Listener::listen(asio::local::stream_protocol::acceptor* acceptor)
{
    if (!acceptor || !acceptor->is_open())
        return false;

    // The handler holds a reference to the listener, so the object survives until the accept ends,
    // even after stop() has dropped the server's own reference.
    acceptor->async_accept(
        [self = local_shared_from_this()](const std::error_code& error_code,
                                    asio::local::stream_protocol::socket socket)
    {
        self->onNewConnetion(error_code, std::move(socket));
    });
    return true;
}

void IpcServer::Listener::onNewConnetion(const std::error_code& error_code,
                                         asio::local::stream_protocol::socket&& socket)
{
    if (!server_)
        return;

    if (error_code)
    {
        server_->onErrorOccurred(FROM_HERE);
        return;
    }

    server_->onNewConnection(
        index_, std::make_unique<IpcChannel>(server_->channel_name_, std::move(socket)));
}

IpcServer::IpcServer()
    : io_context_(currentIoContext())
{
    LOG(INFO) << "Ctor";

    // Listeners are made here and not in start(), so a server that was stopped cannot be started
    // again: start() finds them null and returns false.
    for (size_t i = 0; i < listeners_.size(); ++i)
        listeners_[i] = make_local_shared<Listener>(this, i);
}

IpcServer::~IpcServer()
{
    LOG(INFO) << "Dtor";
    stop();
}

bool IpcServer::start(std::u16string_view channel_id, Delegate* delegate)
{
    LOG(INFO) << "Starting IPC server";

    if (channel_id.empty())
        return false;

    if (!IpcChannel::isValidChannelId(channel_id))
    {
        LOG(ERROR) << "Invalid channel id: " << channel_id;
        return false;
    }

    // This is also the path that stop() unlinks, so it has to stay the same while acceptor_ is
    // set.
    channel_name_ = IpcChannel::channelName(channel_id);
    delegate_ = delegate;

    if (!createSocket())
        return false;

    for (local_shared_ptr<Listener>& listener : listeners_)
    {
        if (!listener || !listener->listen(acceptor_.get()))
            return false;
    }

    return true;
}

void IpcServer::stop()
{
    LOG(INFO) << "Stopping IPC server";

    // Cleared first so that nothing below can reach the delegate. A second call, such as the
    // destructor's after an explicit stop(), finds no listeners and no acceptor and changes
    // nothing.
    delegate_ = nullptr;

    for (local_shared_ptr<Listener>& listener : listeners_)
    {
        if (listener)
        {
            listener->dettach();
            listener.reset();
        }
    }

    // acceptor_ is set only after createSocket() succeeded. If start() failed because a live
    // server holds the name, this block is skipped and that server's socket file stays.
    if (acceptor_)
    {
        std::error_code ignored;
        acceptor_->close(ignored);
        acceptor_.reset();
        // Closing a Unix socket leaves its file behind, so it is removed separately.
        unlink(utf8FromUtf16(channel_name_).c_str());
    }
}

// static
std::u16string IpcServer::createUniqueId()
{
    const unsigned long process_id = static_cast<unsigned long>(getpid());
    pcg32_fast engine;
    const unsigned long random = engine();
    const unsigned long counter = g_last_channel_id.fetch_add(1);

    // Three 64-bit numbers take at most 20 digits each: 60 digits, two dots and the terminator
    // make 63 bytes. The first id of process 4120 starts with "4120.0.".
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%lu.%lu.%lu", process_id, counter, random);
    return asciiToUtf16(buffer);
}

bool IpcServer::createSocket()
{
    const std::string path = utf8FromUtf16(channel_name_);
    // The comparison keeps room for the terminating null: with the 108 bytes of sun_path on Linux,
    // a path of 107 bytes passes and one of 108 is refused.
    if (path.size() >= sizeof(sockaddr_un::sun_path))
    {
        LOG(ERROR) << "Channel name too long: " << path;
        return false;
    }

    if (!preparePrivateDirectory(std::filesystem::path(path).parent_path()))
        return false;

    asio::local::stream_protocol::endpoint endpoint(path);
    std::error_code error_code;

    struct stat info;
    if (lstat(path.c_str(), &info) == 0)
    {
        // A live server keeps its name; a socket left by one that died is replaced.
        asio::local::stream_protocol::socket probe(io_context_);
        probe.connect(endpoint, error_code);
        if (!error_code)
        {
            LOG(ERROR) << "IPC channel is already in use: " << path;
            return false;
        }
        // bind() fails when the path exists, so the stale file has to go first.
        unlink(path.c_str());
    }

    // Kept local until all steps have succeeded, so that a failed attempt leaves acceptor_ as it
    // was.
    auto acceptor = std::make_unique<asio::local::stream_protocol::acceptor>(io_context_);

    acceptor->open(endpoint.protocol(), error_code);
    if (!error_code)
        acceptor->bind(endpoint, error_code);
    if (error_code)
    {
        LOG(ERROR) << "Failed to create the IPC socket " << path << ": "
                   << SystemError::toString(error_code.value());
        return false;
    }

    // bind() creates the file under the umask, for example 0755 with 022, which would keep other
    // accounts from connecting. The mode is set before listen(), while connections are still
    // refused.
    if (chmod(path.c_str(), kSocketMode) != 0)
    {
        PLOG(ERROR) << "chmod failed for " << path;
        unlink(path.c_str());
        return false;
    }

    acceptor->listen(asio::socket_base::max_listen_connections, error_code);
    if (error_code)
    {
        LOG(ERROR) << "Failed to listen on " << path << ": "
                   << SystemError::toString(error_code.value());
        unlink(path.c_str());
        return false;
    }

    acceptor_ = std::move(acceptor);
    return true;
}

void IpcServer::onNewConnection(size_t index, std::unique_ptr<IpcChannel> channel)
{
    LOG(INFO) << "New IPC connecting";

    if (!delegate_)
    {
        LOG(WARNING) << "No delegate";
        return;
    }

    // Ownership of the channel moves to the delegate here.
    delegate_->onNewConnection(std::move(channel));

    // The delegate may have stopped the server.
    if (listeners_[index])
        listeners_[index]->listen(acceptor_.get());
}

void IpcServer::onErrorOccurred(const Location& location)
{
    LOG(WARNING) << "Error in IPC server with name: " << channel_name_ << " ("
                 << location.toString() << ")";

    if (delegate_)
        delegate_->onErrorOccurred();
    else
        LOG(WARNING) << "No delegate";
}

} // namespace base
