// Throughput of file copies through two file workers (one standing for the host, one for the
// client's own side) and the packet stream between them, against cp of the same data. Messages
// to and from the host's worker go through serialization and parsing as on a channel, without
// the channel itself.
//
// ORVEL_FILE_TRANSFER_BYTES sets the size of the large file (default 256 MiB; 1073741824 for
// 1 GiB). ORVEL_FILE_TRANSFER_DIR sets where the data goes (default: the temporary folder).

#include "base/message_loop/message_loop.h"
#include "base/threading/thread.h"
#include "common/file_depacketizer.h"
#include "common/file_packetizer.h"
#include "common/file_task.h"
#include "common/file_task_producer_proxy.h"
#include "common/file_worker.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kSmallFileCount = 10000;
constexpr size_t kSmallFileSize = 4096;
constexpr uint64_t kDefaultLargeFileSize = 256ull * 1024 * 1024;

uint64_t largeFileSize()
{
    const char* value = std::getenv("ORVEL_FILE_TRANSFER_BYTES");
    if (value)
    {
        uint64_t size = std::strtoull(value, nullptr, 10);
        if (size > 0)
            return size;
    }
    return kDefaultLargeFileSize;
}

class Worker : public common::FileTaskProducer, public base::Thread::Delegate
{
public:
    Worker()
    {
        thread_.start(base::MessageLoop::TYPE_DEFAULT, this);
        proxy_ = std::make_shared<common::FileTaskProducerProxy>(this);
    }

    ~Worker() override
    {
        thread_.stop();
        proxy_->dettach();
    }

    // |wire|: the request and the reply cross a network channel, as for the host's worker;
    // otherwise they are handed over as they are. The reply is left in |reply|.
    bool run(std::unique_ptr<proto::FileRequest> request, bool wire, proto::FileReply* reply)
    {
        if (wire)
        {
            auto received = std::make_unique<proto::FileRequest>();
            if (!received->ParseFromString(request->SerializeAsString()))
                return false;
            request = std::move(received);
        }

        worker_->doRequest(std::make_shared<common::FileTask>(
            proxy_, std::move(request), common::FileTask::Target::LOCAL));

        std::unique_lock lock(lock_);
        event_.wait(lock, [&] { return done_ != nullptr; });
        std::shared_ptr<common::FileTask> task = std::move(done_);
        lock.unlock();

        if (wire)
            return reply->ParseFromString(task->reply().SerializeAsString());

        *reply = task->reply();
        return true;
    }

    proto::FileError run(std::unique_ptr<proto::FileRequest> request, bool wire)
    {
        proto::FileReply reply;
        if (!run(std::move(request), wire, &reply))
            return proto::FILE_ERROR_UNKNOWN;
        return reply.error_code();
    }

    void onBeforeThreadRunning() override
    {
        worker_ = std::make_unique<common::FileWorker>(base::MessageLoop::current()->taskRunner());
    }

    void onAfterThreadRunning() override { worker_.reset(); }

    void onTaskDone(std::shared_ptr<common::FileTask> task) override
    {
        std::lock_guard lock(lock_);
        done_ = std::move(task);
        event_.notify_one();
    }

private:
    base::Thread thread_;
    std::unique_ptr<common::FileWorker> worker_;
    std::shared_ptr<common::FileTaskProducerProxy> proxy_;
    std::mutex lock_;
    std::condition_variable event_;
    std::shared_ptr<common::FileTask> done_;
};

struct Workers
{
    Worker remote; // The host's worker.
    Worker local;  // The client's own.
};

Workers* g_workers = nullptr;

Workers& workers()
{
    if (!g_workers)
        g_workers = new Workers();
    return *g_workers;
}

bool copyFile(Worker* source, bool source_remote, Worker* target, bool target_remote,
              const std::string& from, const std::string& to)
{
    auto request = std::make_unique<proto::FileRequest>();
    request->mutable_download_request()->set_path(from);
    if (source->run(std::move(request), source_remote) != proto::FILE_ERROR_SUCCESS)
        return false;

    request = std::make_unique<proto::FileRequest>();
    request->mutable_upload_request()->set_path(to);
    request->mutable_upload_request()->set_overwrite(true);
    if (target->run(std::move(request), target_remote) != proto::FILE_ERROR_SUCCESS)
        return false;

    proto::FileReply reply;
    for (;;)
    {
        request = std::make_unique<proto::FileRequest>();
        request->mutable_packet_request();
        if (!source->run(std::move(request), source_remote, &reply) ||
            reply.error_code() != proto::FILE_ERROR_SUCCESS)
        {
            return false;
        }

        const bool last = reply.packet().flags() & proto::FilePacket::LAST_PACKET;
        request = std::make_unique<proto::FileRequest>();
        request->mutable_packet()->Swap(reply.mutable_packet());
        if (target->run(std::move(request), target_remote) != proto::FILE_ERROR_SUCCESS)
            return false;
        if (last)
            return true;
    }
}

bool copyFolder(Worker* source, bool source_remote, Worker* target, bool target_remote,
                const std::filesystem::path& from, const std::filesystem::path& to)
{
    auto request = std::make_unique<proto::FileRequest>();
    request->mutable_create_directory_request()->set_path(to.native());
    if (target->run(std::move(request), target_remote) != proto::FILE_ERROR_SUCCESS)
        return false;

    request = std::make_unique<proto::FileRequest>();
    request->mutable_file_list_request()->set_path(from.native());
    proto::FileReply list;
    if (!source->run(std::move(request), source_remote, &list) ||
        list.error_code() != proto::FILE_ERROR_SUCCESS)
    {
        return false;
    }

    for (const proto::FileList_Item& item : list.file_list().item())
    {
        if (!copyFile(source, source_remote, target, target_remote, (from / item.name()).native(),
                      (to / item.name()).native()))
        {
            return false;
        }
    }
    return true;
}

