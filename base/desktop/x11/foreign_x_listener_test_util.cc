/*
 * Runs a child process under a given account that listens on a Unix socket and reports the clients
 * that greet it as X clients do. Two pipes tie it to the parent: the child writes its reports to
 * one and ends after the other closes. start() returns once the child listens;
 * stopAndCountClients() closes the stop pipe, waits for the exit and then counts the reports.
 */
#include "base/desktop/x11/foreign_x_listener_test_util.h"

#include "base/desktop/x11/x_listener_address_test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace base::test {

ForeignXListener::ForeignXListener(pid_t pid, int report_fd, int stop_fd)
    : pid_(pid),
      report_fd_(report_fd),
      stop_fd_(stop_fd)
{
    // Nothing.
}

ForeignXListener::~ForeignXListener()
{
    stopAndCountClients();
}

// static
std::unique_ptr<ForeignXListener> ForeignXListener::start(uid_t uid, const std::string& address)
{
    sockaddr_un socket_address;
    const socklen_t length = unixSocketAddress(address, &socket_address);
    if (!length)
        return nullptr;
    // An abstract address begins with a zero byte and has no file whose mode could be changed.
    const bool abstract = address[0] == '\0';

    // The child tells "R" once it listens, then "X" for every client that greets it.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    int stop_fds[2];
    if (pipe2(stop_fds, O_CLOEXEC) != 0)
    {
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }
    const pid_t pid = fork();
    if (pid < 0)
    {
        for (int fd : { fds[0], fds[1], stop_fds[0], stop_fds[1] })
            close(fd);
        return nullptr;
    }
    if (pid == 0)
    {
        // Only its own ends of the pipes: another listener's stop pipe must close when its owner
        // closes it.
        const unsigned int low = static_cast<unsigned int>(std::min(fds[1], stop_fds[0]));
        const unsigned int high = static_cast<unsigned int>(std::max(fds[1], stop_fds[0]));
        // With 4 and 5 to keep, this closes 3, then nothing, as the range from 5 to 4 is refused,
        // then 6 and up.
        close_range(3, low - 1, 0);
        close_range(low + 1, high - 1, 0);
        close_range(high + 1, ~0u, 0);
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
            _exit(126);
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        // Open to every account, as an X server's socket is.
        if (bind(listener, reinterpret_cast<const sockaddr*>(&socket_address), length) != 0 ||
            (!abstract && chmod(socket_address.sun_path, 0777) != 0) || listen(listener, 8) != 0 ||
            write(fds[1], "R", 1) != 1)
        {
            _exit(125);
        }
        // Until the stop pipe closes; then the clients still waiting in the backlog are heard too.
        for (bool stopping = false;;)
        {
            pollfd items[] = { { listener, POLLIN, 0 }, { stop_fds[0], POLLIN, 0 } };
            if (!stopping && poll(items, 2, -1) < 0)
                continue;
            // Nothing is written to this pipe; its closing shows as POLLHUP, which poll() reports
            // unasked.
            if (!stopping && items[1].revents)
            {
                stopping = true;
                // From here accept() fails on an empty backlog instead of blocking, and that
                // failure ends the child.
                fcntl(listener, F_SETFL, O_NONBLOCK);
            }
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0)
            {
                if (stopping)
                    _exit(0);
                continue;
            }
            // An X client's first byte names its byte order, 'l' or 'B'. It has 5 seconds to
            // arrive, but during the stop it counts only if it is already there.
            pollfd item = { client, POLLIN, 0 };
            char first = 0;
            if (poll(&item, 1, stopping ? 0 : 5000) == 1 && read(client, &first, 1) == 1 &&
                (first == 'l' || first == 'B') && write(fds[1], "X", 1) != 1)
            {
                _exit(124);
            }
            close(client);
        }
    }

    // With this copy open, reading the reports would never reach the end of the pipe.
    close(fds[1]);
    close(stop_fds[0]);
    char ready = 0;
    std::unique_ptr<ForeignXListener> listener(new ForeignXListener(pid, fds[0], stop_fds[1]));
    // A child that exits early closes its end, so read() gives 0; destroying |listener| then reaps
    // it.
    if (read(fds[0], &ready, 1) != 1 || ready != 'R')
        return nullptr;
    return listener;
}

// Each field is set to -1 once used, so the destructor may follow an explicit call; a second call
// returns 0.
int ForeignXListener::stopAndCountClients()
{
    if (stop_fd_ >= 0)
    {
        // Must come before waitpid(), which would otherwise wait for a child that was not told to
        // stop.
        close(stop_fd_);
        stop_fd_ = -1;
    }
    if (pid_ > 0)
    {
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (report_fd_ < 0)
        return 0;

    int clients = 0;
    char c = 0;
    while (read(report_fd_, &c, 1) == 1)
    {
        if (c == 'X')
            ++clients;
    }
    close(report_fd_);
    report_fd_ = -1;
    return clients;
}

} // namespace base::test
