#ifndef BASE_DESKTOP_X11_X_DISPLAY_H
#define BASE_DESKTOP_X11_X_DISPLAY_H

#include "base/desktop/geometry.h"
#include "base/desktop/x11/x_monitors.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace base::x11 {

// The X connection of the calling thread, shared by the capture objects that live on it (capturer,
// screen list, resizer, power-save blocker, desktop environment). It closes when the last holder
// lets go. A connection is never used on another thread.
class XDisplay : public std::enable_shared_from_this<XDisplay>
{
public:
    ~XDisplay();

    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // The connection of this thread to the display named by DISPLAY; opened on first use and
    // reopened when DISPLAY names another one. Null (with a log line) when it cannot be opened.
    static std::shared_ptr<XDisplay> forCurrentThread();

    // Whether |display| is a connection of this class (on any thread).
    static bool isCaptureConnection(Display* display);

    Display* display() const { return display_; }
    Window rootWindow() const { return root_; }
    const std::string& name() const { return name_; }

    // The virtual desktop: the root window's rectangle, kept up to date by the server's notices
    // of its size changes. Empty when it cannot be read.
    Rect rootRect();

    // The root's rectangle from what the connection has read so far: no system call. A caller
    // that made a round trip since the change has its notice.
    Rect knownRootRect();

    // Events of this connection for the capture objects on it. An Xlib check that finds nothing
    // reads and flushes the connection again, several system calls each time, so the objects take
    // their events from the connection's own list instead. Only what they take is listed (the
    // root's configure notices, damage notices, cursor notices); anything else, such as the
    // keyboard mapping notices every client gets, is handled here or dropped: listed, it would
    // stay for good and make every capture look due. readEvents() reads the connection once
    // (one system call when nothing has come) and lists every event queued; takeQueuedEvents()
    // lists only those queued already, as after a round trip, which has read everything sent
    // before its reply.
    void readEvents();
    void takeQueuedEvents();
    // Whether the server has sent anything since the connection was last read, or events are
    // queued: the first call after forgetInput() asks with one system call, later ones know.
    void forgetInput() { input_known_ = false; }
    bool inputArrived();
    // Takes the first listed event that |match| accepts.
    template <typename Match>
    bool takeEvent(Match&& match, XEvent* event)
    {
        auto found = std::find_if(events_.begin(), events_.end(), match);
        if (found == events_.end())
            return false;
        *event = *found;
        events_.erase(found);
        return true;
    }
    template <typename Match>
    bool hasEvent(Match&& match) const
    {
        return std::find_if(events_.begin(), events_.end(), match) != events_.end();
    }
    // Lists the events that a request of the connection's own, waited for through XCB, has read
    // along with its reply: Xlib learns of them only when it reads next.
    void takeEventsReadByXcb();

    // The RandR monitors (see queryMonitors), kept by the connection so that capture need not
    // ask the server every time. ASK asks now and waits for the answer (a round trip). TAKE
    // waits for the answer to askMonitors(), which has come already when the caller made a round
    // trip of its own since. KNOWN never waits: it takes that answer if it has come, else gives
    // the list known. Without any list known yet every form asks.
    enum class MonitorQuery
    {
        ASK,
        TAKE,
        KNOWN
    };
    std::optional<std::vector<XMonitor>> monitors(MonitorQuery query);
    // Sends a monitor query without waiting for its answer (none when one is under way already):
    // asked before a round trip of the caller's, the answer comes with that round trip.
    void askMonitors();

    // The name of |atom| as UTF-8, asked once per connection (an atom keeps its name for the
    // server's lifetime). Empty when the server does not know it.
    const std::string& atomName(unsigned long atom);

    // Extensions, queried once at connection time.
    bool hasXFixes() const { return has_xfixes_; }
    bool hasXTest() const { return has_xtest_; }
    bool hasScreenSaver() const { return has_screen_saver_; }
    bool hasDpms() const { return has_dpms_; }
    bool hasDamage() const { return has_damage_; }
    // RandR 1.2 (outputs, modes, crtcs) and 1.5 (monitors).
    bool hasRandr12() const { return randr_version_ >= 102; }
    bool hasRandr15() const { return randr_version_ >= 105; }
    // MIT-SHM 1.2 with descriptor passing, as the pixel reads need it.
    bool hasShmFd() const { return has_shm_fd_; }

private:
    XDisplay(Display* display, const std::string& name);

    bool takeMonitorsAnswer(bool wait);
    bool isTaken(const XEvent& event) const;
    std::vector<XMonitor> rootAsMonitor();
    int monitorId(const std::string& name);

    Display* const display_;
    const Window root_;
    const std::string name_;
    bool has_xfixes_ = false;
    bool has_xtest_ = false;
    bool has_screen_saver_ = false;
    bool has_dpms_ = false;
    bool has_damage_ = false;
    bool has_shm_fd_ = false;
    int randr_version_ = 0;
    int damage_event_base_ = -1;
    int xfixes_event_base_ = -1;
    std::map<unsigned long, std::string> atom_names_;
    std::optional<unsigned int> monitors_request_;
    std::optional<std::vector<XMonitor>> known_monitors_;
    std::map<std::string, int> monitor_ids_;
    std::vector<XEvent> events_;
    bool input_known_ = false;
    bool input_arrived_ = false;
    bool root_size_known_ = false;
    Size root_size_;
};

} // namespace base::x11

#endif // BASE_DESKTOP_X11_X_DISPLAY_H
