// Full authentication handshakes over 127.0.0.1 (network server, authenticator manager and user
// list against a client authenticator, all on one ASIO thread, so the CPU time is the whole
// cost of both ends): SRP logins in the 4096- and 8192-bit groups, the decoy answer for an
// unknown name and the anonymous X25519 login. For comparison, the bare OpenSSL modular
// exponentiations that one SRP login needs, in the same sizes.
//
// BM_LoginThrottleProof: the login throttle's bookkeeping of one proof from a fresh address
// (tried, then ended unanswered), with every place of its table held by an address that failed
// against an empty table as the baseline, a simulated millisecond between proofs; and the heap
// the full table takes.

#include "base/crypto/big_num.h"
#include "base/crypto/key_pair.h"
#include "base/crypto/random.h"
#include "base/crypto/srp_math.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/net/network_server.h"
#include "base/peer/client_authenticator.h"
#include "base/peer/login_throttle.h"
#include "base/peer/server_authenticator_manager.h"
#include "base/peer/user_list.h"
#include "base/task_runner.h"
#include "bench/bench_util.h"
#include "proto/handshake.pb.h"

#include <benchmark/benchmark.h>

#include <openssl/bn.h>

#include <chrono>
#include <memory>
#include <string>

#include <malloc.h>

namespace {

using base::Authenticator;

constexpr char16_t kPassword[] = u"benchmark password";

base::User makeUser(const char16_t* name, const char* group)
{
    std::optional<base::SrpNgPair> pair = base::SrpMath::pairByGroup(group);
    base::User user;
    user.name = name;
    user.group = group;
    user.salt = base::generateBuffer(64);
    base::BigNum s = base::BigNum::fromByteArray(user.salt);
    base::BigNum N = base::BigNum::fromBuffer(pair->N);
    base::BigNum g = base::BigNum::fromBuffer(pair->g);
    user.verifier = base::SrpMath::calc_v(name, kPassword, s, N, g).toByteArray();
    user.sessions = proto::SESSION_TYPE_ALL;
    user.flags = base::User::ENABLED;
    return user;
}

// One host with its server and manager, and a way to run one client login against it.
class Bench : public base::NetworkServer::Delegate,
              public base::ServerAuthenticatorManager::Delegate,
              public base::NetworkChannel::Listener
{
public:
    Bench()
        : manager_(runner_, this)
    {
        auto users = base::make_local_shared<base::UserList>();
        users->setSeedKey(base::generateBuffer(64));
        users->add(makeUser(u"user4096", "4096"));
        users->add(makeUser(u"user8192", "8192"));
        manager_.setUserList(users);

        private_key_ = base::generateBuffer(32);
        public_key_ = base::KeyPair::fromPrivateKey(private_key_).publicKey();
        manager_.setPrivateKey(private_key_);
        manager_.setAnonymousAccess(base::ServerAuthenticator::AnonymousAccess::ENABLE,
                                    proto::SESSION_TYPE_ALL);

        server_.start(u"127.0.0.1", 0, this);
    }

    base::MessageLoop* loop() { return &loop_; }
    uint16_t port() const { return server_.port(); }

    // One login; returns the client's result.
    Authenticator::ErrorCode login(const char16_t* name, bool anonymous,
                                   const char16_t* password = kPassword)
    {
        client_ = std::make_unique<base::ClientAuthenticator>(runner_);
        client_->setSessionType(proto::SESSION_TYPE_DESKTOP_MANAGE);
        if (anonymous)
        {
            client_->setIdentify(proto::IDENTIFY_ANONYMOUS);
            client_->setPeerPublicKey(public_key_);
        }
        else
        {
            client_->setUserName(name);
            client_->setPassword(password);
        }

        // A failed login ends when the client gives up; a successful one when the server
        // has handed the channel over too.
        waiting_ = 2;
        channel_ = std::make_unique<base::NetworkChannel>();
        channel_->setListener(this);
        channel_->connect(u"127.0.0.1", server_.port());
        loop_.run();

        client_.reset();
        session_.reset();
        return result_;
    }

    void onNewConnection(std::unique_ptr<base::NetworkChannel> channel) override
    {
        manager_.addNewChannel(std::move(channel));
    }

    void onNewSession(base::ServerAuthenticatorManager::SessionInfo&& info) override
    {
        session_ = std::move(info.channel);
        done();
    }

    void onConnected() override
    {
        runner_->postTask([this]()
        {
            client_->start(std::move(channel_), [this](Authenticator::ErrorCode code)
            {
                result_ = code;
                if (code != Authenticator::ErrorCode::SUCCESS)
                    waiting_ = 1;
                done();
            });
        });
    }
    void onDisconnected(base::NetworkChannel::ErrorCode) override {}
    void onMessageReceived(const base::ByteArray&) override {}
    void onMessageWritten(size_t) override {}

private:
    void done()
    {
        if (--waiting_ <= 0)
            loop_.quit();
    }

    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    std::shared_ptr<base::TaskRunner> runner_ = loop_.taskRunner();
    base::ServerAuthenticatorManager manager_;
    base::NetworkServer server_;
    base::ByteArray private_key_;
    base::ByteArray public_key_;

    std::unique_ptr<base::NetworkChannel> channel_;
    std::unique_ptr<base::ClientAuthenticator> client_;
    std::unique_ptr<base::NetworkChannel> session_;
    Authenticator::ErrorCode result_ = Authenticator::ErrorCode::UNKNOWN_ERROR;
    int waiting_ = 0;
};

// The server's answer to a name alone: a raw client sends ClientHello and, once the server has
// answered, SrpIdentify; the time from SrpIdentify to ServerKeyExchange is what a prober sees.
// Unknown names must not answer slower than known ones.
class AnswerProbe : public base::NetworkChannel::Listener
{
public:
    AnswerProbe(base::MessageLoop* loop, uint16_t port) : loop_(loop), port_(port) {}

