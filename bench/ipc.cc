// IPC throughput and the shared-memory frame hand-off, against a plain copy of the same frame.
// Both ends of the channel run on one ASIO loop in this process, so every figure includes the
// full socket round through the kernel.

#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/ipc/shared_memory.h"
#include "base/message_loop/message_loop.h"
#include "base/strings/unicode.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kFrameSize = static_cast<size_t>(kWidth) * kHeight * 4;

// A connected pair on the current thread's loop; the receiving side counts what arrives.
class Pair final : public base::IpcServer::Delegate, public base::IpcChannel::Listener
{
public:
    explicit Pair(base::MessageLoop* loop) : loop_(loop)
    {
        char pattern[] = "/tmp/orvel_bench_XXXXXX";
        directory_ = mkdtemp(pattern);
        base::IpcChannel::setRuntimeDirectoryForTesting(directory_ / "run");

        const std::u16string id = base::IpcServer::createUniqueId();
        server_.start(id, this);
        sender_ = std::make_unique<base::IpcChannel>();
        sender_->connect(id);
        sender_->resume();
        while (!receiver_)
            loop_->run();
        receiver_->setListener(this);
        receiver_->resume();
    }

    ~Pair() final
    {
        sender_.reset();
        receiver_.reset();
        server_.stop();
        base::IpcChannel::setRuntimeDirectoryForTesting({});
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    base::IpcChannel* sender() { return sender_.get(); }

    // Runs the loop until |count| messages have arrived.
    void waitFor(int count)
    {
        expected_ = count;
        while (received_ < expected_)
            loop_->run();
        received_ = 0;
    }

    std::function<void(const base::ByteArray&)> on_message;

    void onNewConnection(std::unique_ptr<base::IpcChannel> channel) final
    {
        receiver_ = std::move(channel);
        loop_->quit();
    }
    void onErrorOccurred() final { loop_->quit(); }
    void onDisconnected() final { loop_->quit(); }
    void onMessageReceived(const base::ByteArray& buffer) final
    {
        if (on_message)
            on_message(buffer);
        if (++received_ >= expected_)
            loop_->quit();
    }

private:
    base::MessageLoop* loop_;
    std::filesystem::path directory_;
    base::IpcServer server_;
    std::unique_ptr<base::IpcChannel> sender_;
    std::unique_ptr<base::IpcChannel> receiver_;
    int received_ = 0;
    int expected_ = 0;
};

void BM_IpcThroughput(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const int batch = size <= 4096 ? 1000 : 4;

    base::MessageLoop loop(base::MessageLoop::TYPE_ASIO);
    Pair pair(&loop);
    const base::ByteArray message(size, 0x42);

    for (auto _ : state)
    {
        for (int i = 0; i < batch; ++i)
            pair.sender()->send(base::ByteArray(message));
        pair.waitFor(batch);
    }

    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * batch * size);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * batch);
}
BENCHMARK(BM_IpcThroughput)->Arg(64)->Arg(16 * 1024 * 1024)->UseRealTime();

// One frame from the agent to the service: the block is mapped once; every frame costs an
// announcement over the channel, the size check against the mapping and a read in place.
void BM_SharedFrameHandOff(benchmark::State& state)
{
    base::MessageLoop loop(base::MessageLoop::TYPE_ASIO);
    Pair pair(&loop);

    std::unique_ptr<base::SharedMemory> block = base::SharedMemory::create(kFrameSize, {});
    std::memset(block->data(), 0x11, kFrameSize);
    std::unique_ptr<base::SharedMemory> mapped = base::SharedMemory::open(
        block->id(), base::ScopedFd(fcntl(block->handle(), F_DUPFD_CLOEXEC, 0)), {});

    uint64_t sum = 0;
    pair.on_message = [&](const base::ByteArray& buffer)
    {
        uint32_t announced = 0;
        std::memcpy(&announced, buffer.data(), sizeof(announced));
        if (!mapped->contains(0, announced))
            return;
        const uint8_t* pixels = static_cast<const uint8_t*>(mapped->data());
        sum += pixels[0] + pixels[announced - 1];
    };

    base::ByteArray announcement(64, 0);
    const uint32_t size = kFrameSize;
    std::memcpy(announcement.data(), &size, sizeof(size));

    for (auto _ : state)
    {
        pair.sender()->send(base::ByteArray(announcement));
        pair.waitFor(1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SharedFrameHandOff)->UseRealTime();

// What the hand-off saves: copying the same frame once.
void BM_FrameCopy(benchmark::State& state)
{
    std::unique_ptr<uint8_t[]> source(new uint8_t[kFrameSize]);
    std::unique_ptr<uint8_t[]> target(new uint8_t[kFrameSize]);
    std::memset(source.get(), 0x11, kFrameSize);
    std::memset(target.get(), 0, kFrameSize);

    for (auto _ : state)
    {
        std::memcpy(target.get(), source.get(), kFrameSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameSize);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FrameCopy)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
