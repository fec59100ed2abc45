// The file manager's copy engine and the host's file worker over loopback, against a plain
// read/write copy loop in the same run; the same through a proxy that adds 1 ms and 20 ms of
// round-trip delay (the kernel here has no netem); and the listing of 100,000 entries.

#include "base/crypto/random.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/net/network_server.h"
#include "base/peer/server_authenticator.h"
#include "base/peer/user_list.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "client/client_file_transfer.h"
#include "client/file_control_proxy.h"
#include "client/file_manager_window_proxy.h"
#include "client/file_transfer_window_proxy.h"
#include "client/status_window_proxy.h"
#include "client/ui/file_list_model.h"
#include "common/file_task.h"
#include "common/file_task_producer_proxy.h"
#include "common/file_worker.h"
#include "proto/serialization.h"

#include <QGuiApplication>

#include <asio.hpp>
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr char16_t kUser[] = u"bench";
constexpr char16_t kPassword[] = u"bench password";
constexpr uint64_t kBigSize = 1024ULL * 1024 * 1024;
constexpr int kSmallCount = 10000;
constexpr size_t kSmallSize = 4096;

// Appended piece by piece: GCC 12 at -O3 misreads "literal" + std::string.
std::string numbered(const char* prefix, int number, const char* suffix = "")
{
    std::string result(prefix);
    result.append(std::to_string(number));
    result.append(suffix);
    return result;
}

// Removes the benchmark's files when the program ends.
struct ScopedFolder
{
    ~ScopedFolder()
    {
        std::error_code error_code;
        if (!path.empty())
            fs::remove_all(path, error_code);
    }
    fs::path path;
};

fs::path benchRoot()
{
    static ScopedFolder root_folder;
    static fs::path root = []()
    {
        std::string pattern = (fs::temp_directory_path() / "orvel-bench-XXXXXX").native();
        fs::path path = mkdtemp(pattern.data());
        fs::create_directories(path / "source/small");

        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 2654435761u >> 13);

        std::ofstream big(path / "source/big.bin", std::ios::binary);
        for (uint64_t written = 0; written < kBigSize; written += block.size())
            big.write(block.data(), static_cast<std::streamsize>(block.size()));

        for (int i = 0; i < kSmallCount; ++i)
        {
            std::ofstream small(path / "source/small" / numbered("f", i), std::ios::binary);
            small.write(block.data() + i % 1000, kSmallSize);
        }
        root_folder.path = path;
        return path;
    }();
    return root;
}

void freshTarget(const fs::path& target)
{
    fs::remove_all(target);
    fs::create_directories(target);
}

