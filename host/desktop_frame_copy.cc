#include "host/desktop_frame_copy.h"

#include "base/desktop/frame_simple.h"
#include "base/logging.h"
#include "base/memory/free_memory.h"
#include "host/desktop_session_ipc.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

namespace host {

namespace {

// True when |frame| is held by this object alone and fits a picture of |source|. The acquire
// fence orders our writes after the reads of the encoder that let the frame go.
bool isReusable(const std::shared_ptr<base::Frame>& frame, const base::Frame& source)
{
    if (!frame || frame.use_count() != 1 || frame->size() != source.size() ||
        frame->format() != source.format())
    {
        return false;
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

// The bounds of the pixels of |rect| that differ between |previous| and |current| (both 32-bit,
// of one size); empty when none does.
base::Rect changedBounds(const base::Frame& previous, const base::Frame& current,
                         const base::Rect& rect)
{
    const size_t row_bytes = static_cast<size_t>(rect.width()) * sizeof(uint32_t);
    auto rowDiffers = [&](int y)
    {
        return memcmp(previous.frameDataAtPos(rect.left(), y), current.frameDataAtPos(rect.left(), y),
                      row_bytes) != 0;
    };

    int top = rect.top();
    int bottom = rect.bottom();
    while (top < bottom && !rowDiffers(top))
        ++top;
    if (top == bottom)
        return base::Rect();
    while (!rowDiffers(bottom - 1))
        --bottom;

    // Columns are offsets from rect.left(). Each row only needs looking at outside the columns
    // found so far, and memcmp passes over an unchanged stretch far quicker than a pixel loop: a
    // damaged 1080p screen around a changed 640x360 area took 1.2 ms pixel by pixel, 0.5 ms so.
    const int width = rect.width();
    int left = width;
    int right = 0;
    for (int y = top; y < bottom && (left > 0 || right < width); ++y)
    {
        const uint8_t* a = previous.frameDataAtPos(rect.left(), y);
        const uint8_t* b = current.frameDataAtPos(rect.left(), y);
        auto differs = [&](int x)
        {
            return memcmp(a + x * 4, b + x * 4, sizeof(uint32_t)) != 0;
        };
        if (left > 0 && memcmp(a, b, static_cast<size_t>(left) * sizeof(uint32_t)) != 0)
        {
            int x = 0;
            while (!differs(x))
                ++x;
            left = x;
        }
        const int from = std::max(right, left);
        if (from < width &&
            memcmp(a + from * 4, b + from * 4, static_cast<size_t>(width - from) * sizeof(uint32_t)) != 0)
        {
            int x = width - 1;
            while (!differs(x))
                --x;
            right = x + 1;
        }
    }
    return base::Rect::makeLTRB(rect.left() + left, top, rect.left() + right, bottom);
}

} // namespace

DesktopFrameCopy::DesktopFrameCopy() = default;

DesktopFrameCopy::~DesktopFrameCopy() = default;

std::shared_ptr<const base::Frame> DesktopFrameCopy::update(const base::Frame& frame)
{
    // No copy of a picture larger than any desktop served, whoever made it.
    if (frame.size().width() > DesktopSessionIpc::kMaxDesktopSide ||
        frame.size().height() > DesktopSessionIpc::kMaxDesktopSide)
    {
        LOG(ERROR) << "No copy of a frame of " << frame.size().width() << "x"
                   << frame.size().height();
        return nullptr;
    }

    const base::Rect frame_rect = base::Rect::makeSize(frame.size());

    // Copies of another size are of no more use.
    std::erase_if(copies_, [&](const Copy& copy)
    {
        return copy.frame->size() != frame.size() || copy.frame->format() != frame.format();
    });

    // What really changed: the capturer's rectangles (damage as the X server reports it, of this
    // capture and of those skipped) narrowed to the pixels that differ from the newest copy, which
    // holds the last picture made.
    base::Region damage = std::move(skipped_);
    skipped_.clear();
    damage.addRegion(frame.constUpdatedRegion());
    base::Region changed;
    if (!copies_.empty() && frame.format().bytesPerPixel() == 4)
    {
        for (base::Region::Iterator it(damage); !it.isAtEnd(); it.advance())
        {
            base::Rect rect = it.rect();
            rect.intersectWith(frame_rect);
            if (rect.isEmpty())
                continue;
            const base::Rect bounds = changedBounds(*copies_.back().frame, frame, rect);
            if (!bounds.isEmpty())
                changed.addRect(bounds);
        }
    }
    else
    {
        changed = std::move(damage);
        changed.intersectWith(frame_rect);
    }

    for (Copy& copy : copies_)
        copy.stale.addRegion(changed);

    // The newest free copy has the least to catch up on.
    auto target = copies_.end();
    for (auto it = copies_.begin(); it != copies_.end(); ++it)
    {
        if (isReusable(it->frame, frame))
            target = it;
    }

    Copy copy;
    if (target != copies_.end())
    {
        copy = std::move(*target);
        copies_.erase(target);
    }
    else
    {
        std::unique_ptr<base::FrameSimple> created =
            base::FrameSimple::create(frame.size(), frame.format());
        if (!created)
        {
            LOG(ERROR) << "No memory for a frame of " << frame.size().width() << "x"
                       << frame.size().height();
            skipped_ = std::move(changed);
            return nullptr;
        }
        copy.frame = std::move(created);
        copy.stale = base::Region(frame_rect);
    }

    copy.stale.intersectWith(frame_rect);
    for (base::Region::Iterator it(copy.stale); !it.isAtEnd(); it.advance())
        copy.frame->copyPixelsFrom(frame.frameDataAtPos(it.rect().topLeft()), frame.stride(), it.rect());
    copy.stale.clear();
    copy.frame->copyFrameInfoFrom(frame);
    ++pictures_;
    *copy.frame->updatedRegion() = std::move(changed);

    std::shared_ptr<const base::Frame> result = copy.frame;
    copies_.push_back(std::move(copy));

    // Copies free for a while go; held ones stay listed so that they come back when let go.
    const size_t dropped = std::erase_if(copies_, [](Copy& copy)
    {
        copy.free_for = (copy.frame.use_count() == 1) ? copy.free_for + 1 : 0;
        return copy.free_for > kKeepFreeCopyFor;
    });
    // The allocator would keep a frame-sized block for reuse that this object no longer wants.
    if (dropped)
        base::releaseFreeMemory();
    return result;
}

void DesktopFrameCopy::skip(const base::Frame& frame)
{
    // A picture of another size is made whole when it is copied.
    skipped_.addRegion(frame.constUpdatedRegion());
    skipped_.intersectWith(base::Rect::makeSize(frame.size()));
}

void DesktopFrameCopy::clear()
{
    copies_.clear();
    skipped_.clear();
}

void DesktopFrameCopy::dropUnheld()
{
    if (copies_.empty())
        return;
    const auto newest = std::prev(copies_.end());
    copies_.erase(std::remove_if(copies_.begin(), newest, [](const Copy& copy)
    {
        return copy.frame.use_count() == 1;
    }), newest);
}

} // namespace host
