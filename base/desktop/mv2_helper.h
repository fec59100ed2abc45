#ifndef BASE_DESKTOP_MV2_HELPER_H
#define BASE_DESKTOP_MV2_HELPER_H

#include "base/desktop/mirror_helper.h"

namespace base {

// The driver described as "mv video hook driver2": one mapped video file holds the counter, a
// ring of 2,000 records of 28 bytes and, from offset 56,004, the screen buffer.
class Mv2Helper final : public MirrorHelper
{
public:
    static constexpr int kRingLength = 2000;
    static constexpr size_t kRecordSize = 28;
    static constexpr size_t kScreenOffset = 4 + kRingLength * kRecordSize;

    ~Mv2Helper() final;

    static std::unique_ptr<Mv2Helper> create(MirrorDriverPlatform* platform,
                                             const Rect& screen_rect);

    bool addUpdatedRects(Region* region) final;

private:
    Mv2Helper(MirrorDriverPlatform* platform, const Rect& screen_rect);

    bool mapMemory() final;
    void unmapMemory() final;
    int file_index_ = -1;
};

} // namespace base

#endif // BASE_DESKTOP_MV2_HELPER_H
