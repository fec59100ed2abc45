/*
 * Stores a cursor image, taking over the caller's pixel buffer, and compares cursors.
 */
#include "base/desktop/mouse_cursor.h"

#include <utility>

namespace base {

MouseCursor::MouseCursor(ByteArray&& image, const Size& size, const Point& hotspot,
                         const Point& dpi)
    : image_(std::move(image)),
      size_(size),
      hotspot_(hotspot),
      dpi_(dpi)
{
    // Nothing.
}

// The small fields come first, so pixels are compared only when all else matches.
bool MouseCursor::equals(const MouseCursor& other) const
{
    return size_ == other.size_ && hotspot_ == other.hotspot_ && dpi_ == other.dpi_ &&
           image_ == other.image_;
}

} // namespace base
