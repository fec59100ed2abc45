#ifndef BASE_WIN_SESSION_SOURCE_X_DISPLAY_H
#define BASE_WIN_SESSION_SOURCE_X_DISPLAY_H

#include "base/files/scoped_fd.h"
#include "base/win/session_source.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace base::win {

// One given X display (a local server, an Xvfb) presented as the active console session of one
// user, for machines without a session manager. Without a display, or while it is not up or
// names nobody, there is no session.
class SessionSourceXDisplay final : public SessionSource
{
public:
    static constexpr SessionId kSessionId = 1;

    // Who uses a display, and what told us so.
    struct DisplayUser
    {
        uid_t uid = static_cast<uid_t>(-1);
        gid_t gid = static_cast<gid_t>(-1);
        std::string source;
    };

    // The process that serves a display, as the kernel tells of the listener of its socket.
    struct DisplayServer
    {
        pid_t pid = 0;
        uid_t uid = static_cast<uid_t>(-1);
        gid_t gid = static_cast<gid_t>(-1);
    };

    // A display whose user is decided from the display itself (findDisplayUser), again each
    // time its X server starts anew.
    SessionSourceXDisplay(std::string display, std::string xauthority);
    // A display of one given user, whatever serves it. |gid| is used only when the password
    // database has no entry for |uid|.
    SessionSourceXDisplay(std::string display, std::string xauthority, uid_t uid,
                          gid_t gid = static_cast<gid_t>(-1));
    ~SessionSourceXDisplay() override;

    // The X server of a display of this computer, over a connection to it; nothing when the
    // display is not up or belongs to another computer, and nothing for a socket file that is a
    // link (or in a linked folder), has more than one name or whose owner is not its listener's
    // user: such a file may lead to any program's socket.
    static std::optional<DisplayServer> findDisplayServer(const std::string& display);

    // The display's real user, taken only from what a local account cannot plant: for a
    // process of root, the owner of its authority file, else the user who started this process
    // through sudo (SUDO_UID, SUDO_GID); for any other, its own user. That user when the
    // display's X server runs as it or as root; with no user named, the X server's own. Never
    // root, never a lock or socket file alone; nothing while the display is not up.
    static std::optional<DisplayUser> findDisplayUser(const std::string& display,
                                                      const std::string& xauthority);
    // The same for a display served by |server|.
    static std::optional<DisplayUser> findDisplayUser(const DisplayServer& server,
                                                      const std::string& xauthority);

    // Whether |server| may serve a display of |uid|: its own X server or a display manager's
    // (root's).
    static bool mayServe(const DisplayServer& server, uid_t uid);
    // Whether the X server of |display| may serve this process, checked before the display is
    // opened: through a socket that leads elsewhere the X library would hand the user's
    // authority cookie to whoever listens there.
    static bool mayServeThisProcess(const std::string& display);
    // A connection to the X server of |display| that may serve this process, made where the X
    // library would look and checked before anything is sent on it: the listener's user (this
    // process's or root; for root also the owner of its XAUTHORITY file), its socket's own name
    // (the display's, not a second name of another program's socket) and, for the socket file,
    // what findDisplayServer checks. A listener on the abstract name that fails the check, or
    // whose backlog is full (as a listener that never accepts keeps it), is passed over for the
    // file, with a warning. Invalid when none passes.
    static base::ScopedFd connectToDisplay(const std::string& display);

    // The longest connectToDisplay waits at one place for its listener to take the connection
    // (the socket file; the abstract name when the file gave none).
    static constexpr std::chrono::seconds kConnectDeadline{ 2 };

    // SessionSource implementation.
    bool sessions(std::vector<SessionRecord>* result) override;
    bool startWatching(Listener* listener) override;
    void stopWatching() override;

    // Test seam: how often a watched display is looked at (2 s otherwise).
    void setWatchIntervalForTesting(std::chrono::milliseconds interval);

private:
    struct Decision
    {
        pid_t server_pid = 0;
        std::optional<DisplayUser> user;
    };

    // The user of the display as it is now; decided again when its server changed.
    void update(std::optional<DisplayUser>* user);
    void watch();

    const std::string display_;
    const std::string xauthority_;
    // Set for a display of one given user.
    const std::optional<DisplayUser> fixed_user_;

    std::mutex lock_;
    std::optional<Decision> decision_;
    Listener* listener_ = nullptr;
    bool stopping_ = false;
    std::condition_variable wake_;
    std::chrono::milliseconds watch_interval_{ std::chrono::seconds(2) };
    std::thread thread_;
};

} // namespace base::win

#endif // BASE_WIN_SESSION_SOURCE_X_DISPLAY_H
