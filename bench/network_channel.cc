// Throughput and round-trip latency of two network channels over loopback with real AEAD
// sealing, next to the bare single-core seal speed of the same cipher.

#include "base/crypto/message_decryptor_openssl.h"
#include "base/crypto/message_encryptor_openssl.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/net/network_server.h"

#include <benchmark/benchmark.h>

#include <atomic>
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

// A sealed client/server channel pair on the calling thread's ASIO loop.
class ChannelPair
    : public base::NetworkServer::Delegate,
      public NetworkChannel::Listener
{
public:
    explicit ChannelPair(int cipher)
    {
        server_.start(u"127.0.0.1", 0, this);
        client_ = std::make_unique<NetworkChannel>();
        client_->setListener(&client_listener_);
        client_->connect(u"127.0.0.1", server_.port());
        loop_.run();

        const ByteArray client_iv(12, 1);
        const ByteArray server_iv(12, 2);
        client_->setEncryptor(makeEncryptor(cipher, client_iv));
        client_->setDecryptor(makeDecryptor(cipher, server_iv));
        server_channel_->setEncryptor(makeEncryptor(cipher, server_iv));
        server_channel_->setDecryptor(makeDecryptor(cipher, client_iv));
        server_channel_->setListener(this);
        server_channel_->setNoDelay(true);
        client_->setNoDelay(true);
        server_channel_->resume();
        client_->resume();
    }

    // Sends |count| messages of |size| from client to server and waits until all arrived.
    void transfer(size_t size, int count)
    {
        expected_ = count;
        received_ = 0;
        echo_ = false;
        for (int i = 0; i < count; ++i)
            client_->send(ByteArray(size, 0x11));
        loop_.run();
    }

    // One message to the server and its echo back.
    void roundTrip(size_t size)
    {
        expected_ = 1;
        received_ = 0;
        echo_ = true;
        client_listener_.done = false;
        client_->send(ByteArray(size, 0x22));
        loop_.run();
    }

    // NetworkServer::Delegate.
    void onNewConnection(std::unique_ptr<NetworkChannel> channel) override
    {
        server_channel_ = std::move(channel);
        if (client_listener_.connected)
            loop_.quit();
    }

    // NetworkChannel::Listener of the server side.
    void onConnected() override {}
    void onDisconnected(NetworkChannel::ErrorCode) override { std::abort(); }
    void onMessageReceived(const ByteArray& buffer) override
    {
        if (echo_)
        {
            server_channel_->send(ByteArray(buffer));
            return;
        }
        if (++received_ == expected_)
            loop_.quit();
    }
    void onMessageWritten(size_t) override {}

private:
    struct ClientListener : public NetworkChannel::Listener
    {
        explicit ClientListener(ChannelPair* pair) : pair(pair) {}

        void onConnected() override
        {
            connected = true;
            if (pair->server_channel_)
                pair->loop_.quit();
        }
        void onDisconnected(NetworkChannel::ErrorCode) override { std::abort(); }
        void onMessageReceived(const ByteArray&) override { pair->loop_.quit(); }
        void onMessageWritten(size_t) override {}

        ChannelPair* pair;
        bool connected = false;
        bool done = false;
    };

    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    base::NetworkServer server_;
    ClientListener client_listener_{ this };
    std::unique_ptr<NetworkChannel> client_;
    std::unique_ptr<NetworkChannel> server_channel_;
    int expected_ = 0;
    int received_ = 0;
    bool echo_ = false;
};

const char* cipherName(int64_t cipher)
{
    return cipher == AES256_GCM ? "AES256_GCM" : "CHACHA20_POLY1305";
}

void BM_ChannelThroughput(benchmark::State& state)
{
    const int cipher = static_cast<int>(state.range(0));
    const size_t size = static_cast<size_t>(state.range(1));
    // Enough messages per iteration that the pipe stays full.
    const int batch = static_cast<int>(std::max<size_t>(1, (8u << 20) / size));

    ChannelPair pair(cipher);
    pair.transfer(size, batch); // Warm up buffers and the handler allocator.

    uint64_t allocations_before = g_allocations.load();
    for (auto _ : state)
        pair.transfer(size, batch);
    uint64_t allocations = g_allocations.load() - allocations_before;

    const double messages = static_cast<double>(state.iterations()) * batch;
    state.SetBytesProcessed(static_cast<int64_t>(messages * static_cast<double>(size)));
    // One of these is the sender's own message buffer, which the channel takes over.
    state.counters["allocs_per_msg"] = static_cast<double>(allocations) / messages;
    state.SetLabel(cipherName(cipher));
}

void BM_ChannelRoundTrip(benchmark::State& state)
{
    const int cipher = static_cast<int>(state.range(0));
    ChannelPair pair(cipher);
    pair.roundTrip(64);

    for (auto _ : state)
        pair.roundTrip(64);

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
