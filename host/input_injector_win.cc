#include "host/input_injector_win.h"

#include "base/desktop/usb_keycode_map.h"
#include "base/files/scoped_fd.h"
#include "base/logging.h"
#include "base/threading/scoped_alternate_signal_stack.h"
#include "host/win/sas_injector.h"
#include "proto/desktop_session.pb.h"
// After the protocol headers: Xlib defines macros (Status, None) that those use as names.
#include "base/desktop/x11/x_error_trap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace host {

namespace {

constexpr uint32_t kUsbDelete = 0x07004C;
constexpr uint32_t kUsbLeftControl = 0x0700E0;
constexpr uint32_t kUsbRightControl = 0x0700E4;
constexpr uint32_t kUsbLeftAlt = 0x0700E2;
constexpr uint32_t kUsbRightAlt = 0x0700E6;

constexpr unsigned int kEvdevOffset = 8;
constexpr unsigned int kReturnKeycode = 28 + kEvdevOffset;

unsigned int keycodeOf(uint32_t usb_keycode)
{
    return static_cast<unsigned int>(base::usbKeycodeToEvdev(usb_keycode)) + kEvdevOffset;
}

// UTF-8 to code points; an invalid sequence becomes U+FFFD.
std::u32string codePoints(const std::string& text)
{
    std::u32string result;
    size_t i = 0;
    while (i < text.size())
    {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        int length = 0;
        char32_t code = 0;

        if (lead < 0x80) { length = 1; code = lead; }
        else if ((lead & 0xE0) == 0xC0) { length = 2; code = lead & 0x1F; }
        else if ((lead & 0xF0) == 0xE0) { length = 3; code = lead & 0x0F; }
        else if ((lead & 0xF8) == 0xF0) { length = 4; code = lead & 0x07; }

        bool valid = length > 0 && i + static_cast<size_t>(length) <= text.size();
        for (int j = 1; valid && j < length; ++j)
        {
            const uint8_t next = static_cast<uint8_t>(text[i + static_cast<size_t>(j)]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (next & 0x3F);
        }

        if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        {
            result.push_back(0xFFFD);
            ++i;
            continue;
        }

        result.push_back(code);
        i += static_cast<size_t>(length);
    }
    return result;
}

// The keysym of a character: Latin-1 has its own numbers, everything else the Unicode range.
unsigned long keysymOf(char32_t code)
{
    if ((code >= 0x20 && code <= 0x7E) || (code >= 0xA0 && code <= 0xFF))
        return code;
    return 0x01000000 | code;
}

} // namespace

// Holds the grabs of the local keyboards and mice on an X connection of its own, on a thread that
// follows the device hierarchy while the block lasts: a device plugged in (or switched on) then is
// grabbed as it appears. Each grabbed device delivers to nobody; a grabbed slave is detached from
// its master, so the XTest devices that carry our own events keep working. Closing the connection
// ends every grab, however the agent ends, and never touches a device's own "Device Enabled"
// state.
class InputInjectorWin::Blocker
{
public:
    // Null when the X server or its input extension cannot be reached.
    static std::unique_ptr<Blocker> start();
    ~Blocker();

private:
    Blocker(Display* display, int xi_opcode, base::ScopedFd wake_read, base::ScopedFd wake_write);

    void run();
    void onHierarchyChanged(const XIHierarchyEvent& event);
    // Grabs each enabled local keyboard and mouse not held yet.
    void grabDevices();

    Display* const display_;
    const int xi_opcode_;
    base::ScopedFd wake_read_;
    base::ScopedFd wake_write_;
    std::set<int> grabbed_;
    std::thread thread_;
};

// static
std::unique_ptr<InputInjectorWin::Blocker> InputInjectorWin::Blocker::start()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        LOG(WARNING) << "XOpenDisplay failed: local input cannot be blocked";
        return nullptr;
    }

    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success)
    {
        LOG(WARNING) << "XInput 2 is not available: local input cannot be blocked";
        XCloseDisplay(display);
        return nullptr;
    }

    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        PLOG(WARNING) << "pipe2 failed";
        XCloseDisplay(display);
        return nullptr;
    }

    // Changes are asked for before the devices are read, so that none made in between is missed.
    unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchy, XI_HierarchyChanged);
    XIEventMask mask = { XIAllDevices, sizeof(hierarchy), hierarchy };
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);

    std::unique_ptr<Blocker> blocker(new Blocker(
        display, opcode, base::ScopedFd(pipe_ends[0]), base::ScopedFd(pipe_ends[1])));
    // The devices present are held before the block is reported in place.
    blocker->grabDevices();
    blocker->thread_ = std::thread(&Blocker::run, blocker.get());
    return blocker;
}