    // Seconds from SrpIdentify to the server's answer, or a negative value on failure.
    double probe(const std::string& name)
    {
        name_ = name;
        answer_seconds_ = -1;
        received_ = 0;
        channel_ = std::make_unique<base::NetworkChannel>();
        channel_->setListener(this);
        channel_->connect(u"127.0.0.1", port_);
        loop_->run();
        channel_.reset();
        return answer_seconds_;
    }

    void onConnected() override
    {
        proto::ClientHello hello;
        hello.set_encryption(proto::ENCRYPTION_CHACHA20_POLY1305);
        hello.set_identify(proto::IDENTIFY_SRP);
        send(hello);
        channel_->resume();
    }
    void onDisconnected(base::NetworkChannel::ErrorCode) override { loop_->quit(); }
    void onMessageReceived(const base::ByteArray&) override
    {
        if (++received_ == 1)
        {
            proto::SrpIdentify identify;
            identify.set_username(name_);
            start_ = std::chrono::steady_clock::now();
            send(identify);
            return;
        }
        answer_seconds_ = std::chrono::duration<double>(
            std::chrono::steady_clock::now() - start_).count();
        loop_->quit();
    }
    void onMessageWritten(size_t) override {}

private:
    void send(const google::protobuf::MessageLite& message)
    {
        const std::string bytes = message.SerializeAsString();
        channel_->send(base::ByteArray(bytes.begin(), bytes.end()));
    }

