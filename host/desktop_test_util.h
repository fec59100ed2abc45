#ifndef HOST_DESKTOP_TEST_UTIL_H
#define HOST_DESKTOP_TEST_UTIL_H

#include "base/message_loop/message_loop.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace base::test {
class XvfbServer;
} // namespace base::test

namespace host {

// An Xvfb of the test's own on a free display number; DISPLAY points to it while it runs.
class TestXServer
{
public:
    // |arguments| are added to the server's own.
    TestXServer(int width, int height, const std::vector<std::string>& arguments = {});
    ~TestXServer();

    TestXServer(const TestXServer&) = delete;
    TestXServer& operator=(const TestXServer&) = delete;

    bool isRunning() const { return server_ != nullptr; }
    const std::string& display() const;
    // The server's process, for tests that end it; -1 when it did not start.
    pid_t pid() const;

private:
    std::unique_ptr<base::test::XvfbServer> server_;
};

// Runs |loop| until it quits; a hang guard quits it after |timeout| and returns false.
bool runLoopUntilQuit(base::MessageLoop* loop,
                      std::chrono::seconds timeout = std::chrono::seconds(60));

// Serves |loop| until |condition| holds; false when the hang guard ended it first.
bool runLoopUntil(base::MessageLoop* loop, const std::function<bool()>& condition,
                  std::chrono::seconds timeout = std::chrono::seconds(60));

} // namespace host

#endif // HOST_DESKTOP_TEST_UTIL_H
