#ifndef BASE_DESKTOP_FRAME_H
#define BASE_DESKTOP_FRAME_H

#include "base/desktop/geometry.h"
#include "base/desktop/pixel_format.h"
#include "base/desktop/region.h"
#include "base/desktop/screen_capturer.h"

#include <cstdint>

namespace base {

class SharedMemoryBase;

// One picture: pixels, where they live, geometry and format, and what changed since the previous
// picture of the same source. Subclasses own the storage. Frames stay on one thread.
class Frame
{
public:
    virtual ~Frame() = default;

    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    uint8_t* frameData() const { return data_; }
    uint8_t* frameDataAtPos(const Point& pos) const;
    uint8_t* frameDataAtPos(int x, int y) const;

    SharedMemoryBase* sharedMemory() const { return shared_memory_; }
    const Size& size() const { return size_; }
    const PixelFormat& format() const { return format_; }
    int stride() const { return stride_; }

    const Region& constUpdatedRegion() const { return updated_region_; }
    Region* updatedRegion() { return &updated_region_; }

    const Point& topLeft() const { return top_left_; }
    void setTopLeft(const Point& top_left) { top_left_ = top_left; }

    const Point& auxPoint() const { return aux_point_; }
    void setAuxPoint(const Point& aux_point) { aux_point_ = aux_point; }

    ScreenCapturer::Type capturerType() const { return capturer_type_; }
    void setCapturerType(ScreenCapturer::Type type) { capturer_type_ = type; }

    // Copies |rect|'s rows from |source| (its first pixel) into the same place of this frame.
    // |rect| must lie inside the frame.
    void copyPixelsFrom(const uint8_t* source, int source_stride, const Rect& rect);

    // Copies the updated region, top-left, aux point and capturer type.
    void copyFrameInfoFrom(const Frame& other);

    // Bytes that an allocating subclass reserves for a picture: (width + 256) x (height + 256)
    // pixels. Zero when the size is negative or the product does not fit.
    static size_t calcMemorySize(const Size& size, int bytes_per_pixel);
    // Bytes of the pixels themselves at the start of such a block: width x height pixels.
    static size_t pixelBytes(const Size& size, int bytes_per_pixel);

protected:
    Frame(const Size& size, const PixelFormat& format, int stride, uint8_t* data,
          SharedMemoryBase* shared_memory);

private:
    uint8_t* const data_;
    SharedMemoryBase* const shared_memory_;
    const Size size_;
    const PixelFormat format_;
    const int stride_;
    Region updated_region_;
    Point top_left_;
    Point aux_point_;
    ScreenCapturer::Type capturer_type_ = ScreenCapturer::Type::DEFAULT;
};

} // namespace base

#endif // BASE_DESKTOP_FRAME_H
