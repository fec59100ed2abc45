/*
 * Shrinks frames in one of two ways, chosen by the source and target sizes remembered from the
 * call before. When either size changes, the whole source is marked updated, the percentages are
 * recomputed and the old scaled frame is dropped, so a new one is allocated and filled completely.
 * While the sizes hold, that frame is kept and only the areas under the source's updated region
 * are scaled into it again. Equal sizes bypass the scaled frame and hand the source back.
 */
#include "base/codec/scale_reducer.h"

#include "base/desktop/frame_simple.h"
#include "base/logging.h"

#include <libyuv/scale_argb.h>

#include <algorithm>

namespace base {

ScaleReducer::ScaleReducer()
{
    LOG(INFO) << "Ctor";
}

ScaleReducer::~ScaleReducer()
{
    LOG(INFO) << "Dtor";
}

// static
Size ScaleReducer::boundedTargetSize(const Size& source_size, const Size& target_size)
{
    if (target_size.width() < 1 || target_size.height() < 1 ||
        target_size.width() > source_size.width() || target_size.height() > source_size.height())
    {
        return source_size;
    }

    return target_size;
}

const Frame* ScaleReducer::scaleFrame(Frame* source_frame, const Size& requested_size)
{
    const Size& source_size = source_frame->size();
    const Size target_size = boundedTargetSize(source_size, requested_size);

    if (source_size != last_source_size_ || target_size != last_target_size_)
    {
        // Has to happen before the early return below, since a source passed through unscaled must
        // also be reported as fully changed.
        source_frame->updatedRegion()->addRect(Rect::makeSize(source_size));

        if (source_size.width() > 0 && source_size.height() > 0)
        {
            scale_x_ = static_cast<double>(target_size.width()) * 100.0 / source_size.width();
            scale_y_ = static_cast<double>(target_size.height()) * 100.0 / source_size.height();
        }
        else
        {
            scale_x_ = 100.0;
            scale_y_ = 100.0;
        }

        last_source_size_ = source_size;
        last_target_size_ = target_size;

        // Its pixels belong to the old sizes. The null pointer sends the code past the partial
        // path to a full rescale.
        scaled_frame_.reset();

        LOG(INFO) << "Scale mode changed (source:" << source_size << " target:" << target_size
                  << " scale_x:" << scale_x_ << " scale_y:" << scale_y_ << ")";
    }

    if (target_size == source_size)
        return source_frame;

    if (scaled_frame_)
    {
        Region* scaled_region = scaled_frame_->updatedRegion();
        scaled_region->clear();

        const Region& source_region = source_frame->constUpdatedRegion();
        if (source_region.isEmpty())
            return scaled_frame_.get();

        for (Region::Iterator it(source_region); !it.isAtEnd(); it.advance())
        {
            const Rect rect = it.rect();

            // The casts truncate toward zero, so the clip gets a margin of one pixel before and
            // two after. At 50 percent a rectangle from 100 to 140 gives 50 - 1 = 49 and 70 + 2 =
            // 72, which also redraws neighbours whose filtered colour depends on changed source
            // pixels.
            const int left = std::max(0, static_cast<int>(rect.left() * scale_x_ / 100) - 1);
            const int top = std::max(0, static_cast<int>(rect.top() * scale_y_ / 100) - 1);
            const int right = std::min(target_size.width(),
                                       static_cast<int>(rect.right() * scale_x_ / 100) + 2);
            const int bottom = std::min(target_size.height(),
                                        static_cast<int>(rect.bottom() * scale_y_ / 100) + 2);

            Rect clip;
            if (left < right && top < bottom)
                clip = Rect::makeLTRB(left, top, right, bottom);

            if (clip.isEmpty())
                continue;

            libyuv::ARGBScaleClip(source_frame->frameData(), source_frame->stride(),
                                  source_size.width(), source_size.height(),
                                  scaled_frame_->frameData(), scaled_frame_->stride(),
                                  target_size.width(), target_size.height(),
                                  clip.x(), clip.y(), clip.width(), clip.height(),
                                  libyuv::kFilterBox);

            scaled_region->addRect(clip);
        }

        return scaled_frame_.get();
    }

    // Also reached again after a failed allocation, as the sizes are already stored but the frame
    // is still null.
    scaled_frame_ = FrameSimple::create(target_size, PixelFormat::ARGB());
    if (!scaled_frame_)
        return nullptr;

    if (target_size.width() > 0 && target_size.height() > 0)
        scaled_frame_->updatedRegion()->addRect(Rect::makeSize(target_size));

    libyuv::ARGBScale(source_frame->frameData(), source_frame->stride(),
                      source_size.width(), source_size.height(),
                      scaled_frame_->frameData(), scaled_frame_->stride(),
                      target_size.width(), target_size.height(),
                      libyuv::kFilterBox);

    return scaled_frame_.get();
}

} // namespace base