bool runProgram(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;

    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Data
{
public:
    Data()
    {
        const char* dir = std::getenv("ORVEL_FILE_TRANSFER_DIR");
        std::string pattern =
            ((dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) /
             "orvel-bench-XXXXXX").native();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root_ = pattern;

        large_size_ = largeFileSize();
        std::mt19937_64 random(1);
        std::vector<uint64_t> block(1024 * 1024 / sizeof(uint64_t));
        std::ofstream large(largeFile(), std::ios::binary);
        for (uint64_t written = 0; written < large_size_;)
        {
            for (uint64_t& value : block)
                value = random();
            uint64_t count = std::min<uint64_t>(large_size_ - written, block.size() * 8);
            large.write(reinterpret_cast<const char*>(block.data()),
                        static_cast<std::streamsize>(count));
            written += count;
        }

        std::filesystem::create_directory(smallFolder());
        std::string content(kSmallFileSize, 'x');
        for (int i = 0; i < kSmallFileCount; ++i)
        {
            content[0] = static_cast<char>(i);
            std::ofstream(smallFolder() / ("file-" + std::to_string(i)), std::ios::binary)
                .write(content.data(), static_cast<std::streamsize>(content.size()));
        }
    }

    ~Data()
    {
        std::error_code error_code;
        std::filesystem::remove_all(root_, error_code);
    }

    std::filesystem::path largeFile() const { return root_ / "large.bin"; }
    std::filesystem::path smallFolder() const { return root_ / "small"; }
    std::filesystem::path target() const { return root_ / "target"; }
    uint64_t largeSize() const { return large_size_; }

    void removeTarget() const
    {
        std::error_code error_code;
        std::filesystem::remove_all(target(), error_code);
    }

private:
    std::filesystem::path root_;
    uint64_t large_size_ = 0;
};

Data* g_data = nullptr;

Data& data()
{
    if (!g_data)
        g_data = new Data();
    return *g_data;
}

enum Direction { kDownload, kUpload };

void largeFile(benchmark::State& state, Direction direction)
{
    Data& files = data();
    Workers& all = workers();
    Worker* source = direction == kDownload ? &all.remote : &all.local;
    Worker* target = direction == kDownload ? &all.local : &all.remote;

    for (auto _ : state)
    {
        if (!copyFile(source, direction == kDownload, target, direction == kUpload,
                      files.largeFile().native(), files.target().native()))
        {
            state.SkipWithError("copy failed");
            break;
        }
        state.PauseTiming();
        files.removeTarget();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.largeSize()));
}

void smallFiles(benchmark::State& state, Direction direction)
{
    Data& files = data();
    Workers& all = workers();
    Worker* source = direction == kDownload ? &all.remote : &all.local;
    Worker* target = direction == kDownload ? &all.local : &all.remote;

    for (auto _ : state)
    {
        if (!copyFolder(source, direction == kDownload, target, direction == kUpload,
                        files.smallFolder(), files.target()))
        {
            state.SkipWithError("copy failed");
            break;
        }
        state.PauseTiming();
        files.removeTarget();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * kSmallFileCount * kSmallFileSize));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSmallFileCount));
}

// The packet stream alone, on one thread: what the workers' thread hops cost shows against it.
void packetsOnly(benchmark::State& state)
{
    Data& files = data();
    proto::FilePacketRequest request;

    for (auto _ : state)
    {
        auto packetizer = common::FilePacketizer::create(files.largeFile());
        auto depacketizer = common::FileDepacketizer::create(files.target(), true);
        if (!packetizer || !depacketizer)
        {
            state.SkipWithError("open failed");
            break;
        }

        for (;;)
        {
            std::unique_ptr<proto::FilePacket> packet = packetizer->readNextPacket(request);
            if (!packet || !depacketizer->writeNextPacket(*packet))
            {
                state.SkipWithError("copy failed");
                break;
            }
            if (packet->flags() & proto::FilePacket::LAST_PACKET)
                break;
        }
        depacketizer.reset();

        state.PauseTiming();
        files.removeTarget();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.largeSize()));
}

void cpLargeFile(benchmark::State& state)
{
    Data& files = data();
    for (auto _ : state)
    {
        if (!runProgram({ "cp", files.largeFile().native(), files.target().native() }))
        {
            state.SkipWithError("cp failed");
            break;
        }
        state.PauseTiming();
        files.removeTarget();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.largeSize()));
}

void cpSmallFiles(benchmark::State& state)
{
    Data& files = data();
    for (auto _ : state)
    {
        if (!runProgram({ "cp", "-r", files.smallFolder().native(), files.target().native() }))
        {
            state.SkipWithError("cp failed");
            break;
        }
        state.PauseTiming();
        files.removeTarget();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * kSmallFileCount * kSmallFileSize));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSmallFileCount));
}

void BM_LargeFileDownload(benchmark::State& state) { largeFile(state, kDownload); }
void BM_LargeFileUpload(benchmark::State& state) { largeFile(state, kUpload); }
void BM_LargeFileCp(benchmark::State& state) { cpLargeFile(state); }
void BM_LargeFilePacketsOnly(benchmark::State& state) { packetsOnly(state); }
void BM_SmallFilesDownload(benchmark::State& state) { smallFiles(state, kDownload); }
void BM_SmallFilesUpload(benchmark::State& state) { smallFiles(state, kUpload); }
void BM_SmallFilesCp(benchmark::State& state) { cpSmallFiles(state); }

} // namespace

BENCHMARK(BM_LargeFileCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LargeFilePacketsOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LargeFileDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LargeFileUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SmallFilesCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SmallFilesDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SmallFilesUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_workers;
    delete g_data;
    return 0;
}
