// The file manager's copy engine against a host over loopback, both directions, against a plain
// read/write copy loop in the same run; the same over a long link of 1, 20 and 100 ms of round
// trip (bench/delayed_link.h: TCP sees the delay end to end) beside a plain TCP copy over that
// link with the socket buffers the system's ends set, which is what the link allows; and the
// listing of 100,000 entries. The host is either the worker in this process (host argument 0) or
// the real host service with its file worker process (argument 1; as root, on the X display of
// DISPLAY, like tools/run.sh runs it).

#include "base/crypto/random.h"
#include "bench/bench_util.h"
#include "bench/delayed_link.h"
#include "bench/host_bench_util.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/net/network_server.h"
#include "base/peer/server_authenticator.h"
#include "base/peer/user_list.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "client/client_file_transfer.h"
#include "client/file_control_proxy.h"
#include "client/file_transfer_proxy.h"
#include "client/file_manager_window_proxy.h"
#include "client/file_transfer_window_proxy.h"
#include "client/status_window_proxy.h"
#include "client/ui/file_list_model.h"
#include "common/file_task.h"
#include "common/file_task_producer_proxy.h"
#include "common/file_worker.h"
#include "proto/serialization.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr char16_t kUser[] = u"bench";
constexpr char16_t kPassword[] = u"bench password";
constexpr uint64_t kBigSize = 1024ULL * 1024 * 1024;
// The file of the comparisons over the long link: long enough that the start is a small part.
constexpr uint64_t kLinkFileSize = 256ULL * 1024 * 1024;
// The receive buffers the system's ends set on their connection (client/client.cc,
// host/server.cc); a download fills the client's, an upload the host's.
constexpr int kClientReceiveBuffer = 2 * 1024 * 1024;
constexpr int kHostReceiveBuffer = 1 * 1024 * 1024;
constexpr int kSmallCount = 5000;
constexpr size_t kSmallSize = 20 * 1024;

enum HostKind
{
    IN_PROCESS = 0,
    SERVICE = 1
};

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
        // The service's worker acts as the session's user, whoever that is.
        fs::permissions(path, fs::perms::all);
        fs::permissions(path / "source", fs::perms::all);
        fs::permissions(path / "source/small", fs::perms::all);

        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 2654435761u >> 13);

        std::ofstream big(path / "source/big.bin", std::ios::binary);
        for (uint64_t written = 0; written < kBigSize; written += block.size())
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
        std::ofstream link_file(path / "source/link.bin", std::ios::binary);
        for (uint64_t written = 0; written < kLinkFileSize; written += block.size())
            link_file.write(block.data(), static_cast<std::streamsize>(block.size()));

        for (int i = 0; i < kSmallCount; ++i)
        {
            std::ofstream small(path / "source/small" / numbered("f", i), std::ios::binary);
            small.write(block.data() + i % 1000, kSmallSize);
        }
        for (const auto& entry : fs::recursive_directory_iterator(path / "source"))
            fs::permissions(entry.path(), fs::perms::all);
        root_folder.path = path;
        return path;
    }();
    return root;
}

void freshTarget(const fs::path& target)
{
    fs::remove_all(target);
    fs::create_directories(target);
    for (fs::path folder = target; folder != benchRoot(); folder = folder.parent_path())
        fs::permissions(folder, fs::perms::all);
}

// The real host service, started once for every benchmark that uses it; null (with the reason
// on stderr) when it cannot run here.
host::test::ServiceProcess* realService(std::u16string* password)
{
    static std::u16string service_password = bench::randomPassword();
    static std::unique_ptr<host::test::ServiceProcess> service =
        bench::startHostService("file_manager", kUser, service_password);
    *password = service_password;
    return service.get();
}

// The long link, made once; null (with the reason on stderr) when it cannot be made here.
bench::DelayedLink* delayedLink()
{
    static std::unique_ptr<bench::DelayedLink> link = []()
    {
        std::string error;
        std::unique_ptr<bench::DelayedLink> made = bench::DelayedLink::create(&error);
        if (!made)
            fprintf(stderr, "file_manager: no delayed link here: %s\n", error.c_str());
        return made;
    }();
    return link.get();
}