InputInjectorWin::Blocker::Blocker(Display* display, int xi_opcode, base::ScopedFd wake_read,
                                   base::ScopedFd wake_write)
    : display_(display),
      xi_opcode_(xi_opcode),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write))
{
    // Nothing.
}

InputInjectorWin::Blocker::~Blocker()
{
    if (thread_.joinable())
    {
        const char byte = 0;
        if (write(wake_write_.get(), &byte, 1) != 1)
            PLOG(WARNING) << "write failed";
        thread_.join();
    }
    XCloseDisplay(display_);
}

void InputInjectorWin::Blocker::run()
{
    base::ScopedAlternateSignalStack signal_stack;

    for (;;)
    {
        while (XPending(display_))
        {
            XEvent event;
            XNextEvent(display_, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != xi_opcode_ ||
                !XGetEventData(display_, cookie))
            {
                continue;
            }
            if (cookie->evtype == XI_HierarchyChanged)
                onHierarchyChanged(*static_cast<const XIHierarchyEvent*>(cookie->data));
            XFreeEventData(display_, cookie);
        }

        pollfd fds[2] = { { ConnectionNumber(display_), POLLIN, 0 },
                          { wake_read_.get(), POLLIN, 0 } };
        if (poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            PLOG(WARNING) << "poll failed";
            return;
        }
        if (fds[1].revents)
            return;
        // A connection the server closed stays readable with nothing to read.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
        {
            LOG(WARNING) << "Lost the X connection of the input block";
            return;
        }
    }
}

void InputInjectorWin::Blocker::onHierarchyChanged(const XIHierarchyEvent& event)
{
    bool added = false;
    for (int i = 0; i < event.num_info; ++i)
    {
        const XIHierarchyInfo& info = event.info[i];
        // The server lets a grab go with its device.
        if (info.flags & (XIDeviceDisabled | XISlaveRemoved))
            grabbed_.erase(info.deviceid);
        if (info.flags & (XISlaveAdded | XIDeviceEnabled | XISlaveAttached | XIMasterAdded))
            added = true;
    }
    if (added)
        grabDevices();
}

void InputInjectorWin::Blocker::grabDevices()
{
    base::x11::XErrorTrap error_trap(display_);

    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);

    unsigned char no_events[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask = { XIAllDevices, sizeof(no_events), no_events };
    for (int i = 0; i < count; ++i)
    {
        const XIDeviceInfo& device = devices[i];
        if (device.use != XISlaveKeyboard && device.use != XISlavePointer)
            continue;
        // A switched-off device sends nothing and keeps its state.
        if (!device.enabled)
            continue;
        if (device.name && strstr(device.name, "XTEST"))
            continue;
        if (grabbed_.count(device.deviceid))
            continue;

        if (XIGrabDevice(display_, device.deviceid, DefaultRootWindow(display_), CurrentTime,
                         None, XIGrabModeAsync, XIGrabModeAsync, False, &mask) == GrabSuccess)
        {
            grabbed_.insert(device.deviceid);
        }
        else
        {
            LOG(WARNING) << "Input device " << device.deviceid << " cannot be blocked";
        }
    }
    if (devices)
        XIFreeDeviceInfo(devices);

    if (error_trap.lastErrorAndDisable() != 0)
        LOG(WARNING) << "An input device went while it was being blocked";
}

InputInjectorWin::InputInjectorWin()
{
    LOG(INFO) << "Ctor";

    display_ = XOpenDisplay(nullptr);
    if (!display_)
    {
        LOG(ERROR) << "XOpenDisplay failed";
        return;
    }

    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor))
        LOG(ERROR) << "XTest extension is not available";

    // Our own injected events must not be held up by another client's grab of the server.
    XTestGrabControl(display_, True);
}

InputInjectorWin::~InputInjectorWin()
{
    LOG(INFO) << "Dtor";

    if (!display_)
        return;

    beforeInput();
    block_input_ = false;
    applyBlockInput(false);

    // Ascending usage order, as the set keeps them.
    for (uint32_t usb_keycode : pressed_keys_)
    {
        if (!base::usbKeycodeToScancode(usb_keycode) || !base::usbKeycodeToEvdev(usb_keycode))
        {
            LOG(WARNING) << "Invalid key code: " << usb_keycode;
            continue;
        }
        sendKey(keycodeOf(usb_keycode), false);
    }

    for (const SpareKey& key : spare_keys_)
    {
        if (!key.keysym)
            continue;
        KeySym no_symbols[2] = { NoSymbol, NoSymbol };
        XChangeKeyboardMapping(display_, key.keycode, 2, no_symbols, 1);
    }

    XSync(display_, False);
    XCloseDisplay(display_);
}