// The host: logs in one user and answers file requests with the real worker on a thread of its
// own, in order.
class FileHost final
    : public base::NetworkServer::Delegate,
      public base::NetworkChannel::Listener,
      public common::FileTaskProducer
{
public:
    explicit FileHost(std::shared_ptr<base::TaskRunner> runner)
        : runner_(std::move(runner)),
          producer_proxy_(std::make_shared<common::FileTaskProducerProxy>(this))
    {
        worker_thread_.start(base::MessageLoop::TYPE_DEFAULT);
        worker_ = std::make_unique<common::FileWorker>(worker_thread_.taskRunner());
        server_.start(u"127.0.0.1", 0, this);
    }

    ~FileHost() final
    {
        worker_thread_.stop();
        producer_proxy_->dettach();
        if (session_)
            session_->setListener(nullptr);
    }

    uint16_t port() const { return server_.port(); }

private:
    void onNewConnection(std::unique_ptr<base::NetworkChannel> channel) final
    {
        auto users = base::make_local_shared<base::UserList>();
        users->setSeedKey(base::generateBuffer(64));
        base::User user = base::User::create(kUser, kPassword);
        user.sessions = proto::SESSION_TYPE_ALL;
        user.flags = base::User::ENABLED;
        users->add(user);

        authenticator_ = std::make_unique<base::ServerAuthenticator>(runner_);
        authenticator_->setUserList(users);
        authenticator_->start(std::move(channel), [this](base::Authenticator::ErrorCode error)
        {
            if (error != base::Authenticator::ErrorCode::SUCCESS)
                return;
            if (session_)
                session_->setListener(nullptr);
            session_ = authenticator_->takeChannel();
            session_->setListener(this);
            session_->resume();
        });
    }

    void onConnected() final {}
    void onDisconnected(base::NetworkChannel::ErrorCode) final {}
    void onMessageWritten(size_t) final {}

    void onMessageReceived(const base::ByteArray& buffer) final
    {
        auto request = std::make_unique<proto::FileRequest>();
        if (!base::parse(buffer, request.get()))
            return;
        worker_->doRequest(std::make_shared<common::FileTask>(
            producer_proxy_, std::move(request), common::FileTask::Target::LOCAL));
    }

    void onTaskDone(std::shared_ptr<common::FileTask> task) final
    {
        runner_->postTask([this, task]()
        {
            if (session_)
                session_->send(base::serialize(task->reply()));
        });
    }

    std::shared_ptr<base::TaskRunner> runner_;
    base::Thread worker_thread_;
    std::unique_ptr<common::FileWorker> worker_;
    std::shared_ptr<common::FileTaskProducerProxy> producer_proxy_;
    base::NetworkServer server_;
    std::unique_ptr<base::ServerAuthenticator> authenticator_;
    std::unique_ptr<base::NetworkChannel> session_;
};

// Forwards TCP both ways and holds every chunk for half the added round trip in each direction.
class DelayProxy
{
public:
    DelayProxy(uint16_t target_port, std::chrono::microseconds round_trip)
        : half_(round_trip / 2),
          acceptor_(context_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          target_port_(target_port)
    {
        accept();
        thread_ = std::thread([this]() { context_.run(); });
    }

    ~DelayProxy()
    {
        context_.stop();
        thread_.join();
    }

    uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    struct Pipe
    {
        Pipe(asio::io_context& context, asio::ip::tcp::socket& from, asio::ip::tcp::socket& to)
            : from(from), to(to), timer(context) {}

        asio::ip::tcp::socket& from;
        asio::ip::tcp::socket& to;
        asio::steady_timer timer;
        std::array<char, 256 * 1024> buffer;
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::vector<char>>> queue;
        bool writing = false;
    };

    struct Connection
    {
        explicit Connection(asio::io_context& context)
            : client(context), server(context),
              up(context, client, server), down(context, server, client) {}

        asio::ip::tcp::socket client;
        asio::ip::tcp::socket server;
        Pipe up;
        Pipe down;
    };

    void accept()
    {
        auto connection = std::make_shared<Connection>(context_);
        acceptor_.async_accept(connection->client, [this, connection](std::error_code error)
        {
            if (error)
                return;
            connection->client.set_option(asio::ip::tcp::no_delay(true));
            connection->server.connect(
                asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), target_port_));
            connection->server.set_option(asio::ip::tcp::no_delay(true));
            connections_.push_back(connection);
            read(&connection->up);
            read(&connection->down);
            accept();
        });
    }

    void read(Pipe* pipe)
    {
        pipe->from.async_read_some(asio::buffer(pipe->buffer), [this, pipe](std::error_code error,
                                                                             size_t size)
        {
            if (error)
                return;
            pipe->queue.emplace_back(std::chrono::steady_clock::now() + half_,
                                     std::vector<char>(pipe->buffer.begin(),
                                                       pipe->buffer.begin() + size));
            if (!pipe->writing)
                writeNext(pipe);
            read(pipe);
        });
    }

    void writeNext(Pipe* pipe)
    {
        if (pipe->queue.empty())
        {
            pipe->writing = false;
            return;
        }
        pipe->writing = true;
        pipe->timer.expires_at(pipe->queue.front().first);
        pipe->timer.async_wait([this, pipe](std::error_code error)
        {
            if (error)
                return;
            asio::async_write(pipe->to, asio::buffer(pipe->queue.front().second),
                              [this, pipe](std::error_code error, size_t)
            {
                if (error)
                    return;
                pipe->queue.pop_front();
                writeNext(pipe);
            });
        });
    }

    const std::chrono::microseconds half_;
    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
    const uint16_t target_port_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::thread thread_;
};

