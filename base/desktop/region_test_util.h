#ifndef BASE_DESKTOP_REGION_TEST_UTIL_H
#define BASE_DESKTOP_REGION_TEST_UTIL_H

#include "base/desktop/region.h"

#include <vector>

namespace base::test {

// The rectangles of |region| in the order its iterator gives them.
std::vector<Rect> rects(const Region& region);

} // namespace base::test

#endif // BASE_DESKTOP_REGION_TEST_UTIL_H
