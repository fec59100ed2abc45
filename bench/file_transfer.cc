// Throughput of file copies through two file workers (one standing for the host, one for the
// client's own side) and the packet stream between them. Messages to and from the host's worker
// go through serialization and parsing as on a channel, without the channel itself. Baselines in
// the same run, alternating round by round with our copy:
// - loop: one thread copying with pread/pwrite in 64 KiB pieces (small files: open, read,
//   create, write, close per file);
// - stop_and_wait: the protocol's own bound, the same work split over a source and a target
//   thread with one bare request/reply hand-off per step that our copy makes (open source, open
//   target, then per 64 KiB packet a read on one thread and a write on the other).
// Counters: MBps / files_per_s of ours, vs_loop and vs_stop_and_wait as medians over the rounds
// of our speed against the baseline's (with _min/_max), and the same on process CPU (_cpu).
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

#include "bench/bench_util.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <utility>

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

constexpr size_t kPacketSize = 64 * 1024;

bool writeAll(int fd, const uint8_t* data, size_t size, off_t offset)
{
    while (size)
    {
        const ssize_t written = pwrite(fd, data, size, offset);
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

// Reads the next piece of at most kPacketSize; 0 at the end, -1 on an error.
ssize_t readPiece(int fd, uint8_t* buffer, off_t offset)
{
    return pread(fd, buffer, kPacketSize, offset);
}

// Plain single-thread copy of one file.
bool loopCopy(const std::string& from, const std::string& to, std::vector<uint8_t>* buffer)
{
    const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int target = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = source >= 0 && target >= 0;
    for (off_t offset = 0; ok;)
    {
        const ssize_t count = readPiece(source, buffer->data(), offset);
        if (count <= 0)
        {
            ok = count == 0;
            break;
        }
        ok = writeAll(target, buffer->data(), static_cast<size_t>(count), offset);
        offset += count;
    }
    if (source >= 0)
        close(source);
    if (target >= 0)
        close(target);
    return ok;
}

// A thread that runs one job at a time for the caller, which waits for each: the bare form of a
// request to a worker thread and its reply (condition variables notified after unlocking).
class Handoff
{
public:
    Handoff() : thread_([this]() { serve(); }) {}

    ~Handoff()
    {
        {
            std::lock_guard lock(lock_);
            stop_ = true;
        }
        request_.notify_one();
        thread_.join();
    }

    void run(std::function<void()> job)
    {
        {
            std::lock_guard lock(lock_);
            job_ = std::move(job);
            done_ = false;
        }
        request_.notify_one();
        std::unique_lock lock(lock_);
        reply_.wait(lock, [this]() { return done_; });
    }

private:
    void serve()
    {
        for (;;)
        {
            std::function<void()> job;
            {
                std::unique_lock lock(lock_);
                request_.wait(lock, [this]() { return stop_ || job_; });
                if (stop_)
                    return;
                job = std::move(job_);
                job_ = nullptr;
            }
            job();
            {
                std::lock_guard lock(lock_);
                done_ = true;
            }
            reply_.notify_one();
        }
    }

    std::mutex lock_;
    std::condition_variable request_;
    std::condition_variable reply_;
    std::function<void()> job_;
    bool done_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// The stop-and-wait copy: the same steps as our copy, each a bare hand-off to the source's or
// the target's thread.
class StopAndWait
{
public:
    bool copy(const std::string& from, const std::string& to)
    {
        int source = -1;
        int target = -1;
        source_.run([&]() { source = open(from.c_str(), O_RDONLY | O_CLOEXEC); });
        target_.run([&]() {
            target = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        });
        bool ok = source >= 0 && target >= 0;

        for (off_t offset = 0; ok;)
        {
            ssize_t count = -1;
            source_.run([&]() {
                count = readPiece(source, buffer_.data(), offset);
                if (count < static_cast<ssize_t>(kPacketSize))
                    close(std::exchange(source, -1));
            });
            if (count < 0)
            {
                ok = false;
                break;
            }
            const bool last = count < static_cast<ssize_t>(kPacketSize);
            target_.run([&]() {
                ok = writeAll(target, buffer_.data(), static_cast<size_t>(count), offset);
                if (last)
                    close(std::exchange(target, -1));
            });
            offset += count;
            if (last)
                break;
        }
        if (source >= 0)
            close(source);
        if (target >= 0)
            close(target);
        return ok;
    }

private:
    Handoff source_;
    Handoff target_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kPacketSize);
};

enum Direction { kDownload, kUpload };

// One stage of a round: its copy, then the target removed outside the measurement.
struct Stage
{
    Stage(std::string name, std::function<bool()> copy)
        : name(std::move(name)), copy(std::move(copy))
    {
    }

    std::string name;
    std::function<bool()> copy;
    std::vector<double> wall;
    std::vector<double> cpu;
};

// Runs |ours| and the |baselines| round by round after one warm-up round and reports each
// baseline's ratio to ours; |amount| is what one copy moves, reported per second as |unit|.
void compareRounds(benchmark::State& state, Stage ours, std::vector<Stage> baselines,
                   double amount, const char* unit)
{
    Data& files = data();
    std::vector<Stage*> stages = { &ours };
    for (Stage& stage : baselines)
        stages.push_back(&stage);

    auto runStage = [&](Stage* stage, bool record) {
        const bench::Cost cost = bench::measure([&]() {
            if (!stage->copy())
                state.SkipWithError((stage->name + " failed").c_str());
        });
        files.removeTarget();
        if (record)
        {
            stage->wall.push_back(cost.wall);
            stage->cpu.push_back(cost.cpu);
        }
    };

    for (Stage* stage : stages)
        runStage(stage, false);

    for (auto _ : state)
    {
        for (Stage* stage : stages)
            runStage(stage, true);
    }

    state.counters[unit] = amount / bench::median(ours.wall);
    for (const Stage& stage : baselines)
    {
        std::vector<double> ratios;
        std::vector<double> cpu_ratios;
        for (size_t i = 0; i < ours.wall.size(); ++i)
        {
            ratios.push_back(stage.wall[i] / ours.wall[i]);
            cpu_ratios.push_back(stage.cpu[i] / ours.cpu[i]);
        }
        state.counters[stage.name + "_" + unit] = amount / bench::median(stage.wall);
        bench::reportSpread(state, "vs_" + stage.name, ratios);
        state.counters["vs_" + stage.name + "_cpu"] = bench::median(cpu_ratios);
    }
}

void largeFile(benchmark::State& state, Direction direction)
{
    Data& files = data();
    Workers& all = workers();
    Worker* source = direction == kDownload ? &all.remote : &all.local;
    Worker* target = direction == kDownload ? &all.local : &all.remote;
    const std::string from = files.largeFile().native();
    const std::string to = files.target().native();
    std::vector<uint8_t> buffer(kPacketSize);
    StopAndWait stop_and_wait;

    compareRounds(
        state,
        Stage{ "ours", [&]() {
                  return copyFile(source, direction == kDownload, target, direction == kUpload,
                                  from, to);
              } },
        { Stage{ "loop", [&]() { return loopCopy(from, to, &buffer); } },
          Stage{ "stop_and_wait", [&]() { return stop_and_wait.copy(from, to); } } },
        static_cast<double>(files.largeSize()) / 1e6, "MBps");
}

void smallFiles(benchmark::State& state, Direction direction)
{
    Data& files = data();
    Workers& all = workers();
    Worker* source = direction == kDownload ? &all.remote : &all.local;
    Worker* target = direction == kDownload ? &all.local : &all.remote;
    std::vector<uint8_t> buffer(kPacketSize);
    StopAndWait stop_and_wait;

    // The baselines copy the same listed names; listing and creating the folder are part of
    // every stage.
    auto forEachFile = [&](const std::function<bool(const std::string&, const std::string&)>& copy) {
        std::filesystem::create_directory(files.target());
        for (const auto& entry : std::filesystem::directory_iterator(files.smallFolder()))
        {
            if (!copy(entry.path().native(),
                      (files.target() / entry.path().filename()).native()))
            {
                return false;
            }
        }
        return true;
    };

    compareRounds(
        state,
        Stage{ "ours", [&]() {
                  return copyFolder(source, direction == kDownload, target, direction == kUpload,
                                    files.smallFolder(), files.target());
              } },
        { Stage{ "loop", [&]() {
                    return forEachFile([&](const std::string& from, const std::string& to) {
                        return loopCopy(from, to, &buffer);
                    });
                } },
          Stage{ "stop_and_wait", [&]() {
                    return forEachFile([&](const std::string& from, const std::string& to) {
                        return stop_and_wait.copy(from, to);
                    });
                } } },
        kSmallFileCount, "files_per_s");
}

// The packet stream alone, on one thread, against the plain loop: what the workers' thread hops
// cost shows between the two.
void BM_LargeFilePacketsOnly(benchmark::State& state)
{
    Data& files = data();
    const std::string from = files.largeFile().native();
    const std::string to = files.target().native();
    std::vector<uint8_t> buffer(kPacketSize);
    proto::FilePacketRequest request;

    compareRounds(
        state,
        Stage{ "ours", [&]() {
                  auto packetizer = common::FilePacketizer::create(files.largeFile());
                  auto depacketizer = common::FileDepacketizer::create(files.target(), true);
                  if (!packetizer || !depacketizer)
                      return false;
                  for (;;)
                  {
                      std::unique_ptr<proto::FilePacket> packet =
                          packetizer->readNextPacket(request);
                      if (!packet || !depacketizer->writeNextPacket(*packet))
                          return false;
                      if (packet->flags() & proto::FilePacket::LAST_PACKET)
                          return true;
                  }
              } },
        { Stage{ "loop", [&]() { return loopCopy(from, to, &buffer); } } },
        static_cast<double>(files.largeSize()) / 1e6, "MBps");
}

void BM_LargeFileDownload(benchmark::State& state) { largeFile(state, kDownload); }
void BM_LargeFileUpload(benchmark::State& state) { largeFile(state, kUpload); }
void BM_SmallFilesDownload(benchmark::State& state) { smallFiles(state, kDownload); }
void BM_SmallFilesUpload(benchmark::State& state) { smallFiles(state, kUpload); }

} // namespace

BENCHMARK(BM_LargeFilePacketsOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LargeFileDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LargeFileUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SmallFilesDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SmallFilesUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv)
{
    const int result = bench::runBenchmarks(argc, argv);
    delete g_workers;
    delete g_data;
    return result;
}
