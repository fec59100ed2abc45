#ifndef COMMON_CLIPBOARD_X_SERVER_TEST_UTIL_H
#define COMMON_CLIPBOARD_X_SERVER_TEST_UTIL_H

#include <sys/types.h>

#include <string>

namespace common {

// An X server of the test's own, so that the clipboard of tests running in parallel on a shared
// display never meets ours. While it runs, $DISPLAY names
// it; the previous value comes back when it stops.
class TestXServer
{
public:
    TestXServer() = default;
    ~TestXServer();

    bool start();
    // Ends the server (the display goes away under its clients).
    void stop();

    const std::string& display() const { return display_; }

private:
    bool launch(int number, int width);
    void restoreDisplay();

    pid_t pid_ = -1;
    std::string display_;
    bool display_set_ = false;
    bool had_display_ = false;
    std::string saved_display_;

    TestXServer(const TestXServer&) = delete;
    TestXServer& operator=(const TestXServer&) = delete;
};

} // namespace common

#endif // COMMON_CLIPBOARD_X_SERVER_TEST_UTIL_H
