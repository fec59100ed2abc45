#ifndef BASE_DESKTOP_REGION_H
#define BASE_DESKTOP_REGION_H

#include "base/desktop/geometry.h"

#include <pixman.h>

namespace base {

// A set of pixels as non-overlapping rectangles with 16-bit coordinates: a pixman 16-bit region.
// The operations below are the ones the capture and encoding code needs; anything else calls the
// pixman functions on pixman() directly.
class Region
{
public:
    Region();
    explicit Region(const Rect& rect);
    Region(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(const Region& other);
    Region& operator=(Region&& other) noexcept;
    ~Region();

    bool isEmpty() const;
    void clear();
    int rectCount() const;
    Rect bounds() const;
    bool equals(const Region& other) const;

    // Unites the region with |rect|; an empty rectangle changes nothing.
    void addRect(const Rect& rect);
    void addRegion(const Region& other);
    // Keeps only the pixels inside |rect|; an empty rectangle empties the region.
    void intersectWith(const Rect& rect);
    // Removes the pixels of |other|.
    void subtract(const Region& other);
    void translate(int32_t dx, int32_t dy);

    pixman_region16_t* pixman() { return &region_; }
    const pixman_region16_t* pixman() const { return &region_; }

    // Walks the rectangles in pixman's y-x banded order.
    class Iterator
    {
    public:
        explicit Iterator(const Region& region);

        bool isAtEnd() const { return index_ >= count_; }
        void advance() { ++index_; }
        Rect rect() const;

    private:
        const pixman_box16_t* boxes_ = nullptr;
        int count_ = 0;
        int index_ = 0;
    };

private:
    pixman_region16_t region_;
};

} // namespace base

#endif // BASE_DESKTOP_REGION_H
