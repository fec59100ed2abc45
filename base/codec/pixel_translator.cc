#include "base/codec/pixel_translator.h"

#include <cstring>
#include <vector>

namespace base {

namespace {

template <typename SourceT, typename TargetT>
class PixelTranslatorT final : public PixelTranslator
{
public:
    PixelTranslatorT(const PixelFormat& source_format, const PixelFormat& target_format)
        : source_format_(source_format),
          target_format_(target_format),
          red_table_(source_format.redMax() + 1u),
          green_table_(source_format.greenMax() + 1u),
          blue_table_(source_format.blueMax() + 1u)
    {
        fillTable(&red_table_, source_format.redMax(), target_format.redMax(),
                  target_format.redShift());
        fillTable(&green_table_, source_format.greenMax(), target_format.greenMax(),
                  target_format.greenShift());
        fillTable(&blue_table_, source_format.blueMax(), target_format.blueMax(),
                  target_format.blueShift());
    }

    void translate(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                   int width, int height) final
    {
        const uint32_t red_shift = source_format_.redShift();
        const uint32_t green_shift = source_format_.greenShift();
        const uint32_t blue_shift = source_format_.blueShift();
        const uint32_t red_max = source_format_.redMax();
        const uint32_t green_max = source_format_.greenMax();
        const uint32_t blue_max = source_format_.blueMax();

        for (int y = 0; y < height; ++y)
        {
            const uint8_t* src_row = src;
            uint8_t* dst_row = dst;

            for (int x = 0; x < width; ++x)
            {
                SourceT p;
                memcpy(&p, src_row, sizeof(p));

                const TargetT value = static_cast<TargetT>(
                    red_table_[(p >> red_shift) & red_max] |
                    green_table_[(p >> green_shift) & green_max] |
                    blue_table_[(p >> blue_shift) & blue_max]);

                memcpy(dst_row, &value, sizeof(value));
                src_row += sizeof(SourceT);
                dst_row += sizeof(TargetT);
            }

            src += src_stride;
            dst += dst_stride;
        }
    }

private:
    // Rounded to the nearest target value.
    static void fillTable(std::vector<uint32_t>* table, uint32_t source_max, uint32_t target_max,
                          uint32_t target_shift)
    {
        for (uint32_t i = 0; i <= source_max; ++i)
            (*table)[i] = ((i * target_max + source_max / 2) / source_max) << target_shift;
    }

    const PixelFormat source_format_;
    const PixelFormat target_format_;
    std::vector<uint32_t> red_table_;
    std::vector<uint32_t> green_table_;
    std::vector<uint32_t> blue_table_;
};

template <typename SourceT, typename TargetT>
class PixelTranslatorFrom8_16bppT final : public PixelTranslator
{
public:
    PixelTranslatorFrom8_16bppT(const PixelFormat& source_format, const PixelFormat& target_format)
        : source_format_(source_format),
          target_format_(target_format),
          table_(static_cast<size_t>(1) << (sizeof(SourceT) * 8))
    {
        for (uint32_t v = 0; v < table_.size(); ++v)
        {
            table_[v] = component(v, source_format.redMax(), source_format.redShift(),
                                  target_format.redMax(), target_format.redShift()) |
                        component(v, source_format.greenMax(), source_format.greenShift(),
                                  target_format.greenMax(), target_format.greenShift()) |
                        component(v, source_format.blueMax(), source_format.blueShift(),
                                  target_format.blueMax(), target_format.blueShift()) |
                        0xFF000000;
        }
    }

    void translate(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                   int width, int height) final
    {
        for (int y = 0; y < height; ++y)
        {
            const uint8_t* src_row = src;
            uint8_t* dst_row = dst;

            for (int x = 0; x < width; ++x)
            {
                SourceT p;
                memcpy(&p, src_row, sizeof(p));

                const TargetT value = static_cast<TargetT>(table_[p]);

                memcpy(dst_row, &value, sizeof(value));
                src_row += sizeof(SourceT);
                dst_row += sizeof(TargetT);
            }

            src += src_stride;
            dst += dst_stride;
        }
    }

private:
    // Truncating, as the receivers of these formats expect.
    static uint32_t component(uint32_t value, uint32_t source_max, uint32_t source_shift,
                              uint32_t target_max, uint32_t target_shift)
    {
        const uint32_t c = (value & (source_max << source_shift)) >> source_shift;
        return (c * target_max / source_max) << target_shift;
    }

    const PixelFormat source_format_;
    const PixelFormat target_format_;
    std::vector<uint32_t> table_;
};

template <typename TargetT>
std::unique_ptr<PixelTranslator> createForTarget(const PixelFormat& source_format,
                                                 const PixelFormat& target_format)
{
    switch (source_format.bytesPerPixel())
    {
        case 1:
            return std::make_unique<PixelTranslatorFrom8_16bppT<uint8_t, TargetT>>(
                source_format, target_format);
        case 2:
            return std::make_unique<PixelTranslatorFrom8_16bppT<uint16_t, TargetT>>(
                source_format, target_format);
        case 4:
            return std::make_unique<PixelTranslatorT<uint32_t, TargetT>>(
                source_format, target_format);
        default:
            return nullptr;
    }
}

} // namespace

// static
std::unique_ptr<PixelTranslator> PixelTranslator::create(const PixelFormat& source_format,
                                                         const PixelFormat& target_format)
{
    // The tables divide by the source maxima and shift by both formats' shifts.
    if (!source_format.isValid() || !target_format.isValid())
        return nullptr;

    switch (target_format.bytesPerPixel())
    {
        case 1:
            return createForTarget<uint8_t>(source_format, target_format);
        case 2:
            return createForTarget<uint16_t>(source_format, target_format);
        case 4:
            return createForTarget<uint32_t>(source_format, target_format);
        default:
            return nullptr;
    }
}

} // namespace base
