// Throughput and round-trip latency of two network channels over loopback with real AEAD
// sealing, sender and receiver each on its own ASIO thread, against a bare pipeline of the same
// work: one thread seals each message with OpenSSL EVP and writes it with a length prefix to a
// loopback TCP socket, another reads the stream in large chunks and opens every message. Both
// sides make each message the same way (a fresh buffer of the message size) and alternate batch
// by batch in one run. Counters: channel_MBps and bare_MBps (wall clock, medians over the
// batches); vs_bare is the median over the batches of the channel against the bare batch next to
// it (_min/_max); vs_bare_cpu compares bytes per second of process CPU (both ends) the same way,
// sender_vs_bare_cpu and receiver_vs_bare_cpu each end's thread. BM_RunsOfOneInput runs one
// input of mixed, paced and given-up messages on a new pair again and again, against its first run.

#include "base/crypto/message_decryptor_openssl.h"
#include "base/crypto/message_encryptor_openssl.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/net/network_server.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"

#include "bench/bench_util.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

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

// Receive buffers the programs set on their channels. The bare pipeline's reader gets the host's
// too: a fixed receive buffer turns off the kernel's receive-window autotuning, which costs both
// sides alike.
constexpr int kClientReadBuffer = 2 * 1024 * 1024;
constexpr int kHostReadBuffer = 1024 * 1024;

// Bytes a sender keeps queued: enough to keep the socket busy. ORVEL_CHANNEL_WINDOW overrides.
size_t windowBytes()
{
    static const size_t bytes = []() -> size_t {
        const char* value = std::getenv("ORVEL_CHANNEL_WINDOW");
        const size_t parsed = value ? std::strtoull(value, nullptr, 10) : 0;
        return parsed ? parsed : 256 * 1024;
    }();
    return bytes;
}

// The messages of the input that BM_RunsOfOneInput plays in every run.
constexpr int kInputMessages = 960;

