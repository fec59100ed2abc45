#include "common/clipboard/x11_clipboard.h"

#include "base/logging.h"
#include "base/strings/unicode.h"
#include "base/win/message_queue.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace common {

namespace {

using Clock = std::chrono::steady_clock;

// A transfer that makes no progress for this long is abandoned (both directions).
constexpr std::chrono::seconds kTransferTimeout{30};
// A local text larger than this is not read (the peer would refuse it anyway).
constexpr size_t kMaxReadSize = 16 * 1024 * 1024;

// X errors on our connections (a requestor window gone in the middle of a transfer, say) must
// not end the process, which is what Xlib's default handler does. One process-wide handler
// records errors of our displays and passes every other display's errors to the handler that
// was installed before it.
std::mutex g_displays_lock;
// A multiset: a display freed by one thread may come back at the same address from another
// thread's XOpenDisplay before the first one has unregistered it.
std::multiset<Display*> g_displays;
XErrorHandler g_previous_handler = nullptr;
XIOErrorHandler g_previous_io_handler = nullptr;

bool isOurDisplay(Display* display)
{
    std::lock_guard lock(g_displays_lock);
    return g_displays.count(display) != 0;
}

int onXError(Display* display, XErrorEvent* event)
{
    {
        if (isOurDisplay(display))
        {
            char text[256] = {};
            XGetErrorText(display, event->error_code, text, sizeof(text));
            LOG(WARNING) << "X error on the clipboard connection: " << text << " (request "
                         << static_cast<int>(event->request_code) << ")";
            return 0;
        }
    }
    return g_previous_handler ? g_previous_handler(display, event) : 0;
}

// A lost connection (the X server ended) must not end the process either: Xlib's default
// handler calls exit(). For our displays it returns, and the display's exit handler marks the
// connection broken.
int onXIOError(Display* display)
{
    if (isOurDisplay(display))
    {
        LOG(ERROR) << "Lost the connection to the X server of the clipboard";
        return 0;
    }
    return g_previous_io_handler ? g_previous_io_handler(display) : 0;
}

void registerDisplay(Display* display)
{
    static std::once_flag once;
    std::call_once(once, []() {
        g_previous_handler = XSetErrorHandler(&onXError);
        g_previous_io_handler = XSetIOErrorHandler(&onXIOError);
    });
    std::lock_guard lock(g_displays_lock);
    g_displays.insert(display);
}

void unregisterDisplay(Display* display)
{
    std::lock_guard lock(g_displays_lock);
    auto it = g_displays.find(display);
    if (it != g_displays.end())
        g_displays.erase(it);
}

std::string latin1ToUtf8(const unsigned char* data, size_t size)
{
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i)
    {
        const unsigned char c = data[i];
        if (c < 0x80)
        {
            out.push_back(static_cast<char>(c));
        }
        else
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// ICCCM's STRING is Latin-1: characters beyond it become '?'.
std::string utf8ToLatin1(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t unit : base::utf16FromUtf8(base::toValidUtf8(text)))
    {
        // One '?' for a character of two UTF-16 units.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            continue;
        out.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
    }
    return out;
}

// Whether every character of |text| is in Latin-1 (so that STRING holds it whole).
bool isLatin1(const std::string& text)
{
    for (char16_t unit : base::utf16FromUtf8(base::toValidUtf8(text)))
    {
        if (unit > 0xFF)
            return false;
    }
    return true;
}

// COMPOUND_TEXT made without the process locale, which the X library's own conversion depends on
// (in the C locale it drops what it has no character set for). Latin-1 goes as it is, in the
// encoding's initial state; every other character goes in UTF-8 segments (ESC % G ... ESC % @),
// which the X library reads back in any locale. Controls other than tab and newline have no form
// there and become '?', as STRING marks what it loses; a carriage return before a newline goes,
// the newline ends the line.
std::string utf8ToCompoundText(const std::string& text)
{
    static constexpr char kUtf8Begin[] = "\x1b%G";
    static constexpr char kUtf8End[] = "\x1b%@";

    const std::string valid = base::toValidUtf8(text);
    std::string out;
    out.reserve(valid.size() + 16);
    bool in_utf8 = false;

    size_t pos = 0;
    while (pos < valid.size())
    {
        const unsigned char lead = static_cast<unsigned char>(valid[pos]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; i < length && pos + i < valid.size(); ++i)
            code = (code << 6) | (static_cast<unsigned char>(valid[pos + i]) & 0x3F);

        const bool graphic_latin1 = (code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xFF);
        const bool control = !graphic_latin1 && code < 0xA0;
        if (graphic_latin1 || control)
        {
            if (in_utf8)
            {
                out += kUtf8End;
                in_utf8 = false;
            }
            if (graphic_latin1 || code == '\t' || code == '\n')
                out.push_back(static_cast<char>(code));
            else if (!(code == '\r' && pos + 1 < valid.size() && valid[pos + 1] == '\n'))
                out.push_back('?');
        }
        else
        {
            if (!in_utf8)
            {
                out += kUtf8Begin;
                in_utf8 = true;
            }
            out.append(valid, pos, length);
        }
        pos += length;
    }
    if (in_utf8)
        out += kUtf8End;
    return out;
}

} // namespace

