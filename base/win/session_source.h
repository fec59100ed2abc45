#ifndef BASE_WIN_SESSION_SOURCE_H
#define BASE_WIN_SESSION_SOURCE_H

#include "base/win/session_status.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace base::win {

using SessionId = uint32_t;
constexpr SessionId kInvalidSessionId = 0xFFFFFFFF;

// Connect states of a session, with the values the session utilities report.
enum class ConnectState : uint32_t
{
    ACTIVE = 0,
    CONNECTED = 1,
    CONNECT_QUERY = 2,
    SHADOW = 3,
    DISCONNECTED = 4,
    IDLE = 5,
    LISTEN = 6,
    RESET = 7,
    DOWN = 8,
    INIT = 9
};

// What the system knows of one session: who is logged on and what a process started in it needs
// (its display, the display's authority file and the user's runtime folder).
struct SessionRecord
{
    SessionId id = kInvalidSessionId;
    ConnectState state = ConnectState::DISCONNECTED;
    std::string name;        // The seat or the remote kind: "seat0", "remote".
    std::string user_name;   // Empty when nobody is logged on.
    std::string domain;      // The computer's host name for local accounts.
    std::string host_name;   // The remote host of a remote session.
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::string display;     // X display, for example ":0".
    std::string xauthority;  // Authority file of the display; empty when none is needed.
    std::string runtime_dir; // XDG_RUNTIME_DIR of the user.
    std::string desktop;     // The session's desktop as logind knows it: "gnome", "xfce"...
    std::string home;
    bool console = false;    // Bound to the local seat rather than reached over the network.
};

// Where the sessions of the computer come from: systemd-logind on a normal system, one given X
// display on a machine without logind, or a scripted list in tests. One source serves the process
// (current()); the session utilities and the service framework read it.
class SessionSource
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Called on the source's own watching thread.
        virtual void onSessionEvent(SessionStatus status, SessionId session_id) = 0;
    };

    virtual ~SessionSource() = default;

    // All sessions in the order the system lists them; false when the list cannot be read.
    virtual bool sessions(std::vector<SessionRecord>* result) = 0;
    // False when no session of that id exists (or it cannot be read).
    virtual bool session(SessionId id, SessionRecord* result);
    // The session that owns the local screen and keyboard now, or kInvalidSessionId.
    virtual SessionId activeConsoleSessionId();

    // Session changes go to |listener| until stopWatching(); false when the source cannot watch.
    virtual bool startWatching(Listener* listener) = 0;
    virtual void stopWatching() = 0;

    // The process's source: the one installed last, else logind when the system runs it, else the
    // X display of this process ($DISPLAY) presented as the console session of the display's real
    // user (SessionSourceXDisplay::findDisplayUser).
    static std::shared_ptr<SessionSource> current();
    // Installs |source| for the process (an empty pointer restores the default).
    static void setCurrent(std::shared_ptr<SessionSource> source);
};

} // namespace base::win

#endif // BASE_WIN_SESSION_SOURCE_H
