#ifndef BASE_FAKE_LOGIND_TEST_UTIL_H
#define BASE_FAKE_LOGIND_TEST_UTIL_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <systemd/sd-bus.h>

namespace base::test {

// A stand-in for the login manager on a private bus that answers Inhibit as logind does: it
// hands out the write end of a pipe and watches the read end, so the inhibitor lasts until every
// copy of the write end is closed. It announces shutdowns as logind does before it starts one.
class FakeLogind
{
public:
    struct Inhibitor
    {
        std::string what, who, why, mode;
        int watched_end;
    };

    explicit FakeLogind(const std::string& address);
    ~FakeLogind();

    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    bool isReady() const { return thread_.joinable(); }

    std::vector<Inhibitor> inhibitors();

    // True once the holder has let inhibitor |index| go.
    bool isReleased(size_t index);

    // Sends PrepareForShutdown(true), as logind does before a power-off or reboot.
    void announceShutdown() { announce_ = true; }

private:
    bool connect(const std::string& address);
    void serve();
    static int onInhibit(sd_bus_message* message, void* userdata, sd_bus_error* error);

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{ false };
    std::atomic<bool> announce_{ false };
    std::mutex lock_;
    std::vector<Inhibitor> inhibitors_;
};

} // namespace base::test

#endif // BASE_FAKE_LOGIND_TEST_UTIL_H
