#ifndef BASE_DESKTOP_SCREEN_CAPTURER_H
#define BASE_DESKTOP_SCREEN_CAPTURER_H

#include "base/desktop/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace base {

class Frame;
class MouseCursor;
class SharedMemoryFactory;

// Interface of every screen capturer. A capturer is created, used and destroyed on one thread and
// owns the frames and cursors it returns until its next capture or reset.
class ScreenCapturer
{
public:
    using ScreenId = int32_t;

    static constexpr ScreenId kFullDesktopScreenId = -1;
    static constexpr ScreenId kInvalidScreenId = -2;

    // The numbers travel to clients (VideoPacketFormat.capturer_type), which only log them.
    enum class Type : int32_t
    {
        DEFAULT = 0,
        FAKE = 1,
        WIN_GDI = 2,
        WIN_DXGI = 3,
        LINUX_X11 = 4,
        MACOSX = 5,
        WIN_MIRROR = 6
    };

    enum class Error
    {
        SUCCEEDED = 0,
        PERMANENT = 1, // This capturer cannot serve the current session or selection.
        TEMPORARY = 2  // Try again at the next capture.
    };

    struct Screen
    {
        ScreenId id = kInvalidScreenId;
        std::string title;
        Point position;
        Size resolution;
        Point dpi;
        bool is_primary = false;
    };

    struct ScreenList
    {
        std::vector<Screen> screens;
        std::vector<Size> resolutions;
    };

    virtual ~ScreenCapturer() = default;

    virtual int screenCount() = 0;
    virtual bool screenList(ScreenList* screens) = 0;
    virtual bool selectScreen(ScreenId screen_id) = 0;
    virtual ScreenId currentScreen() const = 0;
    // |error| is always set, also when a frame is returned.
    virtual const Frame* captureFrame(Error* error) = 0;
    // Null when the shape did not change.
    virtual const MouseCursor* captureCursor() = 0;
    virtual Point cursorPosition() = 0;
    virtual void reset() = 0;

    // Null means frames in process memory.
    void setSharedMemoryFactory(SharedMemoryFactory* shared_memory_factory);
    SharedMemoryFactory* sharedMemoryFactory() const { return shared_memory_factory_; }

    Type type() const { return type_; }

    static const char* typeToString(Type type);
    static const char* typeToString(int32_t type);

protected:
    explicit ScreenCapturer(Type type);

private:
    SharedMemoryFactory* shared_memory_factory_ = nullptr;
    const Type type_;
};

} // namespace base

#endif // BASE_DESKTOP_SCREEN_CAPTURER_H