// Plays the input on |channel|: sizes from a small frame to past the channel's gather size
// (256 KiB), every third message paced, and after every tenth the paced ones not yet written
// given up; then a one-byte mark. Returns how many were given up.
size_t sendInput(NetworkChannel* channel)
{
    constexpr size_t kSizes[] = { 64, 1500, 16 * 1024, 64 * 1024, 300 * 1024, 1536 * 1024 };
    size_t given_up = 0;
    for (int i = 0; i < kInputMessages; ++i)
    {
        ByteArray message(kSizes[i % std::size(kSizes)], 0x11);
        if (i % 3 == 2)
            channel->sendPaced(std::move(message));
        else
            channel->send(std::move(message));
        if (i % 10 == 9)
            given_up += channel->cancelPaced();
    }
    channel->send(ByteArray(1, 0xEE));
    return given_up;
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
            client_->setReadBufferSize(kClientReadBuffer); // As the client program does.
            client_->resume();
        });
        runOn(&receiver_thread_, [&]()
        {
            server_channel_->setEncryptor(makeEncryptor(cipher, server_iv));
            server_channel_->setDecryptor(makeDecryptor(cipher, client_iv));
            server_channel_->setListener(this);
            server_channel_->setNoDelay(true);
            server_channel_->setReadBufferSize(kHostReadBuffer); // As the host does.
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
    // The sender keeps about windowBytes() (at least two messages) queued, topping up as messages
    // are written.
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
                std::clamp<size_t>(windowBytes() / size, 2, static_cast<size_t>(count)));
            for (int i = 0; i < window; ++i)
                client_listener_.sendOne();
        });
        done.wait();
    }

    // Plays the input from the client and waits for its mark at the server; aborts when a
    // message that was not given up is missing.
    void playInput()
    {
        received_ = 0;
        expected_ = kUntilMark;
        done_ = std::promise<void>();
        std::future<void> done = done_.get_future();
        size_t given_up = 0;
        runOn(&sender_thread_, [&]() { given_up = sendInput(client_.get()); });
        done.wait();
        if (static_cast<size_t>(received_) + given_up != kInputMessages)
            std::abort();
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
        runOn(&sender_thread_, [&]() { times.first = bench::threadCpuSeconds(); });
        runOn(&receiver_thread_, [&]() { times.second = bench::threadCpuSeconds(); });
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
        if (expected_ == kUntilMark)
        {
            if (buffer.size() == 1)
                done_.set_value();
            else
                ++received_;
            return;
        }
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
    // |expected_| while the input plays: the server counts messages until the mark.
    static constexpr int kUntilMark = -1;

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

// The bare pipeline: a connected loopback TCP pair, a sealing writer thread and an opening reader
// thread per batch.
class BarePipeline
{
public:
    explicit BarePipeline(int cipher)
        : cipher_(cipher == AES256_GCM ? EVP_aes_256_gcm() : EVP_chacha20_poly1305())
    {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            std::abort();
        }
        writer_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(writer_, reinterpret_cast<sockaddr*>(&address), length) != 0)
            std::abort();
        reader_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (reader_ < 0)
            std::abort();
        close(listener);
        const int one = 1;
        setsockopt(writer_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        setsockopt(writer_, SOL_SOCKET, SO_RCVBUF, &kClientReadBuffer, sizeof(kClientReadBuffer));
        setsockopt(reader_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        setsockopt(reader_, SOL_SOCKET, SO_RCVBUF, &kHostReadBuffer, sizeof(kHostReadBuffer));
    }

    ~BarePipeline()
    {
        close(writer_);
        close(reader_);
    }

    // Returns the CPU seconds of the writer's and the reader's thread.
    std::pair<double, double> transfer(size_t size, int count)
    {
        std::pair<double, double> times;
        std::thread writer([&]() {
            const double start = bench::threadCpuSeconds();
            write(size, count);
            times.first = bench::threadCpuSeconds() - start;
        });
        const double start = bench::threadCpuSeconds();
        read(size, count);
        times.second = bench::threadCpuSeconds() - start;
        writer.join();
        return times;
    }

private:
    static constexpr size_t kTagSize = 16;
    static constexpr size_t kPrefixSize = 4;

    struct Context
    {
        Context(const EVP_CIPHER* cipher, bool encrypt) : ctx(EVP_CIPHER_CTX_new())
        {
            const uint8_t key[32] = { 0x5A };
            if (EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1)
                std::abort();
        }
        ~Context() { EVP_CIPHER_CTX_free(ctx); }

        void nextIv()
        {
            for (int i = 11; i >= 0 && ++iv[i] == 0; --i) {}
        }

        EVP_CIPHER_CTX* ctx;
        uint8_t iv[12] = {};
    };

    // Small messages are sealed back to back into one buffer that goes out in one write once it
    // holds 64 KiB or the last message: one system call per message would be no fair baseline.
    void write(size_t size, int count)
    {
        Context seal(cipher_, true);
        const size_t frame_size = kPrefixSize + kTagSize + size;
        const size_t per_write = std::max<size_t>(1, (64 * 1024) / frame_size);
        std::vector<uint8_t> buffer(per_write * frame_size);
        const uint32_t body = static_cast<uint32_t>(kTagSize + size);
        size_t used = 0;

        for (int i = 0; i < count; ++i)
        {
            ByteArray message(size, 0x11);
            uint8_t* frame = buffer.data() + used;
            memcpy(frame, &body, sizeof(body));
            uint8_t* out = frame + kPrefixSize;
            int length = 0;
            int final_length = 0;
            if (EVP_EncryptInit_ex(seal.ctx, nullptr, nullptr, nullptr, seal.iv) != 1 ||
                EVP_EncryptUpdate(seal.ctx, out + kTagSize, &length, message.data(),
                                  static_cast<int>(size)) != 1 ||
                EVP_EncryptFinal_ex(seal.ctx, out + kTagSize + length, &final_length) != 1 ||
                EVP_CIPHER_CTX_ctrl(seal.ctx, EVP_CTRL_AEAD_GET_TAG, kTagSize, out) != 1)
            {
                std::abort();
            }
            seal.nextIv();
            used += frame_size;

            if (used < buffer.size() && i + 1 < count)
                continue;
            for (size_t written = 0; written < used;)
            {
                const ssize_t result = ::write(writer_, buffer.data() + written, used - written);
                if (result <= 0)
                    std::abort();
                written += static_cast<size_t>(result);
            }
            used = 0;
        }
    }

    void read(size_t size, int count)
    {
        Context open(cipher_, false);
        const size_t frame_size = kPrefixSize + kTagSize + size;
        std::vector<uint8_t> buffer(std::max<size_t>(2 * frame_size, 256 * 1024));
        std::vector<uint8_t> message(size);
        size_t begin = 0;
        size_t end = 0;

        for (int opened = 0; opened < count;)
        {
            if (end - begin < frame_size)
            {
                if (buffer.size() - begin < frame_size)
                {
                    memmove(buffer.data(), buffer.data() + begin, end - begin);
                    end -= begin;
                    begin = 0;
                }
                const ssize_t result = ::read(reader_, buffer.data() + end, buffer.size() - end);
                if (result <= 0)
                    std::abort();
                end += static_cast<size_t>(result);
                continue;
            }

            uint32_t body;
            memcpy(&body, buffer.data() + begin, sizeof(body));
            uint8_t* in = buffer.data() + begin + kPrefixSize;
            int length = 0;
            int final_length = 0;
            if (body != kTagSize + size ||
                EVP_DecryptInit_ex(open.ctx, nullptr, nullptr, nullptr, open.iv) != 1 ||
                EVP_DecryptUpdate(open.ctx, message.data(), &length, in + kTagSize,
                                  static_cast<int>(size)) != 1 ||
                EVP_CIPHER_CTX_ctrl(open.ctx, EVP_CTRL_AEAD_SET_TAG, kTagSize, in) != 1 ||
                EVP_DecryptFinal_ex(open.ctx, message.data() + length, &final_length) != 1)
            {
                std::abort();
            }
            open.nextIv();
            benchmark::DoNotOptimize(message.data());
            begin += frame_size;
            ++opened;
        }
    }

    const EVP_CIPHER* cipher_;
    int writer_ = -1;
    int reader_ = -1;
};

void BM_ChannelThroughput(benchmark::State& state)
{
    const int cipher = static_cast<int>(state.range(0));
    const size_t size = static_cast<size_t>(state.range(1));
    // Enough messages per batch that the pipe stays full and the per-batch cost of the
    // benchmark itself stays out of the allocation count.
    const int batch = static_cast<int>(std::max<size_t>(256, (8u << 20) / size));
    const double batch_bytes = static_cast<double>(batch) * static_cast<double>(size);

    ChannelPair pair(cipher);
    BarePipeline bare(cipher);
    pair.transfer(size, batch); // Warm up buffers, the handler allocator and the sockets.
    bare.transfer(size, batch);

    std::vector<double> channel_speeds;
    std::vector<double> bare_speeds;
    std::vector<double> ratios;
    std::vector<double> cpu_ratios;
    std::vector<double> sender_ratios;
    std::vector<double> receiver_ratios;
    uint64_t allocations = 0;

    for (auto _ : state)
    {
        const std::pair<double, double> threads_before = pair.threadCpuTimes();
        const uint64_t allocations_before = g_allocations.load();
        const bench::Cost ours = bench::measure([&]() { pair.transfer(size, batch); });
        allocations += g_allocations.load() - allocations_before;
        const std::pair<double, double> threads_after = pair.threadCpuTimes();
        std::pair<double, double> bare_threads;
        const bench::Cost theirs =
            bench::measure([&]() { bare_threads = bare.transfer(size, batch); });

        sender_ratios.push_back(bare_threads.first / (threads_after.first - threads_before.first));
        receiver_ratios.push_back(bare_threads.second /
                                  (threads_after.second - threads_before.second));

        channel_speeds.push_back(batch_bytes / ours.wall / 1e6);
        bare_speeds.push_back(batch_bytes / theirs.wall / 1e6);
        ratios.push_back(theirs.wall / ours.wall);
        cpu_ratios.push_back(theirs.cpu / ours.cpu);
    }

    const double messages = static_cast<double>(state.iterations()) * batch;
    state.SetBytesProcessed(static_cast<int64_t>(messages * static_cast<double>(size)));
    // One of these is the sender's own message buffer, which the channel takes over; the write
    // queue's deque adds one block per 16 messages.
    state.counters["allocs_per_msg"] = static_cast<double>(allocations) / messages;
    state.counters["channel_MBps"] = bench::median(channel_speeds);
    state.counters["bare_MBps"] = bench::median(bare_speeds);
    bench::reportSpread(state, "vs_bare", ratios);
    bench::reportSpread(state, "vs_bare_cpu", cpu_ratios);
    // Each end on its own: bytes per CPU second of the channel's thread against the bare one's.
    state.counters["sender_vs_bare_cpu"] = bench::median(sender_ratios);
    state.counters["receiver_vs_bare_cpu"] = bench::median(receiver_ratios);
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

// One input run again and again in one process, as a fuzzing harness does: each run makes a
// sealed pair (its threads, server and connection), plays the input and tears the pair down.
// Counter vs_first: each later run's wall time against the first run's (median, _min, _max), and
// last_vs_first; state that outlives a pair and grows with each would make them rise.
void BM_RunsOfOneInput(benchmark::State& state)
{
    const int cipher = static_cast<int>(state.range(0));
    std::vector<double> seconds;
    for (auto _ : state)
    {
        seconds.push_back(bench::measure([&]()
        {
            ChannelPair pair(cipher);
            pair.playInput();
        }).wall);
    }

    std::vector<double> ratios;
    for (size_t i = 1; i < seconds.size(); ++i)
        ratios.push_back(seconds[i] / seconds.front());
    state.counters["first_s"] = seconds.front();
    bench::reportSpread(state, "vs_first", ratios);
    if (!ratios.empty())
        state.counters["last_vs_first"] = ratios.back();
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

BENCHMARK(BM_ChannelThroughput)->Apply(sizesAndCiphers)->Iterations(25)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSeal)->Apply(sizesAndCiphers);
BENCHMARK(BM_RunsOfOneInput)->Arg(CHACHA20_POLY1305)->Iterations(10)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelRoundTrip)->Arg(AES256_GCM)->Arg(CHACHA20_POLY1305)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