class X11Clipboard::Impl
{
public:
    ~Impl();

    bool open(std::function<void()> on_change);
    bool isOpen() const { return display_ != nullptr; }
    ReadResult readText(std::string* text);
    bool writeText(const std::string& text);
    const std::string& errorText() const { return error_; }
    void processEvents();

private:
    // A large text handed to a requestor in pieces.
    struct OutgoingTransfer
    {
        Window requestor;
        Atom property;
        Atom type;
        std::string data;
        size_t offset = 0;
        Clock::time_point deadline;
    };

    void handleEvent(XEvent& event);
    void onSelectionRequest(const XSelectionRequestEvent& request);
    void onPropertyDeleted(const XPropertyEvent& event);
    void expireTransfers();
    void notifyChange();
    // Serves other events while it waits; false after the time-out.
    bool waitForEvent(const std::function<bool(const XEvent&)>& match, XEvent* out);
    Time serverTime();
    bool readProperty(Atom* type, std::string* data);
    // Our text in the encoding of |target|, with the type the reply carries; false for a target
    // that is no text form.
    bool encodeText(Atom target, Atom* type, std::string* data);
    // The selection's data in |target|: None as |type| when the owner refuses that target.
    ReadResult convertSelection(Atom target, Atom* type, std::string* data);
    // |data| of |type| as UTF-8; false for a type that is no text.
    bool decodeText(Atom type, std::string* data);

    static void onConnectionLost(Display* display, void* impl);
    bool checkConnection();

    Display* display_ = nullptr;
    // Set by Xlib when the connection broke; no request may be made then.
    bool broken_ = false;
    bool watching_ = false;
    Window window_ = 0;
    int xfixes_event_base_ = 0;
    size_t max_chunk_ = 0;

    Atom clipboard_ = 0;
    Atom targets_ = 0;
    Atom timestamp_ = 0;
    Atom utf8_string_ = 0;
    Atom text_plain_utf8_ = 0;
    Atom text_ = 0;
    Atom compound_text_ = 0;
    Atom incr_ = 0;
    Atom transfer_property_ = 0;
    Atom timestamp_property_ = 0;

    std::function<void()> on_change_;
    bool change_pending_ = false;

    bool owner_ = false;
    std::string owned_text_;
    Time owned_time_ = CurrentTime;
    std::vector<OutgoingTransfer> transfers_;

    std::string error_;
};

X11Clipboard::Impl::~Impl()
{
    if (!display_)
        return;

    if (watching_)
        base::win::unwatchDescriptor(ConnectionNumber(display_));
    if (!broken_)
    {
        for (const OutgoingTransfer& transfer : transfers_)
            XSelectInput(display_, transfer.requestor, NoEventMask);
        XDestroyWindow(display_, window_);
    }
    XCloseDisplay(display_);
    unregisterDisplay(display_);
}