class NullStatusWindow final : public client::StatusWindow
{
public:
    void onStarted(const std::u16string&) final {}
    void onStopped() final {}
    void onConnected(const client::PeerConfig&) final {}
    void onDisconnected(base::NetworkChannel::ErrorCode) final { failed = true; }
    void onAccessDenied(base::Authenticator::ErrorCode) final { failed = true; }
    void onRouterError(const client::RouterController::Error&) final { failed = true; }
    bool failed = false;
};

class Window final : public client::FileManagerWindow, public client::FileTransferWindow
{
public:
    explicit Window(base::MessageLoop* loop) : loop_(loop) {}

    void start(std::shared_ptr<client::FileControlProxy> proxy) final
    {
        control = std::move(proxy);
        loop_->quit();
    }
    void onErrorOccurred(proto::FileError) final { failed = true; }
    void onDriveList(common::FileTask::Target, proto::FileError, const proto::DriveList&) final {}
    void onFileList(common::FileTask::Target, proto::FileError, const proto::FileList&) final {}
    void onCreateDirectory(common::FileTask::Target, proto::FileError) final {}
    void onRename(common::FileTask::Target, proto::FileError) final {}

    void start(std::shared_ptr<client::FileTransferProxy>) final {}
    void stop() final { loop_->quit(); }
    void setCurrentItem(const std::string&, const std::string&) final {}
    void setCurrentProgress(int, int) final {}
    void errorOccurred(const client::FileTransfer::Error&) final { failed = true; }

    std::shared_ptr<client::FileControlProxy> control;
    bool failed = false;

private:
    base::MessageLoop* loop_;
};

// One session of the client engine against the host, optionally through the delaying proxy.
class Session
{
public:
    explicit Session(std::chrono::microseconds round_trip)
        : window_(&loop_)
    {
        host_thread_.start(base::MessageLoop::TYPE_ASIO);
        onHost([this]() { host_ = std::make_unique<FileHost>(host_thread_.taskRunner()); });

        uint16_t port = host_->port();
        if (round_trip.count() > 0)
        {
            proxy_ = std::make_unique<DelayProxy>(port, round_trip);
            port = proxy_->port();
        }

        auto runner = loop_.taskRunner();
        status_proxy_ = std::make_shared<client::StatusWindowProxy>(runner, &status_);
        window_proxy_ = std::make_shared<client::FileManagerWindowProxy>(runner, &window_);
        transfer_proxy_ = std::make_shared<client::FileTransferWindowProxy>(runner, &window_);
        client_ = std::make_unique<client::ClientFileTransfer>(runner);
        client_->setStatusWindow(status_proxy_);
        client_->setFileManagerWindow(window_proxy_);

        client::Config config;
        config.address_or_id = u"127.0.0.1";
        config.port = port;
        config.username = kUser;
        config.password = kPassword;
        config.session_type = proto::SESSION_TYPE_FILE_TRANSFER;
        client_->start(config);
        loop_.run();
    }

    ~Session()
    {
        client_.reset();
        window_proxy_->dettach();
        transfer_proxy_->dettach();
        status_proxy_->dettach();
        proxy_.reset();
        onHost([this]() { host_.reset(); });
        host_thread_.stop();
    }

