/*
 * Flattens a region into a vector so tests can compare whole rectangle lists.
 */
#include "base/desktop/region_test_util.h"

namespace base::test {

std::vector<Rect> rects(const Region& region)
{
    std::vector<Rect> result;
    for (Region::Iterator it(region); !it.isAtEnd(); it.advance())
        result.push_back(it.rect());
    return result;
}

} // namespace base::test