bool X11Clipboard::Impl::open(std::function<void()> on_change)
{
    static std::once_flag threads_once;
    std::call_once(threads_once, []() { XInitThreads(); });

    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        const char* name = getenv("DISPLAY");
        error_ = std::string("cannot open display \"") + (name ? name : "") + "\"";
        return false;
    }
    registerDisplay(display);
    XSetIOErrorExitHandler(display, &Impl::onConnectionLost, this);

    int error_base = 0;
    if (!XFixesQueryExtension(display, &xfixes_event_base_, &error_base) || broken_)
    {
        error_ = broken_ ? "lost the connection to the X server"
                         : "the X server has no XFIXES extension";
        XCloseDisplay(display);
        unregisterDisplay(display);
        broken_ = false;
        return false;
    }
    int major = 0, minor = 0;
    XFixesQueryVersion(display, &major, &minor);

    display_ = display;
    on_change_ = std::move(on_change);

    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0,
                            CopyFromParent, InputOnly, CopyFromParent, CWEventMask, &attributes);

    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    timestamp_ = XInternAtom(display_, "TIMESTAMP", False);
    utf8_string_ = XInternAtom(display_, "UTF8_STRING", False);
    text_plain_utf8_ = XInternAtom(display_, "text/plain;charset=utf-8", False);
    text_ = XInternAtom(display_, "TEXT", False);
    compound_text_ = XInternAtom(display_, "COMPOUND_TEXT", False);
    incr_ = XInternAtom(display_, "INCR", False);
    transfer_property_ = XInternAtom(display_, "ORVEL_CLIPBOARD_DATA", False);
    timestamp_property_ = XInternAtom(display_, "ORVEL_CLIPBOARD_TIME", False);

    // Leave room for the request header in every property change.
    max_chunk_ = static_cast<size_t>(XMaxRequestSize(display_)) * 4 - 256;

    XFixesSelectSelectionInput(display_, window_, clipboard_,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    // A round trip, not a flush: once open() returns, the server reports every later change of
    // owner to us, whichever client makes it.
    XSync(display_, False);

    watching_ = base::win::watchDescriptor(ConnectionNumber(display_),
                                           [this]() { processEvents(); });
    // The round trip may have queued events without leaving the descriptor readable.
    processEvents();
    return checkConnection();
}

// static
void X11Clipboard::Impl::onConnectionLost(Display* /* display */, void* impl)
{
    static_cast<Impl*>(impl)->broken_ = true;
}

bool X11Clipboard::Impl::checkConnection()
{
    if (!broken_)
        return true;

    error_ = "lost the connection to the X server";
    if (watching_)
    {
        // The dead descriptor stays readable; the loop must stop serving it.
        base::win::unwatchDescriptor(ConnectionNumber(display_));
        watching_ = false;
    }
    transfers_.clear();
    owner_ = false;
    return false;
}

void X11Clipboard::Impl::processEvents()
{
    while (!broken_ && XPending(display_))
    {
        XEvent event;
        XNextEvent(display_, &event);
        handleEvent(event);
    }
    if (checkConnection())
        expireTransfers();
}

void X11Clipboard::Impl::handleEvent(XEvent& event)
{
    if (event.type == xfixes_event_base_ + XFixesSelectionNotify)
    {
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.selection == clipboard_)
            notifyChange();
        return;
    }

    switch (event.type)
    {
        case SelectionRequest:
            onSelectionRequest(event.xselectionrequest);
            break;

        case SelectionClear:
            if (event.xselectionclear.selection == clipboard_ &&
                event.xselectionclear.window == window_)
            {
                owner_ = false;
                owned_text_.clear();
            }
            break;

        case PropertyNotify:
            if (event.xproperty.state == PropertyDelete && event.xproperty.window != window_)
                onPropertyDeleted(event.xproperty);
            break;

        default:
            break;
    }
}

void X11Clipboard::Impl::notifyChange()
{
    if (change_pending_ || !on_change_)
        return;
    change_pending_ = true;
    on_change_();
}