    bool download(const fs::path& source, const fs::path& target,
                  const std::vector<client::FileTransfer::Item>& items)
    {
        window_.control->transfer(transfer_proxy_, client::FileTransfer::DOWNLOAD,
                                  source.native(), target.native(), items);
        loop_.run();
        return !window_.failed && !status_.failed;
    }

private:
    void onHost(const std::function<void()>& task)
    {
        std::promise<void> done;
        host_thread_.taskRunner()->postTask([&]()
        {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    base::Thread host_thread_;
    std::unique_ptr<FileHost> host_;
    std::unique_ptr<DelayProxy> proxy_;
    NullStatusWindow status_;
    Window window_;
    std::shared_ptr<client::StatusWindowProxy> status_proxy_;
    std::shared_ptr<client::FileManagerWindowProxy> window_proxy_;
    std::shared_ptr<client::FileTransferWindowProxy> transfer_proxy_;
    std::unique_ptr<client::ClientFileTransfer> client_;
};

void copyFile(const fs::path& from, const fs::path& to, bool sync = false)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buffer(65536);
    ssize_t size;
    while ((size = read(in, buffer.data(), buffer.size())) > 0)
    {
        if (write(out, buffer.data(), static_cast<size_t>(size)) != size)
            break;
    }
    // The worker's uploads reach the disk before they replace anything; so does this copy.
    if (sync)
        fdatasync(out);
    close(in);
    close(out);
}

void BM_PlainCopyBigFile(benchmark::State& state)
{
    const fs::path root = benchRoot();
    for (auto _ : state)
    {
        state.PauseTiming();
        freshTarget(root / "target");
        state.ResumeTiming();
        copyFile(root / "source/big.bin", root / "target/big.bin", state.range(0) != 0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void BM_EngineDownloadBigFile(benchmark::State& state)
{
    const fs::path root = benchRoot();
    Session session(std::chrono::microseconds(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        freshTarget(root / "target");
        state.ResumeTiming();
        if (!session.download(root / "source", root / "target", { { "big.bin", false, kBigSize } }))
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void BM_PlainCopySmallFiles(benchmark::State& state)
{
    const fs::path root = benchRoot();
    for (auto _ : state)
    {
        state.PauseTiming();
        freshTarget(root / "target/small");
        state.ResumeTiming();
        for (int i = 0; i < kSmallCount; ++i)
        {
            const std::string name = numbered("f", i);
            copyFile(root / "source/small" / name, root / "target/small" / name,
                     state.range(0) != 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallCount);
}

void BM_EngineDownloadSmallFiles(benchmark::State& state)
{
    const fs::path root = benchRoot();
    Session session(std::chrono::microseconds(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        freshTarget(root / "target");
        state.ResumeTiming();
        if (!session.download(root / "source", root / "target", { { "small", true, 0 } }))
            state.SkipWithError("copy failed");
    }
    state.SetItemsProcessed(state.iterations() * kSmallCount);
}

proto::FileList bigListing()
{
    static const char* kExtensions[] = { ".txt", ".png", ".cc", ".h", ".pdf", ".zip", "", ".md" };
    proto::FileList list;
    for (int i = 0; i < 100000; ++i)
    {
        proto::FileList_Item* item = list.add_item();
        item->set_name(numbered("entry-", (i * 7919) % 100000, kExtensions[i % 8]));
        item->set_is_directory(i % 10 == 0);
        item->set_size(static_cast<uint64_t>(i) * 37);
        item->set_modification_time(1700000000 + i);
    }
    return list;
}

void BM_SetFileList100k(benchmark::State& state)
{
    static int argc = 1;
    static char arg0[] = "file_manager";
    static char* argv[] = { arg0, nullptr };
    if (!QGuiApplication::instance())
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QGuiApplication(argc, argv);
    }

    const proto::FileList list = bigListing();
    client::FileListModel model;
    for (auto _ : state)
        model.setFileList(list);
    state.SetItemsProcessed(state.iterations() * list.item_size());
}

// The bare loop first, then the engine: plain loopback, 1 ms and 20 ms of added round trip.
// Argument 1: with the data flushed to the disk at the end of each file, as the worker does.
BENCHMARK(BM_PlainCopyBigFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineDownloadBigFile)->Arg(0)->Arg(1000)->Arg(20000)
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PlainCopySmallFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineDownloadSmallFiles)->Arg(0)->Arg(1000)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SetFileList100k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
