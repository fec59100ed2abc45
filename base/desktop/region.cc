#include "base/desktop/region.h"

#include <utility>

namespace base {

namespace {

// Coordinates are cut to 16 bits. A box that the cut turns inside out (a rectangle crossing the
// 16-bit limit) would make the region malformed for every later pixman call, so it is dropped.
void initFromRect(pixman_region16_t* region, const Rect& rect)
{
    pixman_region_init(region);
    if (rect.isEmpty())
        return;

    const pixman_box16_t box = { static_cast<int16_t>(rect.left()),
                                 static_cast<int16_t>(rect.top()),
                                 static_cast<int16_t>(rect.right()),
                                 static_cast<int16_t>(rect.bottom()) };
    if (box.x1 >= box.x2 || box.y1 >= box.y2)
        return;

    region->extents = box;
    region->data = nullptr;
}

} // namespace

Region::Region()
{
    pixman_region_init(&region_);
}

Region::Region(const Rect& rect)
{
    initFromRect(&region_, rect);
}

Region::Region(const Region& other)
{
    pixman_region_init(&region_);
    pixman_region_copy(&region_, const_cast<pixman_region16_t*>(&other.region_));
}

Region::Region(Region&& other) noexcept
{
    region_ = other.region_;
    pixman_region_init(&other.region_);
}

Region& Region::operator=(const Region& other)
{
    if (this != &other)
        pixman_region_copy(&region_, const_cast<pixman_region16_t*>(&other.region_));
    return *this;
}

Region& Region::operator=(Region&& other) noexcept
{
    if (this != &other)
    {
        pixman_region_fini(&region_);
        region_ = other.region_;
        pixman_region_init(&other.region_);
    }
    return *this;
}

Region::~Region()
{
    pixman_region_fini(&region_);
}

bool Region::isEmpty() const
{
    return !pixman_region_not_empty(const_cast<pixman_region16_t*>(&region_));
}

void Region::clear()
{
    pixman_region_clear(&region_);
}

int Region::rectCount() const
{
    return pixman_region_n_rects(const_cast<pixman_region16_t*>(&region_));
}

Rect Region::bounds() const
{
    if (isEmpty())
        return Rect();

    const pixman_box16_t& e = region_.extents;
    return Rect::makeLTRB(e.x1, e.y1, e.x2, e.y2);
}

bool Region::equals(const Region& other) const
{
    return pixman_region_equal(const_cast<pixman_region16_t*>(&region_),
                               const_cast<pixman_region16_t*>(&other.region_));
}

void Region::addRect(const Rect& rect)
{
    if (rect.isEmpty())
        return;

    Region other(rect);
    pixman_region_union(&region_, &region_, &other.region_);
}

void Region::addRegion(const Region& other)
{
    pixman_region_union(&region_, &region_, const_cast<pixman_region16_t*>(&other.region_));
}

void Region::intersectWith(const Rect& rect)
{
    Region other(rect);
    pixman_region_intersect(&region_, &region_, &other.region_);
}

void Region::subtract(const Region& other)
{
    // pixman leaves the region as it is when either side is empty or the extents do not meet,
    // marks it broken when |other| is broken, and empties it when both are the same object.
    pixman_region_subtract(&region_, &region_, const_cast<pixman_region16_t*>(&other.region_));
}

void Region::translate(int32_t dx, int32_t dy)
{
    pixman_region_translate(&region_, dx, dy);
}

Region::Iterator::Iterator(const Region& region)
{
    boxes_ = pixman_region_rectangles(const_cast<pixman_region16_t*>(&region.region_), &count_);
}

Rect Region::Iterator::rect() const
{
    const pixman_box16_t& box = boxes_[index_];
    return Rect::makeLTRB(box.x1, box.y1, box.x2, box.y2);
}

} // namespace base