void X11Clipboard::Impl::onSelectionRequest(const XSelectionRequestEvent& request)
{
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;

    // Obsolete requestors leave the property out and mean the target's name.
    const Atom property = request.property != None ? request.property : request.target;

    const bool ours = owner_ && request.selection == clipboard_ && request.owner == window_ &&
        (request.time == CurrentTime || owned_time_ == CurrentTime ||
         request.time >= owned_time_);

    if (ours)
    {
        if (request.target == targets_)
        {
            const Atom targets[] = {targets_,      timestamp_,  utf8_string_,  text_plain_utf8_,
                                    compound_text_, text_,      XA_STRING};
            XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets),
                            static_cast<int>(std::size(targets)));
            reply.property = property;
        }
        else if (request.target == timestamp_)
        {
            const long time = static_cast<long>(owned_time_);
            XChangeProperty(display_, request.requestor, property, XA_INTEGER, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&time), 1);
            reply.property = property;
        }
        else
        {
            Atom type = None;
            std::string data;
            if (encodeText(request.target, &type, &data))
            {
                if (data.size() <= max_chunk_)
                {
                    XChangeProperty(display_, request.requestor, property, type, 8,
                                    PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(data.data()),
                                    static_cast<int>(data.size()));
                }
                else
                {
                    // The requestor deletes the INCR property to ask for each piece.
                    XSelectInput(display_, request.requestor, PropertyChangeMask);
                    const long size = static_cast<long>(data.size());
                    XChangeProperty(display_, request.requestor, property, incr_, 32,
                                    PropModeReplace, reinterpret_cast<const unsigned char*>(&size),
                                    1);
                    std::erase_if(transfers_, [&](const OutgoingTransfer& transfer) {
                        return transfer.requestor == request.requestor &&
                            transfer.property == property;
                    });
                    transfers_.push_back(OutgoingTransfer{request.requestor, property, type,
                                                          std::move(data), 0,
                                                          Clock::now() + kTransferTimeout});
                }
                reply.property = property;
            }
        }
    }

    XSendEvent(display_, request.requestor, False, NoEventMask,
               reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
}

bool X11Clipboard::Impl::encodeText(Atom target, Atom* type, std::string* data)
{
    if (target == utf8_string_ || target == text_plain_utf8_)
    {
        *type = target;
        *data = owned_text_;
        return true;
    }
    if (target == XA_STRING)
    {
        *type = XA_STRING;
        *data = utf8ToLatin1(owned_text_);
        return true;
    }
    if (target != compound_text_ && target != text_)
        return false;

    // TEXT is answered in STRING where Latin-1 holds the text, else in COMPOUND_TEXT.
    if (target == text_ && isLatin1(owned_text_))
    {
        *type = XA_STRING;
        *data = utf8ToLatin1(owned_text_);
        return true;
    }
    *type = compound_text_;
    *data = utf8ToCompoundText(owned_text_);
    return true;
}

bool X11Clipboard::Impl::decodeText(Atom type, std::string* data)
{
    if (type == utf8_string_ || type == text_plain_utf8_)
        return true;
    if (type == text_)
    {
        // Not a real encoding, though some owners answer so: the bytes are the owner's own,
        // which is UTF-8 where they read as such and Latin-1, as in STRING, otherwise.
        if (base::toValidUtf8(*data) == *data)
            return true;
        type = XA_STRING;
    }
    if (type == XA_STRING)
    {
        *data = latin1ToUtf8(reinterpret_cast<const unsigned char*>(data->data()), data->size());
        return true;
    }
    if (type != compound_text_)
        return false;

    XTextProperty property{};
    property.value = reinterpret_cast<unsigned char*>(data->data());
    property.encoding = compound_text_;
    property.format = 8;
    property.nitems = data->size();
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) < 0 || !list)
        return false;
    std::string text;
    for (int i = 0; i < count; ++i)
        text += list[i];
    XFreeStringList(list);
    *data = std::move(text);
    return true;
}

void X11Clipboard::Impl::onPropertyDeleted(const XPropertyEvent& event)
{
    auto it = std::find_if(transfers_.begin(), transfers_.end(),
                           [&](const OutgoingTransfer& transfer) {
                               return transfer.requestor == event.window &&
                                   transfer.property == event.atom;
                           });
    if (it == transfers_.end())
        return;

    const size_t size = std::min(max_chunk_, it->data.size() - it->offset);
    XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data.data() + it->offset),
                    static_cast<int>(size));
    it->offset += size;
    it->deadline = Clock::now() + kTransferTimeout;

    if (size == 0)
    {
        // The empty piece ends the transfer.
        XSelectInput(display_, it->requestor, NoEventMask);
        transfers_.erase(it);
    }
    XFlush(display_);
}

