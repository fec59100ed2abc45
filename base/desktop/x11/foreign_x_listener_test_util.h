#ifndef BASE_DESKTOP_X11_FOREIGN_X_LISTENER_TEST_UTIL_H
#define BASE_DESKTOP_X11_FOREIGN_X_LISTENER_TEST_UTIL_H

#include <sys/types.h>

#include <memory>
#include <string>

namespace base::test {

// A process of another account listening where X clients look for a display's server, as a local
// user could: at a socket file, or at an abstract name (|address| beginning with a zero byte).
// Every client that begins the X protocol there (its first byte tells the byte order) is
// counted; each is let go at once, so a client that greeted it fails instead of waiting.
class ForeignXListener
{
public:
    ~ForeignXListener();

    // Listening once this returns; null when it could not be set up.
    static std::unique_ptr<ForeignXListener> start(uid_t uid, const std::string& address);

    // Ends the listener once it has heard the clients already connected, those still waiting in
    // its backlog too; then the number of them that greeted it.
    int stopAndCountClients();

private:
    ForeignXListener(pid_t pid, int report_fd, int stop_fd);

    pid_t pid_;
    int report_fd_;
    int stop_fd_;
};

} // namespace base::test

#endif // BASE_DESKTOP_X11_FOREIGN_X_LISTENER_TEST_UTIL_H
