#ifndef BASE_DESKTOP_MOUSE_CURSOR_H
#define BASE_DESKTOP_MOUSE_CURSOR_H

#include "base/desktop/geometry.h"
#include "base/memory/byte_array.h"

namespace base {

// A cursor image: width x height pixels of 4 bytes (blue, green, red, alpha), rows top-down without
// padding, colour premultiplied by alpha.
class MouseCursor
{
public:
    static constexpr int kDefaultDpi = 96;
    // The largest side a cursor source hands on, a host sends and a client builds: one limit,
    // so that a shape the host caches is never one the client refused.
    static constexpr int kMaxSide = 512;

    MouseCursor(ByteArray&& image, const Size& size, const Point& hotspot,
                const Point& dpi = Point(kDefaultDpi, kDefaultDpi));

    const ByteArray& constImage() const { return image_; }
    ByteArray& image() { return image_; }
    const Size& size() const { return size_; }
    int width() const { return size_.width(); }
    int height() const { return size_.height(); }
    const Point& hotSpot() const { return hotspot_; }
    const Point& constDpi() const { return dpi_; }
    void setDpi(const Point& dpi) { dpi_ = dpi; }

    bool equals(const MouseCursor& other) const;

private:
    ByteArray image_;
    Size size_;
    Point hotspot_;
    Point dpi_;
};

} // namespace base

#endif // BASE_DESKTOP_MOUSE_CURSOR_H
