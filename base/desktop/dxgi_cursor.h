#ifndef BASE_DESKTOP_DXGI_CURSOR_H
#define BASE_DESKTOP_DXGI_CURSOR_H

#include "base/desktop/geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace base {

class MouseCursor;

// The pointer record the output duplicators fill during a capture: the latest new shape and the
// position. Owned by the capturer.
class DxgiCursor
{
public:
    enum ShapeType : uint32_t
    {
        MONOCHROME = 1,
        COLOR = 2,
        MASKED_COLOR = 4
    };

    struct ShapeInfo
    {
        uint32_t type = 0;
        uint32_t width = 0;
        uint32_t height = 0; // For a monochrome shape both masks together.
        uint32_t pitch = 0;
        Point hotspot;
    };

    DxgiCursor();
    ~DxgiCursor();

    // The newly converted shape, owned by the record; null when no new shape is pending.
    MouseCursor* mouseCursor();

    ShapeInfo* pointerShapeInfo() { return &pointer_shape_info_; }
    std::vector<uint8_t>* pointerShape() { return &pointer_shape_; }

    const Point& position() const { return position_; }
    void setPosition(const Point& position) { position_ = position; }
    const Point& nativePosition() const { return native_position_; }
    void setNativePosition(const Point& position) { native_position_ = position; }
    bool isVisible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }

private:
    ShapeInfo pointer_shape_info_;
    std::vector<uint8_t> pointer_shape_;
    Point position_;
    Point native_position_;
    bool visible_ = false;
    std::unique_ptr<MouseCursor> mouse_cursor_;
};

} // namespace base

#endif // BASE_DESKTOP_DXGI_CURSOR_H