    base::MessageLoop* loop_;
    uint16_t port_;
    std::string name_;
    std::unique_ptr<base::NetworkChannel> channel_;
    std::chrono::steady_clock::time_point start_;
    double answer_seconds_ = -1;
    int received_ = 0;
};

void runLogin(benchmark::State& state, const char16_t* name, bool anonymous,
              Authenticator::ErrorCode expected, const char16_t* password = kPassword)
{
    Bench bench;
    for (auto _ : state)
    {
        if (bench.login(name, anonymous, password) != expected)
        {
            state.SkipWithError("unexpected handshake result");
            break;
        }
    }
}

void BM_SrpLogin4096(benchmark::State& state)
{
    runLogin(state, u"user4096", false, Authenticator::ErrorCode::SUCCESS);
}

void BM_SrpLogin8192(benchmark::State& state)
{
    runLogin(state, u"user8192", false, Authenticator::ErrorCode::SUCCESS);
}

void BM_SrpDecoyUnknownUser(benchmark::State& state)
{
    runLogin(state, u"nobody", false, Authenticator::ErrorCode::ACCESS_DENIED);
}

// The decoy's twin: a known name with a wrong password takes the same steps and must take the
// same time, or unknown names could be told from the time of the answer.
void BM_SrpWrongPasswordKnownUser(benchmark::State& state)
{
    runLogin(state, u"user4096", false, Authenticator::ErrorCode::ACCESS_DENIED, u"wrong");
}

void runAnswer(benchmark::State& state, const char* name)
{
    Bench bench;
    AnswerProbe probe(bench.loop(), bench.port());
    for (auto _ : state)
    {
        const double seconds = probe.probe(name);
        if (seconds < 0)
        {
            state.SkipWithError("no answer");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_ServerAnswerKnownUser(benchmark::State& state)
{
    runAnswer(state, "user4096");
}

void BM_ServerAnswerUnknownUser(benchmark::State& state)
{
    runAnswer(state, "nobody");
}

void BM_AnonymousX25519(benchmark::State& state)
{
    runLogin(state, nullptr, true, Authenticator::ErrorCode::SUCCESS);
}

// The modular exponentiations of one SRP login, nothing else: client g^a, g^x and the premaster
// key (exponent a + u*x), server g^b, v^u and the premaster key (exponent b).
void runBareExponentiations(benchmark::State& state, const char* group)
{
    std::optional<base::SrpNgPair> pair = base::SrpMath::pairByGroup(group);
    base::BigNum N = base::BigNum::fromBuffer(pair->N);
    base::BigNum g = base::BigNum::fromBuffer(pair->g);

    auto random_number = [](size_t bytes) { return base::BigNum::fromByteArray(
        base::generateBuffer(bytes)); };
    // Bases below N, exponents of the sizes the login uses (secrets 1024 bits, hashes 512).
    base::BigNum base_value = random_number(pair->N.size() - 1);
    struct Exp { const base::BigNum* base; base::BigNum exponent; };
    Exp exps[] = { { &g, random_number(128) }, { &g, random_number(64) },
                   { &base_value, random_number(129) }, { &g, random_number(128) },
                   { &base_value, random_number(64) }, { &base_value, random_number(128) } };

    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* result = BN_new();
    for (auto _ : state)
    {
        for (const Exp& e : exps)
            BN_mod_exp(result, e.base->get(), e.exponent.get(), N.get(), ctx);
        benchmark::DoNotOptimize(result);
    }
    BN_free(result);
    BN_CTX_free(ctx);
}

void BM_BareSrpExponentiations4096(benchmark::State& state)
{
    runBareExponentiations(state, "4096");
}

void BM_BareSrpExponentiations8192(benchmark::State& state)
{
    runBareExponentiations(state, "8192");
}

// 0: empty table, 1: full table.
void BM_LoginThrottleProof(benchmark::State& state)
{
    using Throttle = base::LoginThrottle;
    const bool full = state.range(0) != 0;
    auto address = [](const char* prefix, size_t i)
    {
        return prefix + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
               std::to_string(i % 256);
    };

    const size_t heap_before = mallinfo2().uordblks;
    auto throttle = std::make_unique<Throttle>();
    Throttle::Clock::time_point now;
    for (size_t i = 0; full && i < Throttle::kMaxSources; ++i)
    {
        const std::string source = address("10.", i);
        throttle->startAttempt("ann", source, now);
        throttle->finishAttempt("ann", source, false, now);
    }
    const size_t table_bytes = mallinfo2().uordblks - heap_before;

    size_t next = 0;
    for (auto _ : state)
    {
        const std::string source = address("11.", next++ % (1 << 24));
        if (throttle->startAttempt("ann", source, now))
            throttle->abandonAttempt("ann", source, now);
        now += std::chrono::milliseconds(1);
    }

    state.counters["sources"] = static_cast<double>(throttle->sourceCount());
    state.counters["table_MiB"] = static_cast<double>(table_bytes) / (1 << 20);
    if (full)
        state.counters["bytes_per_source"] =
            static_cast<double>(table_bytes) / Throttle::kMaxSources;
}

BENCHMARK(BM_SrpLogin4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrpLogin8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrpDecoyUnknownUser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrpWrongPasswordKnownUser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerAnswerKnownUser)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerAnswerUnknownUser)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnonymousX25519)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSrpExponentiations4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSrpExponentiations8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginThrottleProof)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv)
{
    // Only errors: the handshake's info lines would dominate the measurement.
    base::LoggingSettings settings;
    settings.destination = base::LOG_NONE;
    settings.min_log_level = base::LOG_ERROR;
    base::ScopedLogging logging(settings);

    return bench::runBenchmarks(argc, argv);
}
