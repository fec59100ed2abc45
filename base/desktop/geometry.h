#ifndef BASE_DESKTOP_GEOMETRY_H
#define BASE_DESKTOP_GEOMETRY_H

#include <cstdint>
#include <iosfwd>

namespace base {

// Size, point and rectangle of the capture and encoding code. Screen rectangles use virtual-desktop
// coordinates, so left and top may be negative.

class Size
{
public:
    constexpr Size() = default;
    constexpr Size(int32_t width, int32_t height) : width_(width), height_(height) {}

    constexpr int32_t width() const { return width_; }
    constexpr int32_t height() const { return height_; }
    void set(int32_t width, int32_t height) { width_ = width; height_ = height; }

    constexpr bool isEmpty() const { return width_ < 1 || height_ < 1; }

    constexpr bool operator==(const Size& other) const = default;
    // Width first, then height (resolution maps are ordered this way).
    constexpr bool operator<(const Size& other) const
    {
        return width_ < other.width_ || (width_ == other.width_ && height_ < other.height_);
    }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
};

class Point
{
public:
    constexpr Point() = default;
    constexpr Point(int32_t x, int32_t y) : x_(x), y_(y) {}

    constexpr int32_t x() const { return x_; }
    constexpr int32_t y() const { return y_; }
    void set(int32_t x, int32_t y) { x_ = x; y_ = y; }

    constexpr bool operator==(const Point& other) const = default;

private:
    int32_t x_ = 0;
    int32_t y_ = 0;
};

// Right and bottom are exclusive.
class Rect
{
public:
    constexpr Rect() = default;

    static constexpr Rect makeLTRB(int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        return Rect(left, top, right, bottom);
    }
    static constexpr Rect makeXYWH(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        return Rect(x, y, x + width, y + height);
    }
    static constexpr Rect makeSize(const Size& size)
    {
        return Rect(0, 0, size.width(), size.height());
    }

    constexpr int32_t left() const { return left_; }
    constexpr int32_t top() const { return top_; }
    constexpr int32_t right() const { return right_; }
    constexpr int32_t bottom() const { return bottom_; }
    constexpr int32_t x() const { return left_; }
    constexpr int32_t y() const { return top_; }
    constexpr int32_t width() const { return right_ - left_; }
    constexpr int32_t height() const { return bottom_ - top_; }
    constexpr Size size() const { return Size(width(), height()); }
    constexpr Point topLeft() const { return Point(left_, top_); }

    constexpr bool isEmpty() const { return left_ >= right_ || top_ >= bottom_; }
    constexpr bool contains(const Rect& other) const
    {
        return left_ <= other.left_ && top_ <= other.top_ &&
               right_ >= other.right_ && bottom_ >= other.bottom_;
    }

    void translate(int32_t dx, int32_t dy);
    // Becomes the common part of both rectangles; an empty result is (0 0 0 0).
    void intersectWith(const Rect& other);
    // An empty rectangle becomes a copy of |other|; an empty |other| changes nothing; otherwise the
    // bounding box of both.
    void unionWith(const Rect& other);

    constexpr bool operator==(const Rect& other) const = default;

private:
    constexpr Rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
        : left_(left), top_(top), right_(right), bottom_(bottom)
    {
        // Nothing.
    }

    int32_t left_ = 0;
    int32_t top_ = 0;
    int32_t right_ = 0;
    int32_t bottom_ = 0;
};

std::ostream& operator<<(std::ostream& stream, const Size& size);
std::ostream& operator<<(std::ostream& stream, const Point& point);
std::ostream& operator<<(std::ostream& stream, const Rect& rect);

} // namespace base

#endif // BASE_DESKTOP_GEOMETRY_H
