/*
 * Carries start and stop of a session core from the thread that owns the proxy to the IO thread.
 * The proxy forwards to a shared inner object, which posts the call to itself when it is on
 * another thread and touches the client only on the IO thread.
 */
#include "client/client_proxy.h"

#include "base/logging.h"
#include "base/task_runner.h"
#include "client/client.h"

namespace client {

// Must be owned by a shared_ptr: each posted task holds a reference, so the object survives until
// the task has run, even when the proxy is already gone.
class ClientProxy::Impl final : public std::enable_shared_from_this<Impl>
{
public:
    Impl(std::shared_ptr<base::TaskRunner> io_task_runner, std::unique_ptr<Client> client)
        : io_task_runner_(std::move(io_task_runner)),
          client_(std::move(client))
    {
        LOG(INFO) << "Ctor";
    }

    ~Impl()
    {
        // Normally the posted stop has already destroyed the client; when the IO loop ended
        // first, it goes with the task that would have stopped it.
        LOG(INFO) << "Dtor";
    }

    void start(const Config& config)
    {
        if (!io_task_runner_->belongsToCurrentThread())
        {
            // The configuration is captured by value because the caller's reference may be gone
            // when the task runs.
            io_task_runner_->postTask([self = shared_from_this(), config]() { self->start(config); });
            return;
        }

        if (client_)
            client_->start(config);
    }

    void stop()
    {
        if (!io_task_runner_->belongsToCurrentThread())
        {
            io_task_runner_->postTask([self = shared_from_this()]() { self->stop(); });
            return;
        }

        if (client_)
        {
            client_->stop();
            // Clearing the pointer makes a second stop(), such as the destructor's after an
            // explicit one, do nothing, and a later start() too.
            client_.reset();
        }
    }

private:
    std::shared_ptr<base::TaskRunner> io_task_runner_;
    std::unique_ptr<Client> client_;
};

ClientProxy::ClientProxy(std::shared_ptr<base::TaskRunner> io_task_runner,
                         std::unique_ptr<Client> client,
                         const Config& config)
    : impl_(std::make_shared<Impl>(std::move(io_task_runner), std::move(client))),
      config_(config)
{
    // Nothing
}

ClientProxy::~ClientProxy()
{
    impl_->stop();
}

void ClientProxy::start()
{
    impl_->start(config_);
}

void ClientProxy::stop()
{
    impl_->stop();
}

} // namespace client
