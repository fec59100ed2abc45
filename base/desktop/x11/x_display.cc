/*
 * Wraps one Xlib connection, shared within a thread through forCurrentThread(), and probes its
 * extensions once on opening. Events go from the socket into Xlib's queue and from there into
 * events_, which keeps only the kinds isTaken() accepts. The root's size is asked once and then
 * followed through those events. Monitor lists are requested through XCB on the same connection,
 * so an answer can be collected later; since fetching one may also read events, these are then
 * moved into events_ too.
 */
#include "base/desktop/x11/x_display.h"

#include "base/desktop/x11/x_error_trap.h"
#include "base/desktop/x11/x_monitors.h"
#include "base/logging.h"

#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/Xlib-xcb.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>

namespace base::x11 {

namespace {

// Weak, so the thread itself does not keep a connection open: it closes when its last user lets
// go, and the next call opens a new one.
thread_local std::weak_ptr<XDisplay> t_display;

// Guards the set below, which connections of different threads share.
std::mutex g_connections_lock;
std::set<Display*>* g_connections = nullptr;

std::string displayNameFromEnvironment()
{
    const char* name = getenv("DISPLAY");
    return name ? name : "";
}

} // namespace

XDisplay::XDisplay(Display* display, const std::string& name)
    : display_(display),
      root_(DefaultRootWindow(display)),
      name_(name)
{
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;

    if (XFixesQueryExtension(display_, &event_base, &error_base))
    {
        // The cursor image needs XFixes 2; the version must be announced before any use.
        major = 5;
        minor = 0;
        // Without version 2 the extension counts as missing, and its event base is not recorded.
        has_xfixes_ = XFixesQueryVersion(display_, &major, &minor) && major >= 2;
        if (has_xfixes_)
            xfixes_event_base_ = event_base;
    }

    {
        std::lock_guard lock(g_connections_lock);
        if (!g_connections)
            g_connections = new std::set<Display*>();
        g_connections->insert(display_);
    }

    has_xtest_ = XTestQueryExtension(display_, &event_base, &error_base, &major, &minor);
    has_screen_saver_ = XScreenSaverQueryExtension(display_, &event_base, &error_base);
    has_damage_ = XDamageQueryExtension(display_, &event_base, &error_base);
    // Each query overwrites event_base, so a base that is needed later has to be copied at once.
    // The server assigns these numbers, and isTaken() adds the event's offset to them.
    if (has_damage_)
        damage_event_base_ = event_base;

    // Querying DPMS where it is missing makes Xlib print a warning, so look it up by name first.
    int opcode = 0;
    if (XQueryExtension(display_, "DPMS", &opcode, &event_base, &error_base))
        has_dpms_ = DPMSQueryExtension(display_, &event_base, &error_base) && DPMSCapable(display_);

    if (XRRQueryExtension(display_, &event_base, &error_base) &&
        XRRQueryVersion(display_, &major, &minor))
    {
        // Version 1.5 becomes 105, so versions compare as plain integers.
        randr_version_ = major * 100 + minor;
    }

    Bool pixmaps = False;
    // Passing shared memory as file descriptors came with version 1.2 of the extension.
    if (XShmQueryVersion(display_, &major, &minor, &pixmaps))
        has_shm_fd_ = (major > 1 || (major == 1 && minor >= 2));
}

XDisplay::~XDisplay()
{
    // Tells XCB that nobody will collect the answer still under way.
    if (monitors_request_)
        xcb_discard_reply(XGetXCBConnection(display_), *monitors_request_);

    {
        // Taken out before the connection closes: afterwards another thread could open a display
        // at the same address, and a late erase would remove that one's entry.
        std::lock_guard lock(g_connections_lock);
        g_connections->erase(display_);
    }
    XCloseDisplay(display_);
}

// static
bool XDisplay::isCaptureConnection(Display* display)
{
    std::lock_guard lock(g_connections_lock);
    return g_connections && g_connections->count(display) != 0;
}

// Reads the socket first, so a resize that has already arrived counts. While the size is unknown,
// knownRootRect() asks the server anyway and no read is needed.
Rect XDisplay::rootRect()
{
    if (root_size_known_)
        readEvents();
    return knownRootRect();
}

Rect XDisplay::knownRootRect()
{
    if (!root_size_known_)
    {
        // From now on the server tells of every change of the root's size, so later calls need
        // no round trip.
        XSelectInput(display_, root_, StructureNotifyMask);

        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned int border = 0;
        unsigned int depth = 0;

        XErrorTrap trap(display_);
        const Status status =
            XGetGeometry(display_, root_, &root, &x, &y, &width, &height, &border, &depth);
        // root_size_known_ stays false on failure, so the next call asks again.
        if (trap.lastErrorAndDisable() || !status)
            return Rect();

        root_size_ = Size(static_cast<int32_t>(std::min(width, 65535u)),
                          static_cast<int32_t>(std::min(height, 65535u)));
        root_size_known_ = true;
    }

    takeQueuedEvents();
    XEvent event;
    // Several resizes may be waiting; each overwrites the one before, and the loop ends when none
    // is left.
    while (takeEvent([this](const XEvent& listed)
                     {
                         return listed.type == ConfigureNotify &&
                                listed.xconfigure.window == root_;
                     },
                     &event))
    {
        root_size_ = Size(event.xconfigure.width, event.xconfigure.height);
    }

    // X window positions are signed 16-bit values, so a larger root could not be addressed in
    // full. Only the result is empty: the size stays stored, and a later resize can make it usable
    // again.
    if (root_size_.width() > 32767 || root_size_.height() > 32767)
        return Rect();

    return Rect::makeSize(root_size_);
}

void XDisplay::readEvents()
{
    // Asking first costs one system call when nothing has come; reading at once would cost one
    // more then, and one less when something has.
    pollfd readable = { ConnectionNumber(display_), POLLIN, 0 };
    // A timeout of zero makes this a check that does not wait.
    if (poll(&readable, 1, 0) > 0)
        XEventsQueued(display_, QueuedAfterReading);
    takeQueuedEvents();
}

// The first answer is kept, and later calls return it without a system call for as long as
// input_known_ stays set.
bool XDisplay::inputArrived()
{
    if (!input_known_)
    {
        // poll() sees only the socket, so events that Xlib has already read must be moved to
        // events_ first or they would go unnoticed.
        takeQueuedEvents();
        pollfd readable = { ConnectionNumber(display_), POLLIN, 0 };
        input_arrived_ = !events_.empty() || poll(&readable, 1, 0) > 0;
        input_known_ = true;
    }
    return input_arrived_;
}

void XDisplay::takeEventsReadByXcb()
{
    // XCB keeps them until Xlib reads; that read finds the connection empty.
    XEventsQueued(display_, QueuedAfterReading);
    takeQueuedEvents();
}

void XDisplay::takeQueuedEvents()
{
    // Xlib does not read the connection while it has events queued.
    XEvent event;
    // QueuedAlready does no reading, and with at least one event queued XNextEvent cannot block.
    while (XEventsQueued(display_, QueuedAlready) > 0)
    {
        XNextEvent(display_, &event);
        if (isTaken(event))
            events_.push_back(event);
        else if (event.type == MappingNotify)
            XRefreshKeyboardMapping(&event.xmapping);
    }
}

bool XDisplay::isTaken(const XEvent& event) const
{
    if (event.type == ConfigureNotify)
        return event.xconfigure.window == root_;
    return (damage_event_base_ >= 0 && event.type == damage_event_base_ + XDamageNotify) ||
           (xfixes_event_base_ >= 0 && event.type == xfixes_event_base_ + XFixesCursorNotify);
}

// An atom keeps its name for the server's lifetime, so each is asked for once. None and failed
// lookups are stored as an empty name and are not tried again.
const std::string& XDisplay::atomName(unsigned long atom)
{
    auto found = atom_names_.find(atom);
    if (found != atom_names_.end())
        return found->second;

    std::string name;
    if (atom != None)
    {
        XErrorTrap trap(display_);
        char* text = XGetAtomName(display_, atom);
        if (!trap.lastErrorAndDisable() && text)
            name = latin1ToUtf8(text);
        if (text)
            XFree(text);
    }

    return atom_names_.emplace(atom, std::move(name)).first->second;
}

// ASK waits for a fresh list, TAKE waits for a request already under way, and otherwise only an
// answer that has arrived is picked up. Without a known list every query behaves like ASK. Servers
// without RandR 1.5 get the whole root as one monitor.
std::optional<std::vector<XMonitor>> XDisplay::monitors(MonitorQuery query)
{
    if (!hasRandr15())
    {
        const Rect root = rootRect();
        if (root.isEmpty())
            return std::nullopt;
        return rootAsMonitor();
    }

    bool answered = false;
    if (query == MonitorQuery::ASK || !known_monitors_)
    {
        // An answer under way may predate what the caller knows to have changed.
        if (monitors_request_)
            takeMonitorsAnswer(true);
        askMonitors();
        answered = takeMonitorsAnswer(true);
    }
    else
    {
        answered = takeMonitorsAnswer(query == MonitorQuery::TAKE);
    }

    // A query that failed is no list, however old the one before it.
    if (query == MonitorQuery::ASK && !answered)
        return std::nullopt;
    return known_monitors_;
}

// Only issues the request and keeps its sequence number, by which takeMonitorsAnswer() finds the
// reply. The final argument limits the list to active monitors.
void XDisplay::askMonitors()
{
    if (!hasRandr15() || monitors_request_)
        return;
    const xcb_randr_get_monitors_cookie_t cookie =
        xcb_randr_get_monitors(XGetXCBConnection(display_), static_cast<xcb_window_t>(root_), 1);
    monitors_request_ = cookie.sequence;
}

// Returns whether a list is known, except that a failed answer gives false even when an older list
// remains. Without wait, an answer not yet here leaves the request outstanding for a later call.
bool XDisplay::takeMonitorsAnswer(bool wait)
{
    if (!monitors_request_)
        return known_monitors_.has_value();

    xcb_connection_t* connection = XGetXCBConnection(display_);
    xcb_randr_get_monitors_reply_t* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (wait)
    {
        reply = xcb_randr_get_monitors_reply(connection,
                                             xcb_randr_get_monitors_cookie_t{ *monitors_request_ },
                                             &error);
    }
    else if (!xcb_poll_for_reply(connection, *monitors_request_, reinterpret_cast<void**>(&reply),
                                 &error))
    {
        return known_monitors_.has_value();
    }
    // A reply can be collected only once, so the number is dropped on success and failure alike.
    // Events that XCB read along with the reply are no longer on the socket, where poll() would
    // find them, hence the fetch that follows.
    monitors_request_.reset();
    takeEventsReadByXcb();

    if (error || !reply)
    {
        LOG(WARNING) << "XRRGetMonitors failed";
        free(error);
        free(reply);
        return false;
    }

    std::vector<XMonitor> result;
    xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply);
    for (; it.rem; xcb_randr_monitor_info_next(&it))
    {
        const xcb_randr_monitor_info_t& info = *it.data;
        if (!isUsableMonitorGeometry(info.x, info.y, info.width, info.height))
            continue;

        XMonitor monitor;
        monitor.name = atomName(info.name);
        // The id follows the name, not the place in the list, so it survives reordering.
        monitor.id = monitorId(monitor.name);
        monitor.rect = Rect::makeXYWH(info.x, info.y, info.width, info.height);
        monitor.size_mm = Size(static_cast<int32_t>(std::min<uint32_t>(info.width_in_millimeters, 65535)),
                               static_cast<int32_t>(std::min<uint32_t>(info.height_in_millimeters, 65535)));
        monitor.primary = info.primary;
        const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(&info);
        // The outputs lie inside the reply's memory and must be copied before it is freed.
        for (int i = 0; i < xcb_randr_monitor_info_outputs_length(&info); ++i)
            monitor.outputs.push_back(outputs[i]);
        result.push_back(std::move(monitor));
    }

