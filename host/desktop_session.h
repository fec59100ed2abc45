#ifndef HOST_DESKTOP_SESSION_H
#define HOST_DESKTOP_SESSION_H

#include "base/memory/byte_array.h"

#include <cstdint>
#include <memory>

namespace base {
class Frame;
class MouseCursor;
} // namespace base

namespace proto {
class AudioPacket;
class ClipboardEvent;
class CursorPosition;
class KeyEvent;
class MouseEvent;
class Screen;
class ScreenList;
class TextEvent;
} // namespace proto

namespace host {

// The service's view of one session's desktop: the link to its agent or the test picture that
// stands in while an agent is awaited. Lives on the service thread.
class DesktopSession
{
public:
    // Sent to the agent unchanged.
    enum class Control : int32_t
    {
        DISABLE = 1,
        ENABLE = 2,
        LOGOFF = 3,
        LOCK = 4
    };

    struct Config
    {
        bool disable_font_smoothing = false;
        bool disable_wallpaper = false;
        bool disable_effects = false;
        bool block_input = false;
        bool lock_at_disconnect = false;
        bool clear_clipboard = false;
        bool cursor_position = false;
        // A client wants sound; without one the agent captures none.
        bool audio = false;

        bool operator==(const Config& other) const = default;
    };

    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        virtual void onDesktopSessionStarted() = 0;
        virtual void onDesktopSessionStopped() = 0;
        // Both pointers may be null; they are valid for the call only.
        virtual void onScreenCaptured(const base::Frame* frame,
                                      const base::MouseCursor* mouse_cursor) = 0;
        virtual void onAudioCaptured(const proto::AudioPacket& audio_packet) = 0;
        virtual void onCursorPositionChanged(const proto::CursorPosition& cursor_position) = 0;
        virtual void onScreenListChanged(const proto::ScreenList& list) = 0;
        // |message| is the proto::HostToClient that carries the desktop's clipboard event to the
        // desktop clients (see ClientSessionDesktop::serializeClipboardEvent), shared by all of
        // them: a large clipboard arrives in the very buffer it was read into.
        virtual void onClipboardEvent(std::shared_ptr<const base::ByteArray> message) = 0;
    };

    virtual ~DesktopSession() = default;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void control(Control action) = 0;
    virtual void configure(const Config& config) = 0;
    virtual void selectScreen(const proto::Screen& screen) = 0;
    virtual void captureScreen() = 0;
    // The last capture again as it came, without asking for a new one (nothing before the first):
    // the picture a client that let captures go while it was behind takes when it catches up.
    virtual void repeatCapture() = 0;
    virtual void injectKeyEvent(const proto::KeyEvent& event) = 0;
    virtual void injectTextEvent(const proto::TextEvent& event) = 0;
    virtual void injectMouseEvent(const proto::MouseEvent& event) = 0;
    virtual void injectClipboardEvent(const proto::ClipboardEvent& event) = 0;

    static const char* controlToString(Control action);
};

} // namespace host

#endif // HOST_DESKTOP_SESSION_H
