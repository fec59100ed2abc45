#include "host/desktop_frame_copy.h"

#include "base/desktop/frame_simple.h"
#include "base/logging.h"

#include <atomic>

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

} // namespace

DesktopFrameCopy::DesktopFrameCopy() = default;

DesktopFrameCopy::~DesktopFrameCopy() = default;

std::shared_ptr<const base::Frame> DesktopFrameCopy::update(const base::Frame& frame)
{
    const base::Rect frame_rect = base::Rect::makeSize(frame.size());

    // Copies of another size are of no more use.
    std::erase_if(copies_, [&](const Copy& copy)
    {
        return copy.frame->size() != frame.size() || copy.frame->format() != frame.format();
    });

    for (Copy& copy : copies_)
        copy.stale.addRegion(frame.constUpdatedRegion());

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

    std::shared_ptr<const base::Frame> result = copy.frame;
    copies_.push_back(std::move(copy));

    // Copies free for a while go; held ones stay listed so that they come back when let go.
    std::erase_if(copies_, [](Copy& copy)
    {
        copy.free_for = (copy.frame.use_count() == 1) ? copy.free_for + 1 : 0;
        return copy.free_for > kKeepFreeCopyFor;
    });
    return result;
}

void DesktopFrameCopy::clear()
{
    copies_.clear();
}

} // namespace host
