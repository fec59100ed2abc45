#ifndef BASE_DESKTOP_DXGI_OUTPUT_DUPLICATOR_H
#define BASE_DESKTOP_DXGI_OUTPUT_DUPLICATOR_H

#include "base/desktop/d3d_device.h"
#include "base/desktop/geometry.h"
#include "base/desktop/region.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace base {

class DxgiCursor;
class SharedFrame;

namespace x11 {
class XServerPixelBuffer;
} // namespace x11

// Duplicates one output (one monitor of the X screen). Its changes come from a damage object on
// the root window that reports each new damaged rectangle as a notice; only changed pixels are
// read, once, by the server straight into the frame. Where the server writes the frame itself,
// a capture reads nothing from the connection before its one round trip (the pointer query): it
// clears the damage into a server region and copies the output clipped to that region, all
// without waiting, and learns which rectangles those were from the notices that the round trip
// brings, each stamped with the request the server had handled last. Otherwise the notices are
// read first and each rectangle is fetched. Every frame that is captured into registers a context
// here holding what that frame still lacks; what it lacks from earlier captures comes from the
// last frame.
class DxgiOutputDuplicator
{
public:
    struct Context
    {
        Region updated_region;
    };

    // What the server reported since the last acquisition.
    struct FrameInfo
    {
        int accumulated_frames = 0;
        std::vector<Rect> dirty_rects; // Output coordinates, clipped to it.
    };

    // Shared by the outputs of one adapter: the pointer is one for the whole screen, asked once
    // per capture.
    struct PointerState
    {
        bool shape_dirty = true;
        std::optional<Point> position; // Root coordinates; nothing when it is not on the screen.
    };

    DxgiOutputDuplicator(const D3dDevice& device, PointerState* pointer_state,
                         const std::string& device_name, const Rect& system_rect);
    ~DxgiOutputDuplicator();

    DxgiOutputDuplicator(const DxgiOutputDuplicator&) = delete;
    DxgiOutputDuplicator& operator=(const DxgiOutputDuplicator&) = delete;

    bool initialize();
    // Sends the reads of what changed into |target| at |offset|; the pixels are there after the
    // caller's next round trip, and the capture is complete once finishCapture() has run then.
    bool duplicate(Context* context, const Point& offset, SharedFrame* target);
    // Takes the notices of the damage cleared by duplicate() and completes the frame: its
    // updated region, and what it lacks from other frames' captures. Only after a round trip.
    void finishCapture();
    // Gives |cursor| the pointer's place (PointerState::position, asked after duplicate()) and
    // its shape when it changed, for this output captured at |offset|.
    void updateCursor(const Point& offset, DxgiCursor* cursor);

    void setup(Context* context);
    void unregister(const Context* context);

    const std::string& deviceName() const { return device_name_; }
    const Rect& systemRect() const { return system_rect_; }
    const Rect& desktopRect() const { return desktop_rect_; }
    void translateRect(const Point& position);
    int64_t numFramesCaptured() const { return num_frames_captured_; }

    // Test seam: whether the server writes the frames' memory itself.
    bool isImageShared() const { return image_shared_; }
    // Pixels asked from the server so far (an unchanged screen reads none).
    int64_t pixelsRead() const { return pixels_read_; }
    // Test seam: the damage object of the output.
    unsigned long damageForTesting() const { return damage_; }

private:
    enum class AcquireResult
    {
        OK,
        WAIT_TIMEOUT
    };

    bool duplicateOutput();
    AcquireResult acquireNextFrame(FrameInfo* frame_info);
    bool doDetectUpdatedRegion(const FrameInfo& frame_info, Region* updated_region);
    // Reads |region| (output coordinates) of the output into |target| at |offset|.
    bool readRegion(const Region& region, const Point& offset, SharedFrame* target);
    bool releaseFrame();
    void spreadContextChange(const Context* context);
    // Whether the server can copy this output into |target| clipped to a region of its own.
    bool canCopyClipped(SharedFrame* target);
    // The target gets what it lacks from the last frame, and |pending| as updated region.
    void catchUp(Region* pending, const Point& offset, SharedFrame* target);
    // A damaged rectangle of the root in output coordinates; empty when it is off this output.
    Rect outputRect(const Rect& root_rect) const;

    D3dDevice device_;
    PointerState* const pointer_state_;
    const std::string device_name_;
    const Rect system_rect_;
    Rect desktop_rect_;

    // The duplication: a damage object on the root, and the server region its subtraction fills.
    unsigned long damage_ = 0;
    unsigned long cleared_region_ = 0;
    // Notices stamped before this request were covered by the whole first read.
    unsigned long first_notice_ = 0;
    bool first_frame_pending_ = false;
    bool image_shared_ = false;

    std::unique_ptr<x11::XServerPixelBuffer> reader_;
    int64_t pixels_read_ = 0;
    int rotation_ = 0;
    Size unrotated_size_;

    // A capture whose copies are sent: the notices stamped before |cleared_at| name them.
    struct SentCapture
    {
        Context* context = nullptr;
        Point offset;
        SharedFrame* target = nullptr;
        unsigned long cleared_at = 0;
        Region pending;
    };
    std::optional<SentCapture> sent_;
    bool changed_last_ = false;

    std::vector<Context*> contexts_;
    std::unique_ptr<SharedFrame> last_frame_;
    Point last_frame_offset_;
    int64_t num_frames_captured_ = 0;
};

// |rect| of a |size| space turned by |rotation| degrees (0, 90, 180, 270); empty for others.
Rect rotateRect(const Rect& rect, const Size& size, int rotation);

} // namespace base

#endif // BASE_DESKTOP_DXGI_OUTPUT_DUPLICATOR_H