// The real host service on the host's side of the long link (another one than realService(),
// which only loopback reaches).
host::test::ServiceProcess* linkedService(std::u16string* password)
{
    static std::u16string service_password = bench::randomPassword();
    static std::unique_ptr<host::test::ServiceProcess> service =
        []() -> std::unique_ptr<host::test::ServiceProcess>
    {
        bench::DelayedLink* link = delayedLink();
        if (!link)
            return nullptr;
        // The service and every program it starts live on the host's side.
        bench::DelayedLink::Scope scope(*link, bench::DelayedLink::HOST);
        if (!scope.entered())
            return nullptr;
        return bench::startHostService("file_manager", kUser, service_password);
    }();
    *password = service_password;
    return service.get();
}

// The host: logs in one user and answers file requests with the real worker on a thread of its
// own, in order.
class FileHost final
    : public base::NetworkServer::Delegate,
      public base::NetworkChannel::Listener,
      public common::FileTaskProducer
{
public:
    FileHost(std::shared_ptr<base::TaskRunner> runner, const std::string& address)
        : runner_(std::move(runner)),
          producer_proxy_(std::make_shared<common::FileTaskProducerProxy>(this))
    {
        worker_thread_.start(base::MessageLoop::TYPE_DEFAULT);
        worker_ = std::make_unique<common::FileWorker>(worker_thread_.taskRunner());
        server_.start(base::utf16FromUtf8(address), 0, this);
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
            // As the service does: a small reply behind a large one leaves at once.
            session_->setNoDelay(true);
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

class NullStatusWindow final : public client::StatusWindow
{
public:
    explicit NullStatusWindow(base::MessageLoop* loop) : loop_(loop) {}

    void onStarted(const std::u16string&) final {}
    void onStopped() final {}
    void onConnected(const client::PeerConfig&) final {}
    void onDisconnected(base::NetworkChannel::ErrorCode error_code) final
    {
        fprintf(stderr, "disconnected: %s\n",
                base::NetworkChannel::errorToString(error_code).c_str());
        fail();
    }
    void onAccessDenied(base::Authenticator::ErrorCode) final
    {
        fprintf(stderr, "access denied\n");
        fail();
    }
    void onRouterError(const client::RouterController::Error&) final { fail(); }
    bool failed = false;

private:
    void fail()
    {
        failed = true;
        loop_->quit();
    }

    base::MessageLoop* loop_;
};

class Window final : public client::FileManagerWindow, public client::FileTransferWindow
{
public:
    explicit Window(base::MessageLoop* loop) : loop_(loop) {}

    // Lists both sides' drives as the real window does when it opens, which starts the host's
    // file worker; the session is ready once the host's list is in. Without it the first timed
    // copy also waited for the worker process to start.
    void start(std::shared_ptr<client::FileControlProxy> proxy) final
    {
        control = std::move(proxy);
        control->getDriveList(common::FileTask::Target::LOCAL);
        control->getDriveList(common::FileTask::Target::REMOTE);
    }
    void onErrorOccurred(proto::FileError error_code) final
    {
        fprintf(stderr, "file manager error %d\n", error_code);
        failed = true;
        loop_->quit();
    }
    void onDriveList(common::FileTask::Target target, proto::FileError error_code,
                     const proto::DriveList&) final
    {
        if (target != common::FileTask::Target::REMOTE)
            return;
        if (error_code != proto::FILE_ERROR_SUCCESS)
        {
            fprintf(stderr, "host drive list error %d\n", error_code);
            failed = true;
        }
        loop_->quit();
    }
    void onFileList(common::FileTask::Target, proto::FileError, const proto::FileList&) final {}
    void onCreateDirectory(common::FileTask::Target, proto::FileError) final {}
    void onRename(common::FileTask::Target, proto::FileError) final {}

    void start(std::shared_ptr<client::FileTransferProxy> proxy) final { control_ = std::move(proxy); }
    void stop() final { loop_->quit(); }
    void setCurrentItem(const std::string&, const std::string&) final {}
    void setCurrentProgress(int, int) final {}
    void errorOccurred(const client::FileTransfer::Error& error) final
    {
        fprintf(stderr, "copy error %d (%d) at %s\n", error.type, error.code, error.path.c_str());
        failed = true;
        // Nobody answers: the copy ends here.
        control_->setAction(error.type, client::FileTransfer::Error::ACTION_ABORT);
    }

    std::shared_ptr<client::FileControlProxy> control;
    bool failed = false;

private:
    base::MessageLoop* loop_;
    std::shared_ptr<client::FileTransferProxy> control_;
};

// One session of the client engine against the host, optionally through the delaying proxy.
// Sessions that take turns share one loop, so that the one waiting still answers its link's
// keep-alive requests.
class Session
{
public:
    Session(std::chrono::microseconds round_trip, HostKind host_kind,
            base::MessageLoop* shared_loop = nullptr)
        : own_loop_(shared_loop ? nullptr
                                : std::make_unique<base::MessageLoop>(base::MessageLoop::TYPE_ASIO)),
          loop_(shared_loop ? shared_loop : own_loop_.get()),
          status_(loop_),
          window_(loop_)
    {
        host_thread_.start(base::MessageLoop::TYPE_ASIO);

        // With a round trip, both ends meet over the long link, each in its side's namespace.
        bench::DelayedLink* link = nullptr;
        if (round_trip.count() > 0)
        {
            link = delayedLink();
            if (!link)
                return;
            link->setRoundTrip(round_trip);
        }

        uint16_t port = 0;
        std::u16string password = kPassword;
        if (host_kind == SERVICE)
        {
            host::test::ServiceProcess* service =
                link ? linkedService(&password) : realService(&password);
            if (!service)
                return;
            port = service->port();
        }
        else
        {
            onHost([this, link]()
            {
                std::optional<bench::DelayedLink::Scope> scope;
                if (link)
                    scope.emplace(*link, bench::DelayedLink::HOST);
                host_ = std::make_unique<FileHost>(
                    host_thread_.taskRunner(),
                    link ? bench::DelayedLink::kHostAddress : "127.0.0.1");
            });
            port = host_->port();
        }

        std::optional<bench::DelayedLink::Scope> scope;
        if (link)
            scope.emplace(*link, bench::DelayedLink::CLIENT);

        auto runner = loop_->taskRunner();
        status_proxy_ = std::make_shared<client::StatusWindowProxy>(runner, &status_);
        window_proxy_ = std::make_shared<client::FileManagerWindowProxy>(runner, &window_);
        transfer_proxy_ = std::make_shared<client::FileTransferWindowProxy>(runner, &window_);
        client_ = std::make_unique<client::ClientFileTransfer>(runner);
        client_->setStatusWindow(status_proxy_);
        client_->setFileManagerWindow(window_proxy_);

        client::Config config;
        config.address_or_id = link ? base::utf16FromUtf8(bench::DelayedLink::kHostAddress)
                                    : u"127.0.0.1";
        config.port = port;
        config.username = kUser;
        config.password = password;
        config.session_type = proto::SESSION_TYPE_FILE_TRANSFER;
        client_->start(config);
        loop_->run();
        started_ = !status_.failed && !window_.failed && window_.control != nullptr;
    }

    bool started() const { return started_; }

    ~Session()
    {
        client_.reset();
        if (window_proxy_)
        {
            window_proxy_->dettach();
            transfer_proxy_->dettach();
            status_proxy_->dettach();
        }
        onHost([this]() { host_.reset(); });
        host_thread_.stop();
    }

    // Runs |work| on a thread of its own while this session's loop keeps answering the host's
    // keep-alive requests.
    template <typename Work>
    void runBeside(Work&& work)
    {
        auto runner = loop_->taskRunner();
        std::thread worker([&]()
        {
            work();
            runner->postQuit();
        });
        loop_->run();
        worker.join();
    }

    bool copy(client::FileTransfer::Type type, const fs::path& source, const fs::path& target,
              const std::vector<client::FileTransfer::Item>& items)
    {
        window_.control->transfer(transfer_proxy_, type, source.native(), target.native(), items);
        loop_->run();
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

    std::unique_ptr<base::MessageLoop> own_loop_;
    base::MessageLoop* loop_;
    base::Thread host_thread_;
    std::unique_ptr<FileHost> host_;
    NullStatusWindow status_;
    Window window_;
    std::shared_ptr<client::StatusWindowProxy> status_proxy_;
    std::shared_ptr<client::FileManagerWindowProxy> window_proxy_;
    std::shared_ptr<client::FileTransferWindowProxy> transfer_proxy_;
    std::unique_ptr<client::ClientFileTransfer> client_;
    bool started_ = false;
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

// Argument 0: the added round trip in microseconds; argument 1: the host (HostKind).
void engineCopy(benchmark::State& state, client::FileTransfer::Type type, const char* source_name,
                const char* target_name, const std::vector<client::FileTransfer::Item>& items,
                int64_t bytes, int64_t files)
{
    const fs::path root = benchRoot();
    Session session(std::chrono::microseconds(state.range(0)), static_cast<HostKind>(state.range(1)));
    if (!session.started())
    {
        state.SkipWithError("no session");
        return;
    }

    // A download goes from the source folder to the target; an upload the same way round, the
    // target then being the host's side. Either way the engine is told which side is which.
    for (auto _ : state)
    {
        state.PauseTiming();
        freshTarget(root / target_name);
        state.ResumeTiming();
        if (!session.copy(type, root / source_name, root / target_name, items))
            state.SkipWithError("copy failed");
    }
    if (bytes)
        state.SetBytesProcessed(state.iterations() * bytes);
    if (files)
    {
        state.SetItemsProcessed(state.iterations() * files);
        state.counters["files/s"] = benchmark::Counter(
            static_cast<double>(state.iterations() * files), benchmark::Counter::kIsRate);
    }
}

void BM_EngineDownloadBigFile(benchmark::State& state)
{
    engineCopy(state, client::FileTransfer::DOWNLOAD, "source", "target",
               { { "big.bin", false, kBigSize } }, static_cast<int64_t>(kBigSize), 0);
}

void BM_EngineUploadBigFile(benchmark::State& state)
{
    engineCopy(state, client::FileTransfer::UPLOAD, "source", "target",
               { { "big.bin", false, kBigSize } }, static_cast<int64_t>(kBigSize), 0);
}

// The real service against the host in this process, in rounds that alternate between the two so
// that both see the same machine load. Argument 0: the direction (FileTransfer::Type); argument 1:
// the added round trip in microseconds; argument 2: 1 for the 5,000 small files instead of the
// big file. Reports each host's median MB/s (and files/s) and the median of the rounds' ratios.
void BM_EngineServiceAgainstInProcess(benchmark::State& state)
{
    const auto type = static_cast<client::FileTransfer::Type>(state.range(0));
    const std::chrono::microseconds round_trip(state.range(1));
    const bool small = state.range(2) != 0;
    const std::vector<client::FileTransfer::Item> items =
        small ? std::vector<client::FileTransfer::Item>{ { "small", true, 0 } }
              : std::vector<client::FileTransfer::Item>{ { "big.bin", false, kBigSize } };
    const double bytes = small ? static_cast<double>(kSmallCount * kSmallSize)
                               : static_cast<double>(kBigSize);
    const int rounds = round_trip.count() >= 20000 ? (small ? 1 : 2) : 4;

    const fs::path root = benchRoot();
    base::MessageLoop loop(base::MessageLoop::TYPE_ASIO);
    Session in_process(round_trip, IN_PROCESS, &loop);
    Session service(round_trip, SERVICE, &loop);
    if (!in_process.started() || !service.started())
    {
        state.SkipWithError("no session");
        return;
    }

    std::vector<double> in_process_rate;
    std::vector<double> service_rate;
    std::vector<double> ratio;
    const double load = bench::loadAverage();
    for (auto _ : state)
    {
        for (int round = 0; round < rounds; ++round)
        {
            double rates[2] = { 0, 0 };
            Session* sessions[2] = { &in_process, &service };
            for (int i = 0; i < 2; ++i)
            {
                freshTarget(root / "target");
                bool done = false;
                const bench::Cost cost = bench::measure([&]()
                {
                    done = sessions[i]->copy(type, root / "source", root / "target", items);
                });
                if (!done)
                {
                    state.SkipWithError("copy failed");
                    return;
                }
                rates[i] = bytes / cost.wall / 1e6;
            }
            in_process_rate.push_back(rates[0]);
            service_rate.push_back(rates[1]);
            ratio.push_back(rates[1] / rates[0]);
        }
    }

    bench::reportSpread(state, "in_process_MBps", in_process_rate);
    bench::reportSpread(state, "service_MBps", service_rate);
    bench::reportSpread(state, "ratio", ratio);
    if (small)
    {
        state.counters["in_process_files_per_s"] =
            bench::median(in_process_rate) * 1e6 / static_cast<double>(kSmallSize);
        state.counters["service_files_per_s"] =
            bench::median(service_rate) * 1e6 / static_cast<double>(kSmallSize);
    }
    state.counters["load"] = load;
}

// What the long link allows: |bytes| over one plain TCP connection from one side to the other,
// no disk, with Nagle off as on the system's connection and the receiving end's buffer set as
// the system sets it once connected (0: the kernel's own autotuning). MB/s; 0 on failure.
double plainLinkCopy(bench::DelayedLink* link, bool download, uint64_t bytes, int receive_buffer)
{
    using Side = bench::DelayedLink::Side;
    int listener = -1;
    sockaddr_in address{};
    {
        bench::DelayedLink::Scope scope(*link, bench::DelayedLink::HOST);
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        inet_pton(AF_INET, bench::DelayedLink::kHostAddress, &address.sin_addr);
        socklen_t length = sizeof(address);
        if (listener == -1 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            perror("plain copy: listen");
            if (listener != -1)
                close(listener);
            return 0;
        }
    }

    // Each end on a thread of its own, in its side's namespace.
    auto end = [&](Side side, bool sends, bool* ok)
    {
        bench::DelayedLink::Scope scope(*link, side);
        int fd = -1;
        if (side == bench::DelayedLink::HOST)
        {
            fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        else
        {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd != -1 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            {
                close(fd);
                fd = -1;
            }
        }
        if (fd == -1)
            return;
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        if (!sends && receive_buffer > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
        // The data starts once the receiver's buffer is set, as the system's login exchange
        // comes first there.
        char go = 'g';
        if (sends ? recv(fd, &go, 1, MSG_WAITALL) != 1 : send(fd, &go, 1, MSG_NOSIGNAL) != 1)
        {
            close(fd);
            return;
        }

        std::vector<char> buffer(256 * 1024, 'x');
        uint64_t left = bytes;
        while (left > 0)
        {
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
            const ssize_t done = sends ? send(fd, buffer.data(), chunk, MSG_NOSIGNAL)
                                       : recv(fd, buffer.data(), chunk, 0);
            if (done <= 0)
                break;
            left -= static_cast<uint64_t>(done);
        }
        // The sender waits for the receiver's end, so that nothing is left in flight.
        if (sends)
        {
            shutdown(fd, SHUT_WR);
            char byte;
            while (recv(fd, &byte, 1, 0) > 0) {}
        }
        close(fd);
        *ok = left == 0;
    };

    bool host_ok = false;
    bool client_ok = false;
    const bench::Cost cost = bench::measure([&]()
    {
        std::thread host(end, bench::DelayedLink::HOST, download, &host_ok);
        std::thread client(end, bench::DelayedLink::CLIENT, !download, &client_ok);
        host.join();
        client.join();
    });
    close(listener);
    if (!host_ok || !client_ok)
        return 0;
    return static_cast<double>(bytes) / cost.wall / 1e6;
}

// The real service over the long link against what the link allows, in rounds that alternate
// between a plain TCP copy with the system's receive buffers, the same copy with the kernel's
// autotuning, and the engine's copy of one file, so that all see the same machine load.
// Argument 0: the direction (FileTransfer::Type); argument 1: the round trip in microseconds.
// Reports the median MB/s of each with its spread, and the median of the rounds' ratios of the
// service to the link with the same buffers.
void BM_LinkAllowsAgainstService(benchmark::State& state)
{
    const auto type = static_cast<client::FileTransfer::Type>(state.range(0));
    const bool download = type == client::FileTransfer::DOWNLOAD;
    const std::chrono::microseconds round_trip(state.range(1));
    const int rounds = round_trip.count() >= 100000 ? 3 : 5;
    const std::vector<client::FileTransfer::Item> items = { { "link.bin", false, kLinkFileSize } };

    const fs::path root = benchRoot();
    Session service(round_trip, SERVICE);
    bench::DelayedLink* link = delayedLink();
    if (!link || !service.started())
    {
        state.SkipWithError("no session over the delayed link");
        return;
    }

    std::vector<double> link_rate;
    std::vector<double> autotuned_rate;
    std::vector<double> service_rate;
    std::vector<double> ratio;
    const double load = bench::loadAverage();
    for (auto _ : state)
    {
        for (int round = 0; round < rounds; ++round)
        {
            double plain = 0;
            double autotuned = 0;
            service.runBeside([&]()
            {
                plain = plainLinkCopy(link, download, kLinkFileSize,
                                      download ? kClientReceiveBuffer : kHostReceiveBuffer);
                autotuned = plainLinkCopy(link, download, kLinkFileSize, 0);
            });
            freshTarget(root / "target");
            bool done = false;
            const bench::Cost cost = bench::measure([&]()
            {
                done = service.copy(type, root / "source", root / "target", items);
            });
            if (!done || plain == 0 || autotuned == 0)
            {
                state.SkipWithError("copy failed");
                return;
            }
            const double rate = static_cast<double>(kLinkFileSize) / cost.wall / 1e6;
            link_rate.push_back(plain);
            autotuned_rate.push_back(autotuned);
            service_rate.push_back(rate);
            ratio.push_back(rate / plain);
            // Every round, not only the spread: a goal holds in each one or not at all.
            printf("link %s %lld ms round %d: plain TCP %.1f MB/s, service %.1f MB/s, ratio %.3f "
                   "(load %.1f)\n", download ? "down" : "up",
                   static_cast<long long>(round_trip.count() / 1000), round + 1, plain, rate,
                   rate / plain, bench::loadAverage());
            fflush(stdout);
        }
    }

    bench::reportSpread(state, "link_MBps", link_rate);
    bench::reportSpread(state, "link_autotuned_MBps", autotuned_rate);
    bench::reportSpread(state, "service_MBps", service_rate);
    bench::reportSpread(state, "ratio", ratio);
    state.counters["load"] = load;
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
    engineCopy(state, client::FileTransfer::DOWNLOAD, "source", "target",
               { { "small", true, 0 } }, static_cast<int64_t>(kSmallCount * kSmallSize),
               kSmallCount);
}

void BM_EngineUploadSmallFiles(benchmark::State& state)
{
    engineCopy(state, client::FileTransfer::UPLOAD, "source", "target",
               { { "small", true, 0 } }, static_cast<int64_t>(kSmallCount * kSmallSize),
               kSmallCount);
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

// The bare loop first, then the engine: plain loopback, and 1, 20 and 100 ms of round trip over
// the long link, against the host in this process and the real service. Argument 1 of the bare
// loops: with the data flushed to the disk at the end of each file, as the worker does.
BENCHMARK(BM_PlainCopyBigFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineDownloadBigFile)
    ->ArgsProduct({ { 0, 1000, 20000 }, { IN_PROCESS, SERVICE } })
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_EngineUploadBigFile)
    ->ArgsProduct({ { 0, 20000 }, { IN_PROCESS, SERVICE } })
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_EngineDownloadBigFile)
    ->ArgsProduct({ { 100000 }, { IN_PROCESS, SERVICE } })
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EngineUploadBigFile)
    ->ArgsProduct({ { 100000 }, { IN_PROCESS, SERVICE } })
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PlainCopySmallFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_EngineDownloadSmallFiles)
    ->ArgsProduct({ { 0, 20000 }, { IN_PROCESS, SERVICE } })
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EngineUploadSmallFiles)
    ->ArgsProduct({ { 0 }, { IN_PROCESS, SERVICE } })
    ->Args({ 20000, IN_PROCESS })
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EngineServiceAgainstInProcess)
    ->ArgsProduct({ { client::FileTransfer::DOWNLOAD, client::FileTransfer::UPLOAD }, { 0, 100000 },
                    { 0 } })
    ->Args({ client::FileTransfer::DOWNLOAD, 20000, 1 })
    ->Args({ client::FileTransfer::UPLOAD, 20000, 1 })
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LinkAllowsAgainstService)
    ->ArgsProduct({ { client::FileTransfer::DOWNLOAD, client::FileTransfer::UPLOAD },
                    { 1000, 20000, 100000 } })
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SetFileList100k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