    // An unchanged list is not logged again, which keeps repeated queries quiet.
    if (!known_monitors_ || *known_monitors_ != result)
    {
        LOG(INFO) << "RandR monitors: " << result.size() << " of "
                  << xcb_randr_get_monitors_monitors_length(reply) << " usable";
        known_monitors_ = std::move(result);
    }
    free(reply);
    return true;
}

std::vector<XMonitor> XDisplay::rootAsMonitor()
{
    XMonitor monitor;
    monitor.name = "default";
    monitor.id = monitorId(monitor.name);
    monitor.rect = rootRect();
    const int screen = DefaultScreen(display_);
    monitor.size_mm = Size(DisplayWidthMM(display_, screen), DisplayHeightMM(display_, screen));
    monitor.primary = true;
    return { monitor };
}

int XDisplay::monitorId(const std::string& name)
{
    // Numbered in the order first seen: the first monitor keeps the number a single screen had.
    auto found = monitor_ids_.find(name);
    if (found != monitor_ids_.end())
        return found->second;
    // Names must stay in the map for numbers to be unique: with 0, 1 and 2 given out, removing one
    // would leave a size of 2 and hand out 2 again. A monitor that returns gets its old number.
    const int id = static_cast<int>(monitor_ids_.size());
    monitor_ids_.emplace(name, id);
    return id;
}

// static
std::shared_ptr<XDisplay> XDisplay::forCurrentThread()
{
    const std::string name = displayNameFromEnvironment();

    std::shared_ptr<XDisplay> current = t_display.lock();
    // A changed DISPLAY leads to a new connection; holders of the old one keep it.
    if (current && current->name() == name)
        return current;

    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display)
    {
        LOG(WARNING) << "XOpenDisplay failed for display '" << name << "'";
        return nullptr;
    }

    // Drops this function's hold on a previous connection, which closes here if nobody else uses
    // it.
    current.reset(new XDisplay(display, name));
    t_display = current;
    return current;
}

} // namespace base::x11
