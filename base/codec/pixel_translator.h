#ifndef BASE_CODEC_PIXEL_TRANSLATOR_H
#define BASE_CODEC_PIXEL_TRANSLATOR_H

#include "base/desktop/pixel_format.h"

#include <cstdint>
#include <memory>

namespace base {

// Converts pixels between two packed RGB formats through lookup tables built once.
class PixelTranslator
{
public:
    virtual ~PixelTranslator() = default;

    // Writes width x height pixels of the target format.
    virtual void translate(const uint8_t* src, int src_stride,
                           uint8_t* dst, int dst_stride,
                           int width, int height) = 0;

    // Null for a combination it cannot translate: byte sizes other than 1, 2 or 4, or a format
    // that is not valid (see PixelFormat::isValid).
    static std::unique_ptr<PixelTranslator> create(const PixelFormat& source_format,
                                                   const PixelFormat& target_format);

    // Translators created afterwards keep to SSE2 even where the CPU has AVX2, so tests reach
    // both vector paths.
    static void setAvx2AllowedForTesting(bool allowed);
};

} // namespace base

#endif // BASE_CODEC_PIXEL_TRANSLATOR_H
