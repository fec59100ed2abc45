#ifndef CLIENT_UI_HOST_THREAD_TEST_UTIL_H
#define CLIENT_UI_HOST_THREAD_TEST_UTIL_H

#include "base/task_runner.h"
#include "base/threading/thread.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>

namespace client::test {

// A host double (made from the task runner it lives on) on a network thread of its own, as a
// real host would be; the window under test runs on the test's thread.
template <class Double>
class HostOnThread
{
public:
    HostOnThread()
    {
        thread_.start(base::MessageLoop::TYPE_ASIO);
        runOn([this](Double*) { host_ = std::make_unique<Double>(thread_.taskRunner()); });
    }

    ~HostOnThread()
    {
        runOn([this](Double*) { host_.reset(); });
        thread_.stop();
    }

    uint16_t port() { return host_->port(); }

    // Runs |task| with the double on the host's thread and waits for it.
    void runOn(const std::function<void(Double*)>& task)
    {
        std::promise<void> done;
        thread_.taskRunner()->postTask([&]()
        {
            task(host_.get());
            done.set_value();
        });
        done.get_future().wait();
    }

private:
    base::Thread thread_;
    std::unique_ptr<Double> host_;
};

} // namespace client::test

#endif // CLIENT_UI_HOST_THREAD_TEST_UTIL_H