void X11Clipboard::Impl::expireTransfers()
{
    const Clock::time_point now = Clock::now();
    for (auto it = transfers_.begin(); it != transfers_.end();)
    {
        if (it->deadline <= now)
        {
            LOG(WARNING) << "Clipboard transfer to window " << it->requestor << " timed out";
            XSelectInput(display_, it->requestor, NoEventMask);
            it = transfers_.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

bool X11Clipboard::Impl::waitForEvent(const std::function<bool(const XEvent&)>& match,
                                      XEvent* out)
{
    Clock::time_point deadline = Clock::now() + kTransferTimeout;

    for (;;)
    {
        while (!broken_ && XPending(display_))
        {
            XNextEvent(display_, out);
            if (match(*out))
                return true;
            handleEvent(*out);
        }
        if (broken_)
            return false;

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - Clock::now()).count();
        if (left <= 0)
            return false;

        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    }
}

Time X11Clipboard::Impl::serverTime()
{
    // An empty append still makes the server report a PropertyNotify with its time.
    XChangeProperty(display_, window_, timestamp_property_, XA_INTEGER, 8, PropModeAppend,
                    nullptr, 0);
    XEvent event;
    const bool found = waitForEvent(
        [this](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window_ &&
                e.xproperty.atom == timestamp_property_;
        },
        &event);
    return found ? event.xproperty.time : CurrentTime;
}

bool X11Clipboard::Impl::readProperty(Atom* type, std::string* data)
{
    int format = 0;
    unsigned long items = 0;
    unsigned long bytes_after = 0;
    unsigned char* value = nullptr;

    if (XGetWindowProperty(display_, window_, transfer_property_, 0, LONG_MAX / 4, True,
                           AnyPropertyType, type, &format, &items, &bytes_after,
                           &value) != Success)
    {
        error_ = "XGetWindowProperty failed";
        return false;
    }

    data->clear();
    if (value)
    {
        if (format == 8)
            data->assign(reinterpret_cast<const char*>(value), items);
        else if (format == 32 && items > 0)
            data->assign(std::to_string(reinterpret_cast<const long*>(value)[0]));
        XFree(value);
    }
    return true;
}

X11Clipboard::ReadResult X11Clipboard::Impl::readText(std::string* text)
{
    change_pending_ = false;
    text->clear();
    if (!checkConnection())
        return ReadResult::FAILED;

    const Window owner = XGetSelectionOwner(display_, clipboard_);
    if (owner == None)
        return ReadResult::NO_TEXT;

    if (owner == window_ && owner_)
    {
        *text = owned_text_;
        return text->empty() ? ReadResult::NO_TEXT : ReadResult::TEXT;
    }

    // The best text form first; owners that predate UTF-8 offer the older ones. An answer in a
    // form that cannot be read leaves the next form to try.
    std::string data;
    bool decoded = false;
    for (Atom target : {utf8_string_, compound_text_, XA_STRING, text_})
    {
        Atom type = None;
        const ReadResult result = convertSelection(target, &type, &data);
        if (result == ReadResult::FAILED)
            return result;
        if (type != None && decodeText(type, &data))
        {
            decoded = true;
            break;
        }
        if (type != None)
            LOG(INFO) << "Clipboard answer of a type that is not text (atom " << type
                      << "); trying the next form";
    }
    if (!decoded)
        return ReadResult::NO_TEXT;

    if (data.size() > kMaxReadSize)
    {
        error_ = "the clipboard text is larger than " + std::to_string(kMaxReadSize) + " bytes";
        return ReadResult::FAILED;
    }

    // Local applications may offer broken UTF-8; the wire carries only valid text.
    *text = base::toValidUtf8(data);
    return text->empty() ? ReadResult::NO_TEXT : ReadResult::TEXT;
}

X11Clipboard::ReadResult X11Clipboard::Impl::convertSelection(Atom target, Atom* type,
                                                              std::string* data)
{
    *type = None;
    data->clear();
    XDeleteProperty(display_, window_, transfer_property_);
    XConvertSelection(display_, clipboard_, target, transfer_property_, window_, CurrentTime);

    XEvent event;
    if (!waitForEvent(
            [this](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                    e.xselection.selection == clipboard_;
            },
            &event))
    {
        if (checkConnection())
            error_ = "the clipboard owner did not answer in time";
        return ReadResult::FAILED;
    }

    if (event.xselection.property == None)
        return ReadResult::NO_TEXT;

    if (!readProperty(type, data))
        return ReadResult::FAILED;

    if (*type == incr_)
    {
        // Reading (and deleting) the INCR property asked for the first piece; the pieces carry
        // the data's own type.
        *type = None;
        std::string whole;
        for (;;)
        {
            if (!waitForEvent(
                    [this](const XEvent& e) {
                        return e.type == PropertyNotify && e.xproperty.window == window_ &&
                            e.xproperty.atom == transfer_property_ &&
                            e.xproperty.state == PropertyNewValue;
                    },
                    &event))
            {
                if (checkConnection())
                    error_ = "the clipboard transfer timed out";
                return ReadResult::FAILED;
            }

            Atom piece_type = None;
            if (!readProperty(&piece_type, data))
                return ReadResult::FAILED;
            if (data->empty())
                break;
            if (*type == None)
                *type = piece_type;

            if (whole.size() + data->size() > kMaxReadSize)
            {
                // Drain the rest so the owner is not left waiting, but keep nothing.
                error_ = "the clipboard text is larger than " + std::to_string(kMaxReadSize) +
                    " bytes";
                whole.clear();
                for (;;)
                {
                    if (!waitForEvent(
                            [this](const XEvent& e) {
                                return e.type == PropertyNotify &&
                                    e.xproperty.window == window_ &&
                                    e.xproperty.atom == transfer_property_ &&
                                    e.xproperty.state == PropertyNewValue;
                            },
                            &event) ||
                        !readProperty(&piece_type, data) || data->empty())
                    {
                        break;
                    }
                }
                return ReadResult::FAILED;
            }
            whole += *data;
        }
        *data = std::move(whole);
        // An empty transfer is text all the same.
        if (*type == None)
            *type = target == text_ ? XA_STRING : target;
    }
    return ReadResult::TEXT;
}

bool X11Clipboard::Impl::writeText(const std::string& text)
{
    if (!checkConnection())
        return false;

    const Time time = serverTime();

    if (text.empty())
    {
        // Like emptying the clipboard: whoever owned it, nobody does now.
        XSetSelectionOwner(display_, clipboard_, None, time);
        owner_ = false;
        owned_text_.clear();
        XFlush(display_);
        return true;
    }

    // Taking the selection again would tell every other client of a change; two ends of a session
    // on one display would then send the same text back and forth forever.
    if (owner_ && owned_text_ == text && XGetSelectionOwner(display_, clipboard_) == window_)
        return true;

    owned_text_ = text;
    owned_time_ = time;
    XSetSelectionOwner(display_, clipboard_, window_, time);
    owner_ = XGetSelectionOwner(display_, clipboard_) == window_;
    if (!checkConnection())
        return false;
    if (!owner_)
    {
        owned_text_.clear();
        error_ = "XSetSelectionOwner failed";
        return false;
    }
    return true;
}

X11Clipboard::X11Clipboard()
    : impl_(std::make_unique<Impl>())
{
}

X11Clipboard::~X11Clipboard() = default;

bool X11Clipboard::open(std::function<void()> on_change)
{
    if (impl_->isOpen())
        return true;
    return impl_->open(std::move(on_change));
}

bool X11Clipboard::isOpen() const
{
    return impl_->isOpen();
}

X11Clipboard::ReadResult X11Clipboard::readText(std::string* text)
{
    if (!impl_->isOpen())
        return ReadResult::FAILED;
    ReadResult result = impl_->readText(text);
    // Round trips may have queued events without leaving the descriptor readable.
    impl_->processEvents();
    return result;
}

bool X11Clipboard::writeText(const std::string& text)
{
    if (!impl_->isOpen())
        return false;
    bool result = impl_->writeText(text);
    impl_->processEvents();
    return result;
}

std::string X11Clipboard::errorText() const
{
    return impl_->errorText();
}

} // namespace common
