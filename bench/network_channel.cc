// Throughput and round-trip latency of two network channels over loopback with real AEAD
// sealing, sender and receiver each on its own ASIO thread, next to the bare single-core seal
// speed of the same cipher measured in the same run. Counters: channel_MBps (wall clock),
// seal_MBps_core, vs_seal = channel / seal; sender_MBps_cpu and receiver_MBps_cpu are bytes per
// CPU second of each end's thread, and vs_seal_cpu the slower end against the seal speed, which
// stays meaningful when other work shares the machine.

#include "base/crypto/message_decryptor_openssl.h"
#include "base/crypto/message_encryptor_openssl.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/net/network_server.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <cstdlib>
#include <new>

// The replacement pair below is malloc/free underneath; inlining makes GCC see a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<uint64_t> g_allocations{ 0 };

} // namespace

// Counts every allocation of the process, so the benchmark can report allocations per message.
void* operator new(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

using base::ByteArray;
using base::NetworkChannel;

enum Cipher
{
    AES256_GCM = 0,
    CHACHA20_POLY1305 = 1
};

std::unique_ptr<base::MessageEncryptor> makeEncryptor(int cipher, const ByteArray& iv)
{
    const ByteArray key(32, 0x5A);
    return cipher == AES256_GCM
        ? base::MessageEncryptorOpenssl::createForAes256Gcm(key, iv)
        : base::MessageEncryptorOpenssl::createForChaCha20Poly1305(key, iv);
}

std::unique_ptr<base::MessageDecryptor> makeDecryptor(int cipher, const ByteArray& iv)
{
    const ByteArray key(32, 0x5A);
    return cipher == AES256_GCM
        ? base::MessageDecryptorOpenssl::createForAes256Gcm(key, iv)
        : base::MessageDecryptorOpenssl::createForChaCha20Poly1305(key, iv);
}

double threadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs |task| on |thread| and waits for it.
void runOn(base::Thread* thread, std::function<void()> task)
{
    std::promise<void> done;
    thread->taskRunner()->postTask([&]()
    {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

// A sealed client/server channel pair, each end on its own ASIO thread as in a real session:
// the client (sender) on one thread, the server and its accepted channel (receiver) on another.
class ChannelPair
    : public base::NetworkServer::Delegate,
      public NetworkChannel::Listener
{
public:
    explicit ChannelPair(int cipher)
    {
        sender_thread_.start(base::MessageLoop::TYPE_ASIO);
        receiver_thread_.start(base::MessageLoop::TYPE_ASIO);

        std::future<void> accepted = accepted_.get_future();
        uint16_t port = 0;
        runOn(&receiver_thread_, [&]()
        {
            server_ = std::make_unique<base::NetworkServer>();
            server_->start(u"127.0.0.1", 0, this);
            port = server_->port();
        });

        std::future<void> connected = client_listener_.connected.get_future();
        runOn(&sender_thread_, [&]()
        {
            client_ = std::make_unique<NetworkChannel>();
            client_->setListener(&client_listener_);
            client_->connect(u"127.0.0.1", port);
        });
        connected.wait();
        accepted.wait();

        const ByteArray client_iv(12, 1);
        const ByteArray server_iv(12, 2);
        runOn(&sender_thread_, [&]()
        {
            client_->setEncryptor(makeEncryptor(cipher, client_iv));
            client_->setDecryptor(makeDecryptor(cipher, server_iv));
            client_->setNoDelay(true);
            client_->setReadBufferSize(2 * 1024 * 1024); // As the client program does.
            client_->resume();
        });
        runOn(&receiver_thread_, [&]()
        {
            server_channel_->setEncryptor(makeEncryptor(cipher, server_iv));
            server_channel_->setDecryptor(makeDecryptor(cipher, client_iv));
            server_channel_->setListener(this);
            server_channel_->setNoDelay(true);
            server_channel_->setReadBufferSize(1024 * 1024); // As the host does.
            server_channel_->resume();
        });
    }

    ~ChannelPair()
    {
        // Detach both listeners first: the first end closed makes the other see the peer go.
        runOn(&sender_thread_, [&]() { client_->setListener(nullptr); });
        runOn(&receiver_thread_, [&]() { server_channel_->setListener(nullptr); });
        runOn(&sender_thread_, [&]() { client_.reset(); });
        runOn(&receiver_thread_, [&]()
        {
            server_channel_.reset();
            server_.reset();
        });
        sender_thread_.stop();
        receiver_thread_.stop();
    }

    // Streams |count| messages of |size| from client to server and waits until all arrived.
    // The sender keeps about |window| messages queued, topping up as messages are written.
    void transfer(size_t size, int count)
    {
        received_ = 0;
        expected_ = count;
        done_ = std::promise<void>();
        std::future<void> done = done_.get_future();

        sender_thread_.taskRunner()->postTask([this, size, count]()
        {
            client_listener_.message_size = size;
            client_listener_.remaining = count;
            const int window = static_cast<int>(
                std::clamp<size_t>((2u << 20) / size, 2, static_cast<size_t>(count)));
            for (int i = 0; i < window; ++i)
                client_listener_.sendOne();
        });
        done.wait();
    }

    // |count| 64-byte messages to the server, each echoed back before the next goes out.
    void roundTrips(int count)
    {
        done_ = std::promise<void>();
        std::future<void> done = done_.get_future();

        sender_thread_.taskRunner()->postTask([this, count]()
        {
            client_listener_.message_size = 0;
            client_listener_.round_trips = count;
            client_->send(ByteArray(64, 0x22));
        });
        done.wait();
    }

    // CPU seconds the sender's and the receiver's thread have used so far.
    std::pair<double, double> threadCpuTimes()
    {
        std::pair<double, double> times;
        runOn(&sender_thread_, [&]() { times.first = threadCpuSeconds(); });
        runOn(&receiver_thread_, [&]() { times.second = threadCpuSeconds(); });
        return times;
    }

    // NetworkServer::Delegate; the receiver's thread.
    void onNewConnection(std::unique_ptr<NetworkChannel> channel) override
    {
        server_channel_ = std::move(channel);
        accepted_.set_value();
    }

    // NetworkChannel::Listener of the server side; the receiver's thread.
    void onConnected() override {}
    void onDisconnected(NetworkChannel::ErrorCode) override { std::abort(); }
    void onMessageReceived(const ByteArray& buffer) override
    {
        if (expected_ == 0)
        {
            server_channel_->send(ByteArray(buffer));
            return;
        }
        if (++received_ == expected_)
        {
            expected_ = 0;
            done_.set_value();
        }
    }
    void onMessageWritten(size_t) override {}

private:
    // The sender's thread.
    struct ClientListener : public NetworkChannel::Listener
    {
        explicit ClientListener(ChannelPair* pair) : pair(pair) {}

        void sendOne()
        {
            if (remaining <= 0)
                return;
            --remaining;
            pair->client_->send(ByteArray(message_size, 0x11));
        }

        void onConnected() override { connected.set_value(); }
        void onDisconnected(NetworkChannel::ErrorCode) override { std::abort(); }
        void onMessageReceived(const ByteArray&) override
        {
            if (--round_trips > 0)
                pair->client_->send(ByteArray(64, 0x22));
            else
                pair->done_.set_value();
        }
        void onMessageWritten(size_t) override
        {
            if (message_size)
                sendOne();
        }

        ChannelPair* pair;
        std::promise<void> connected;
        size_t message_size = 0;
        int remaining = 0;
        int round_trips = 0;
    };

    base::Thread sender_thread_;
    base::Thread receiver_thread_;
    std::unique_ptr<base::NetworkServer> server_;
    ClientListener client_listener_{ this };
    std::unique_ptr<NetworkChannel> client_;
    std::unique_ptr<NetworkChannel> server_channel_;
    std::promise<void> accepted_;
    std::promise<void> done_;
    // Written by the main thread before the sender starts; read on the receiver's thread after
    // the messages it counts have crossed the socket.
    std::atomic<int> expected_{ 0 };
    int received_ = 0;
};

const char* cipherName(int64_t cipher)
{
    return cipher == AES256_GCM ? "AES256_GCM" : "CHACHA20_POLY1305";
}

// Bytes per second one core seals, in messages of |size| (measured on thread CPU time).
double sealSpeedPerCore(int cipher, size_t size)
{
    auto encryptor = makeEncryptor(cipher, ByteArray(12, 3));
    ByteArray message(size, 0x11);
    ByteArray sealed(encryptor->encryptedDataSize(size));

    size_t bytes = 0;
    const double start = threadCpuSeconds();
    double now = start;
    while (now - start < 0.2)
    {
        for (int i = 0; i < 16; ++i)
        {
            encryptor->encrypt(message.data(), message.size(), sealed.data());
            benchmark::DoNotOptimize(sealed.data());
            bytes += size;
        }
        now = threadCpuSeconds();
    }
    return static_cast<double>(bytes) / (now - start);
}

void BM_ChannelThroughput(benchmark::State& state)
{
    const int cipher = static_cast<int>(state.range(0));
    const size_t size = static_cast<size_t>(state.range(1));
    // Enough messages per iteration that the pipe stays full and the per-iteration cost of the
    // benchmark itself stays out of the allocation count.
    const int batch = static_cast<int>(std::max<size_t>(256, (8u << 20) / size));

    const double seal_speed = sealSpeedPerCore(cipher, size);

    ChannelPair pair(cipher);
    pair.transfer(size, batch); // Warm up buffers and the handler allocator.

    const std::pair<double, double> cpu_before = pair.threadCpuTimes();
    uint64_t allocations_before = g_allocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        pair.transfer(size, batch);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    uint64_t allocations = g_allocations.load() - allocations_before;
    const std::pair<double, double> cpu_after = pair.threadCpuTimes();

    const double messages = static_cast<double>(state.iterations()) * batch;
    const double channel_speed = messages * static_cast<double>(size) / elapsed.count();
    state.SetBytesProcessed(static_cast<int64_t>(messages * static_cast<double>(size)));
    // One of these is the sender's own message buffer, which the channel takes over; the write
    // queue's deque adds one block per 16 messages.
    state.counters["allocs_per_msg"] = static_cast<double>(allocations) / messages;
    state.counters["seal_MBps_core"] = seal_speed / 1e6;
    state.counters["channel_MBps"] = channel_speed / 1e6;
    state.counters["vs_seal"] = channel_speed / seal_speed;
    // What each end can carry per core of its own: independent of other load on the machine.
    // The sender's figure includes making the messages, which is the benchmark's own work.
    const double bytes = messages * static_cast<double>(size);
    const double sender_speed = bytes / (cpu_after.first - cpu_before.first);
    const double receiver_speed = bytes / (cpu_after.second - cpu_before.second);
    state.counters["sender_MBps_cpu"] = sender_speed / 1e6;
    state.counters["receiver_MBps_cpu"] = receiver_speed / 1e6;
    state.counters["vs_seal_cpu"] = std::min(sender_speed, receiver_speed) / seal_speed;
    state.SetLabel(cipherName(cipher));
}

void BM_ChannelRoundTrip(benchmark::State& state)
{
    const int cipher = static_cast<int>(state.range(0));
    constexpr int kRoundTrips = 100;
    ChannelPair pair(cipher);
    pair.roundTrips(kRoundTrips);

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        pair.roundTrips(kRoundTrips);
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - start;

    state.counters["us_per_round_trip"] =
        elapsed.count() / (static_cast<double>(state.iterations()) * kRoundTrips);
    state.SetLabel(cipherName(cipher));
}

void BM_BareSeal(benchmark::State& state)
{
    const int cipher = static_cast<int>(state.range(0));
    const size_t size = static_cast<size_t>(state.range(1));

    auto encryptor = makeEncryptor(cipher, ByteArray(12, 1));
    ByteArray message(size, 0x11);
    ByteArray sealed(encryptor->encryptedDataSize(size));

    for (auto _ : state)
    {
        encryptor->encrypt(message.data(), message.size(), sealed.data());
        benchmark::DoNotOptimize(sealed.data());
    }

    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(size));
    state.SetLabel(cipherName(cipher));
}

void sizesAndCiphers(benchmark::internal::Benchmark* benchmark)
{
    for (int cipher : { AES256_GCM, CHACHA20_POLY1305 })
    {
        for (int size : { 64, 64 * 1024, 1024 * 1024 })
            benchmark->Args({ cipher, size });
    }
}

} // namespace

BENCHMARK(BM_ChannelThroughput)->Apply(sizesAndCiphers)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSeal)->Apply(sizesAndCiphers);
BENCHMARK(BM_ChannelRoundTrip)->Arg(AES256_GCM)->Arg(CHACHA20_POLY1305)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
