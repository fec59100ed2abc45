#ifndef BASE_CODEC_SCALE_REDUCER_H
#define BASE_CODEC_SCALE_REDUCER_H

#include "base/desktop/geometry.h"

#include <memory>

namespace base {

class Frame;

// Brings captured ARGB frames down to the size a client asked for. After the first frame of a
// (source, target) pair only the changed rectangles are rescaled. Used on one thread only.
class ScaleReducer
{
public:
    ScaleReducer();
    ~ScaleReducer();

    ScaleReducer(const ScaleReducer&) = delete;
    ScaleReducer& operator=(const ScaleReducer&) = delete;

    // Returns |source_frame| itself when no scaling is needed, otherwise the reducer's own frame,
    // valid until the next call. A mode change marks the whole source frame updated. A target that
    // is empty or larger than the source in either direction means the source size: frames are
    // never enlarged. Null only when the scaled frame cannot be allocated.
    const Frame* scaleFrame(Frame* source_frame, const Size& target_size);

    // Target size in percent of the source size, per direction, as of the last scaleFrame; 0
    // before the first frame.
    double scaleX() const { return scale_x_; }
    double scaleY() const { return scale_y_; }

    // The size that |target_size| gives for a source of |source_size|.
    static Size boundedTargetSize(const Size& source_size, const Size& target_size);

private:
    std::unique_ptr<Frame> scaled_frame_;
    Size last_source_size_;
    Size last_target_size_;
    double scale_x_ = 0;
    double scale_y_ = 0;
};

} // namespace base

#endif // BASE_CODEC_SCALE_REDUCER_H
