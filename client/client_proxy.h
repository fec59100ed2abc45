#ifndef CLIENT_CLIENT_PROXY_H
#define CLIENT_CLIENT_PROXY_H

#include "client/config.h"

#include <memory>

namespace base {
class TaskRunner;
} // namespace base

namespace client {

class Client;

// The user-interface side's owner of a session core. The core lives on the IO thread: start and
// stop are carried there, and destroying the proxy stops and destroys the core there, later.
class ClientProxy
{
public:
    ClientProxy(std::shared_ptr<base::TaskRunner> io_task_runner,
                std::unique_ptr<Client> client,
                const Config& config);
    ~ClientProxy();

    ClientProxy(const ClientProxy&) = delete;
    ClientProxy& operator=(const ClientProxy&) = delete;

    void start();
    void stop();

    // The session's connection request, for opening further sessions to the same host.
    const Config& config() const { return config_; }

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
    Config config_;
};

} // namespace client

#endif // CLIENT_CLIENT_PROXY_H
