#ifndef CLIENT_UI_HOST_CLIENT_UI_HOST_TEST_UTIL_H
#define CLIENT_UI_HOST_CLIENT_UI_HOST_TEST_UTIL_H

#include "base/peer/relay_double_test_util.h"
#include "base/threading/thread.h"
#include "client/client_test_util.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace client::test {

constexpr uint64_t kHostId = 424242;

// The computer side: a host and, for connections by ID, the router and relay before it, all on
// a network thread of their own.
class Computer
{
public:
    Computer();
    ~Computer();

    uint16_t hostPort();
    uint16_t routerPort();
    std::vector<uint64_t> routerRequests();

private:
    void run(const std::function<void()>& task);

    base::RelayDouble relay_;
    base::Thread thread_;
    std::unique_ptr<HostDouble> host_;
    std::unique_ptr<RouterDouble> router_;
};

// Runs |action| from an event loop and tells whether it made the application quit (which ends
// every running event loop), without ending the application object's own life.
bool quitsApplication(const std::function<void()>& action);

// Polishes every widget of |window| and carries out each layout still pending, so the geometry
// read afterwards is the final one however late the event loop would have got to it.
void settleLayouts(QWidget* window);

// Keeps a picture of |widget| as |name|.png in $ORVEL_SCREENSHOT_DIR when that is set.
void saveShot(QWidget* widget, const QString& name);

} // namespace client::test

#endif // CLIENT_UI_HOST_CLIENT_UI_HOST_TEST_UTIL_H
