#ifndef BASE_DESKTOP_DFMIRAGE_HELPER_H
#define BASE_DESKTOP_DFMIRAGE_HELPER_H

#include "base/desktop/mirror_helper.h"

namespace base {

// The driver described as "Mirage Driver": its escape hands out the change buffer (a ring of
// 20,000 records of 52 bytes) and the screen buffer.
class DFMirageHelper final : public MirrorHelper
{
public:
    static constexpr int kRingLength = 20000;
    static constexpr size_t kRecordSize = 52;

    ~DFMirageHelper() final;

    static std::unique_ptr<DFMirageHelper> create(MirrorDriverPlatform* platform,
                                                  const Rect& screen_rect);

    bool addUpdatedRects(Region* region) final;

private:
    DFMirageHelper(MirrorDriverPlatform* platform, const Rect& screen_rect);

    bool mapMemory() final;
    void unmapMemory() final;
};

} // namespace base

#endif // BASE_DESKTOP_DFMIRAGE_HELPER_H