void InputInjectorWin::setScreenOffset(const base::Point& offset)
{
    screen_offset_ = offset;
}

void InputInjectorWin::setScreenSize(const base::Size& size)
{
    screen_size_ = size;
}

void InputInjectorWin::setBlockInput(bool enable)
{
    if (!display_)
        return;

    beforeInput();
    block_input_ = enable;
    applyBlockInput(enable);
    XFlush(display_);
}

void InputInjectorWin::injectKeyEvent(const proto::KeyEvent& event)
{
    const uint32_t usb_keycode = event.keycode();

    if (event.flags() & proto::KeyEvent::PRESSED)
    {
        pressed_keys_.insert(usb_keycode);

        if (usb_keycode == kUsbDelete &&
            (pressed_keys_.contains(kUsbLeftControl) || pressed_keys_.contains(kUsbRightControl)) &&
            (pressed_keys_.contains(kUsbLeftAlt) || pressed_keys_.contains(kUsbRightAlt)))
        {
            LOG(INFO) << "CTRL+ALT+DEL detected";
            SasInjector::injectSas();
            return;
        }
    }
    else
    {
        auto it = pressed_keys_.find(usb_keycode);
        if (it == pressed_keys_.end())
        {
            LOG(INFO) << "No pressed key in the list";
            return;
        }
        pressed_keys_.erase(it);
    }

    if (!base::usbKeycodeToScancode(usb_keycode) || !base::usbKeycodeToEvdev(usb_keycode))
    {
        LOG(WARNING) << "Invalid key code: " << usb_keycode;
        return;
    }

    if (!display_)
        return;

    beforeInput();

    syncLockKey(event.flags() & proto::KeyEvent::CAPSLOCK, LockMask);
    syncLockKey(event.flags() & proto::KeyEvent::NUMLOCK, XkbKeysymToModifiers(display_, XK_Num_Lock));

    sendKey(keycodeOf(usb_keycode), event.flags() & proto::KeyEvent::PRESSED);
    // One round trip, so the locks and the key are in force when the next event is decided on.
    XSync(display_, False);
}

void InputInjectorWin::injectTextEvent(const proto::TextEvent& event)
{
    const std::u32string text = codePoints(event.text());
    if (text.empty() || !display_)
        return;

    beforeInput();

    for (char32_t code : text)
    {
        // A line feed types Return; the character itself has no key on this system.
        if (code == U'\n')
        {
            sendKey(kReturnKeycode, true);
            sendKey(kReturnKeycode, false);
            continue;
        }

        typeKeysym(keysymOf(code));
    }

    XFlush(display_);
}

void InputInjectorWin::injectMouseEvent(const proto::MouseEvent& event)
{
    if (!display_)
        return;

    beforeInput();

    Window root = DefaultRootWindow(display_);
    Window unused_root;
    int unused_x, unused_y;
    unsigned int width = 0, height = 0, unused_border, unused_depth;
    XGetGeometry(display_, root, &unused_root, &unused_x, &unused_y, &width, &height,
                 &unused_border, &unused_depth);

    if (width < 2 || height < 2)
    {
        LOG(WARNING) << "Invalid screen size: " << base::Size(static_cast<int32_t>(width),
                                                               static_cast<int32_t>(height));
        return;
    }

    // In 64 bits: first inside the captured screen, then inside the root window.
    int64_t x = event.x();
    int64_t y = event.y();
    if (!screen_size_.isEmpty())
    {
        x = std::clamp<int64_t>(x, 0, screen_size_.width() - 1);
        y = std::clamp<int64_t>(y, 0, screen_size_.height() - 1);
    }
    x = std::clamp<int64_t>(x + screen_offset_.x(), 0, static_cast<int64_t>(width) - 1);
    y = std::clamp<int64_t>(y + screen_offset_.y(), 0, static_cast<int64_t>(height) - 1);

    if (x != last_x_ || y != last_y_)
    {
        last_x_ = x;
        last_y_ = y;
        XTestFakeMotionEvent(display_, DefaultScreen(display_), static_cast<int>(x),
                             static_cast<int>(y), CurrentTime);
    }

    // With a left-handed pointer map the physical buttons are swapped; the remote user means the
    // logical ones.
    unsigned char map[8] = { 0 };
    const int map_size = XGetPointerMapping(display_, map, sizeof(map));
    const bool swapped = map_size >= 3 && map[0] == 3 && map[2] == 1;

    struct ButtonBit { uint32_t bit; unsigned int button; unsigned int swapped_button; };
    constexpr ButtonBit kButtons[] = {
        { proto::MouseEvent::LEFT_BUTTON, 1, 3 },
        { proto::MouseEvent::MIDDLE_BUTTON, 2, 2 },
        { proto::MouseEvent::RIGHT_BUTTON, 3, 1 },
    };

    const uint32_t mask = event.mask();
    for (const ButtonBit& button : kButtons)
    {
        if ((mask & button.bit) == (last_mouse_mask_ & button.bit))
            continue;
        XTestFakeButtonEvent(display_, swapped ? button.swapped_button : button.button,
                             (mask & button.bit) ? True : False, CurrentTime);
    }

    // Every event carrying a wheel bit turns the wheel one notch; up wins over down.
    unsigned int wheel_button = 0;
    if (mask & proto::MouseEvent::WHEEL_UP)
        wheel_button = 4;
    else if (mask & proto::MouseEvent::WHEEL_DOWN)
        wheel_button = 5;

    if (wheel_button)
    {
        XTestFakeButtonEvent(display_, wheel_button, True, CurrentTime);
        XTestFakeButtonEvent(display_, wheel_button, False, CurrentTime);
    }

    XFlush(display_);
    last_mouse_mask_ = mask;
}

