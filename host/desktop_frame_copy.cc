#include "host/desktop_frame_copy.h"

#include "base/desktop/frame_simple.h"
#include "base/logging.h"

#include <atomic>

namespace host {

namespace {

// True when |frame| is held by |frame| alone and fits a picture of |source|. The acquire fence
// orders our writes after the reads of the encoder that let the frame go.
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

    if (isReusable(last_, frame))
    {
        // Nobody reads the last copy: only what changed is copied.
        for (base::Region::Iterator it(frame.constUpdatedRegion()); !it.isAtEnd(); it.advance())
        {
            base::Rect rect = it.rect();
            rect.intersectWith(frame_rect);
            last_->copyPixelsFrom(frame.frameDataAtPos(rect.topLeft()), frame.stride(), rect);
        }
    }
    else
    {
        std::shared_ptr<base::Frame> target;
        if (isReusable(spare_, frame))
        {
            target = std::move(spare_);
        }
        else
        {
            spare_.reset();
            target = base::FrameSimple::create(frame.size(), frame.format());
            if (!target)
            {
                LOG(ERROR) << "No memory for a frame of " << frame.size().width() << "x"
                           << frame.size().height();
                return nullptr;
            }
        }

        target->copyPixelsFrom(frame.frameData(), frame.stride(), frame_rect);
        if (last_ && last_->size() == frame.size())
            spare_ = std::move(last_);
        last_ = std::move(target);
    }

    last_->copyFrameInfoFrom(frame);
    return last_;
}

void DesktopFrameCopy::clear()
{
    last_.reset();
    spare_.reset();
}

} // namespace host
