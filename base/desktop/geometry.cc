/*
 * Implements the rectangle arithmetic, which changes the object in place, and the text output used
 * in logs and test messages.
 */
#include "base/desktop/geometry.h"

#include <algorithm>
#include <ostream>

namespace base {

void Rect::translate(int32_t dx, int32_t dy)
{
    left_ += dx;
    top_ += dy;
    right_ += dx;
    bottom_ += dy;
}

// Disjoint inputs cross their edges: (0 0 10 10) with (20 0 30 10) gives left 20 and right 10.
// Resetting makes every empty result equal to Rect().
void Rect::intersectWith(const Rect& other)
{
    left_ = std::max(left_, other.left_);
    top_ = std::max(top_, other.top_);
    right_ = std::min(right_, other.right_);
    bottom_ = std::min(bottom_, other.bottom_);

    if (isEmpty())
        *this = Rect();
}

// Without the empty checks, a default rectangle would pull the box to the origin: (50 50 60 60)
// would become (0 0 60 60).
void Rect::unionWith(const Rect& other)
{
    if (isEmpty())
    {
        *this = other;
        return;
    }

    if (other.isEmpty())
        return;

    left_ = std::min(left_, other.left_);
    top_ = std::min(top_, other.top_);
    right_ = std::max(right_, other.right_);
    bottom_ = std::max(bottom_, other.bottom_);
}

std::ostream& operator<<(std::ostream& stream, const Size& size)
{
    return stream << "Size(" << size.width() << ' ' << size.height() << ')';
}

std::ostream& operator<<(std::ostream& stream, const Point& point)
{
    return stream << "Point(" << point.x() << ' ' << point.y() << ')';
}

std::ostream& operator<<(std::ostream& stream, const Rect& rect)
{
    return stream << "Rect(" << rect.left() << ' ' << rect.top() << ' ' << rect.right() << ' '
                  << rect.bottom() << ')';
}

} // namespace base