void InputInjectorWin::beforeInput()
{
    applyBlockInput(block_input_);
    // Input from a remote user counts as activity: the screen saver stays away.
    XResetScreenSaver(display_);
}

void InputInjectorWin::applyBlockInput(bool enable)
{
    if (!display_ || enable == input_blocked_)
        return;

    input_blocked_ = enable;
    if (enable)
        blocker_ = Blocker::start();
    else
        blocker_.reset();
}

void InputInjectorWin::syncLockKey(bool remote_state, unsigned int modifier_mask)
{
    if (!modifier_mask)
        return;

    // Set, not toggled: a toggle decided on a state read before earlier fake key events were
    // processed would undo the lock instead of setting it.
    XkbLockModifiers(display_, XkbUseCoreKbd, modifier_mask, remote_state ? modifier_mask : 0);
}

void InputInjectorWin::sendKey(unsigned int keycode, bool pressed)
{
    if (!XTestFakeKeyEvent(display_, keycode, pressed ? True : False, CurrentTime))
        LOG(WARNING) << "XTestFakeKeyEvent failed";
}

void InputInjectorWin::typeKeysym(unsigned long keysym)
{
    // A key that gives the symbol without modifiers is used directly.
    KeyCode keycode = XKeysymToKeycode(display_, keysym);
    if (keycode && XkbKeycodeToKeysym(display_, keycode, 0, 0) == keysym)
    {
        sendKey(keycode, true);
        sendKey(keycode, false);
        return;
    }

    const int spare = spareKeycodeFor(keysym);
    if (!spare)
    {
        LOG(WARNING) << "No free keycode for keysym " << keysym;
        return;
    }

    sendKey(static_cast<unsigned int>(spare), true);
    sendKey(static_cast<unsigned int>(spare), false);
}

int InputInjectorWin::spareKeycodeFor(unsigned long keysym)
{
    if (!spare_keys_found_)
    {
        spare_keys_found_ = true;

        int min_keycode = 0, max_keycode = 0;
        XDisplayKeycodes(display_, &min_keycode, &max_keycode);

        int per_keycode = 0;
        KeySym* symbols = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_keycode),
                                              max_keycode - min_keycode + 1, &per_keycode);
        if (!symbols)
            return 0;

        // From the top down: the high keycodes are the ones no real keyboard sends.
        for (int keycode = max_keycode; keycode >= min_keycode; --keycode)
        {
            bool empty = true;
            for (int i = 0; i < per_keycode && empty; ++i)
            {
                if (symbols[(keycode - min_keycode) * per_keycode + i] != NoSymbol)
                    empty = false;
            }
            if (empty)
                spare_keys_.push_back(SpareKey{ keycode, 0, 0 });
        }
        XFree(symbols);
    }

    if (spare_keys_.empty())
        return 0;

    SpareKey* target = &spare_keys_.front();
    for (SpareKey& key : spare_keys_)
    {
        if (key.keysym == keysym)
        {
            key.last_use = ++use_counter_;
            return key.keycode;
        }
        if (key.last_use < target->last_use)
            target = &key;
    }

    // Lower and upper case on the two levels, so a held Shift acts as on a real key.
    KeySym lower = NoSymbol, upper = NoSymbol;
    XConvertCase(keysym, &lower, &upper);
    KeySym symbols[2] = { static_cast<KeySym>(keysym),
                          lower == keysym ? upper : static_cast<KeySym>(keysym) };
    XChangeKeyboardMapping(display_, target->keycode, 2, symbols, 1);
    XSync(display_, False);

    target->keysym = keysym;
    target->last_use = ++use_counter_;
    return target->keycode;
}

} // namespace host
