/*
 * Converts rectangles of pixels from one PixelFormat to another. create() checks both formats and
 * picks a class by the source's bytes per pixel: 8 and 16-bit sources use one table indexed by the
 * whole pixel, 32-bit sources use a table per channel. For 32-bit sources the constructor fills
 * the tables and then compares faster vector methods with them, so the method is fixed before the
 * first translate(). The vector methods leave the columns at the end of a row that fill no whole
 * step to narrower code. After construction translate() only reads the object; strides are in
 * bytes.
 */
#include "base/codec/pixel_translator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The AVX2 code is compiled for its own functions only and picked at run time.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ORVEL_PIXEL_AVX2 1
#include <immintrin.h>
#endif

namespace base {

namespace {

// Read while a translator is constructed, so a change affects translators created later and not
// existing ones.
std::atomic<bool> g_avx2_allowed{ true };

bool useAvx2()
{
#if defined(ORVEL_PIXEL_AVX2)
    // The processor is asked once, in the initializer of a local static, which C++ runs a single
    // time even when several threads call.
    static const bool supported = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported && g_avx2_allowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// Channel c of a pixel read as 8-bit lanes: (x + 1 + (x >> 8)) >> 8 equals x / 255 for every
// x = c * max + 127 with c, max <= 255, so the rounded scaling needs no table in vector code.
inline uint32_t scaleChannel8(uint32_t c, uint32_t target_max)
{
    // At c = 128 and target_max = 31, x is 3968 + 127 = 4095, and (4095 + 1 + 15) >> 8 gives 16,
    // the same as 4095 / 255. The largest sum, for 255 and 255, is 65152 + 1 + 254 = 65407, which
    // still fits an unsigned 16-bit lane in scale8().
    const uint32_t x = c * target_max + 127;
    return (x + 1 + (x >> 8)) >> 8;
}

// Translator for 32-bit sources. Table entries are already scaled and shifted to their place in
// the target, so a pixel is the OR of three entries. createForTarget() uses uint32_t as SourceT,
// and the mask and scale methods rely on that: they step the source by four bytes a pixel.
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

        // Must follow the fillTable() calls, since chooseMode() compares the other methods with
        // the finished tables.
        mode_ = chooseMode();
    }

    void translate(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                   int width, int height) final
    {
        switch (mode_)
        {
            case Mode::MASK:
                translateMask(src, src_stride, dst, dst_stride, width, height);
                break;
            case Mode::SCALE8:
                translateScale8(src, src_stride, dst, dst_stride, width, height, 0);
                break;
            case Mode::SCALE8_AVX2:
                translateScale8Avx2(src, src_stride, dst, dst_stride, width, height);
                break;
            case Mode::TABLE:
                translateTable(src, src_stride, dst, dst_stride, width, height, 0);
                break;
        }
    }

private:
    // Every mode gives exactly the pixels of the tables; the faster ones are only chosen after
    // checking that against every table entry.
    enum class Mode
    {
        TABLE,       // Three lookups per pixel.
        MASK,        // The target keeps the source layout: only the bits outside the channels go.
        SCALE8,      // 8-bit source channels scaled by arithmetic, 8 pixels at a time.
        SCALE8_AVX2  // The same, 16 pixels at a time.
    };

    // Starts with the modes that the pixel sizes permit and drops one at the first table entry it
    // would not reproduce. The two fast candidates exclude each other: MASK needs a target as wide
    // as the source, SCALE8 a narrower one, because it builds pixels in 16-bit lanes. Without SSE2
    // the result is TABLE whatever the checks found.
    Mode chooseMode() const
    {
        const uint32_t source_max[3] = { source_format_.redMax(), source_format_.greenMax(),
                                         source_format_.blueMax() };
        const uint32_t shifts[3] = { source_format_.redShift(), source_format_.greenShift(),
                                     source_format_.blueShift() };
        const uint32_t target_max[3] = { target_format_.redMax(), target_format_.greenMax(),
                                         target_format_.blueMax() };
        const uint32_t target_shift[3] = { target_format_.redShift(),
                                           target_format_.greenShift(),
                                           target_format_.blueShift() };
        const std::vector<uint32_t>* tables[3] = { &red_table_, &green_table_, &blue_table_ };

        bool use_mask = sizeof(TargetT) == sizeof(SourceT);
        bool use_scale8 = sizeof(TargetT) < 4;

        for (int c = 0; c < 3; ++c)
        {
            const std::vector<uint32_t>& table = *tables[c];
            // channel8() cuts out exactly eight bits, and with a target maximum of at most 255 the
            // products stay within 16 bits.
            use_scale8 = use_scale8 && source_max[c] == 255 && target_max[c] <= 255;

            for (uint32_t i = 0; i < table.size(); ++i)
            {
                // Compared after narrowing to TargetT, as translateTable() stores it, so bits
                // shifted out of the target pixel do not count as a difference.
                const TargetT entry = static_cast<TargetT>(table[i]);
                if (use_mask && entry != static_cast<TargetT>(i << shifts[c]))
                    use_mask = false;
                if (use_scale8 && entry != static_cast<TargetT>(
                        scaleChannel8(i, target_max[c]) << target_shift[c]))
                {
                    use_scale8 = false;
                }
            }
        }

#if defined(__SSE2__)
        if (use_mask)
            return Mode::MASK;
        if (use_scale8)
            return useAvx2() ? Mode::SCALE8_AVX2 : Mode::SCALE8;
#endif
        return Mode::TABLE;
    }

    void translateTable(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                        int width, int height, int first_column) const
    {
        // Locals: the stores through uint8_t pointers would otherwise force the table pointers
        // to be reloaded for every pixel.
        const uint32_t* const red_table = red_table_.data();
        const uint32_t* const green_table = green_table_.data();
        const uint32_t* const blue_table = blue_table_.data();
        const uint32_t red_shift = source_format_.redShift();
        const uint32_t green_shift = source_format_.greenShift();
        const uint32_t blue_shift = source_format_.blueShift();
        const uint32_t red_max = source_format_.redMax();
        const uint32_t green_max = source_format_.greenMax();
        const uint32_t blue_max = source_format_.blueMax();

        // Moves both pointers once, each by its own pixel size; adding the strides then keeps them
        // at |first_column| in each row.
        src += static_cast<size_t>(first_column) * sizeof(SourceT);
        dst += static_cast<size_t>(first_column) * sizeof(TargetT);

        for (int y = 0; y < height; ++y)
        {
            const uint8_t* src_row = src;
            uint8_t* dst_row = dst;

            for (int x = first_column; x < width; ++x)
            {
                SourceT p;
                memcpy(&p, src_row, sizeof(p));

                // Masking after the shift keeps each index at or below the channel maximum, so it
                // stays inside a table of max + 1 entries. With red 255 going to a maximum of 31
                // at shift 11, the red entry is 31 << 11 = 63488.
                const TargetT value = static_cast<TargetT>(
                    red_table[(p >> red_shift) & red_max] |
                    green_table[(p >> green_shift) & green_max] |
                    blue_table[(p >> blue_shift) & blue_max]);

                memcpy(dst_row, &value, sizeof(value));
                src_row += sizeof(SourceT);
                dst_row += sizeof(TargetT);
            }

            src += src_stride;
            dst += dst_stride;
        }
    }

#if defined(__SSE2__)
    void translateMask(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                       int width, int height) const
    {
        // The tables put nothing outside the channels, so those bits, such as a padding byte, must
        // come out as zero here too.
        const uint32_t mask = (static_cast<uint32_t>(source_format_.redMax()) <<
                               source_format_.redShift()) |
                              (static_cast<uint32_t>(source_format_.greenMax()) <<
                               source_format_.greenShift()) |
                              (static_cast<uint32_t>(source_format_.blueMax()) <<
                               source_format_.blueShift());
        const __m128i vmask = _mm_set1_epi32(static_cast<int>(mask));
        // Whole steps of 16 pixels, 64 bytes each way; for a width of 35 the vector loop covers 32
        // pixels and the loop after it the other 3.
        const int wide = width & ~15;

        for (int y = 0; y < height; ++y)
        {
            const uint8_t* s = src;
            uint8_t* d = dst;

            for (int x = 0; x < wide; x += 16, s += 64, d += 64)
            {
                const __m128i* in = reinterpret_cast<const __m128i*>(s);
                __m128i* out = reinterpret_cast<__m128i*>(d);
                _mm_storeu_si128(out + 0, _mm_and_si128(_mm_loadu_si128(in + 0), vmask));
                _mm_storeu_si128(out + 1, _mm_and_si128(_mm_loadu_si128(in + 1), vmask));
                _mm_storeu_si128(out + 2, _mm_and_si128(_mm_loadu_si128(in + 2), vmask));
                _mm_storeu_si128(out + 3, _mm_and_si128(_mm_loadu_si128(in + 3), vmask));
            }

            for (int x = wide; x < width; ++x, s += 4, d += 4)
            {
                uint32_t p;
                memcpy(&p, s, sizeof(p));
                p &= mask;
                memcpy(d, &p, sizeof(p));
            }

            src += src_stride;
            dst += dst_stride;
        }
    }

    // Four 32-bit pixels of each input give eight 16-bit lanes of one channel.
    static __m128i channel8(__m128i lo, __m128i hi, __m128i shift, __m128i byte_mask)
    {
        // The signed pack cannot clamp, because masking leaves at most 255 in each 32-bit lane. It
        // puts the pixels of |lo| first, so the lanes stay in picture order.
        return _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(lo, shift), byte_mask),
                               _mm_and_si128(_mm_srl_epi32(hi, shift), byte_mask));
    }

    // Does the work of scaleChannel8() on eight lanes. The multiply keeps the low 16 bits, which
    // hold the whole product since it is at most 255 * 255 = 65025, and the logical right shifts
    // treat the lanes as unsigned.
    static __m128i scale8(__m128i c, __m128i target_max, __m128i target_shift)
    {
        const __m128i x = _mm_add_epi16(_mm_mullo_epi16(c, target_max), _mm_set1_epi16(127));
        const __m128i q = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
        return _mm_sll_epi16(q, target_shift);
    }

    // Covers the columns from |first_column| up to the last whole step of 8 and leaves the rest to
    // translateTable(). After the AVX2 code fewer than 16 columns remain, so each row takes at
    // most one step here: for a width of 30 it does columns 16 to 23 and the tables do 24 to 29.
    void translateScale8(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width, int height, int first_column) const
    {
        const __m128i byte_mask = _mm_set1_epi32(0xFF);
        const __m128i red_shift = _mm_cvtsi32_si128(source_format_.redShift());
        const __m128i green_shift = _mm_cvtsi32_si128(source_format_.greenShift());
        const __m128i blue_shift = _mm_cvtsi32_si128(source_format_.blueShift());
        const __m128i red_max = _mm_set1_epi16(static_cast<int16_t>(target_format_.redMax()));
        const __m128i green_max =
            _mm_set1_epi16(static_cast<int16_t>(target_format_.greenMax()));
        const __m128i blue_max = _mm_set1_epi16(static_cast<int16_t>(target_format_.blueMax()));
        const __m128i red_out = _mm_cvtsi32_si128(target_format_.redShift());
        const __m128i green_out = _mm_cvtsi32_si128(target_format_.greenShift());
        const __m128i blue_out = _mm_cvtsi32_si128(target_format_.blueShift());
        const int wide = width & ~7;

        const uint8_t* row_src = src + static_cast<size_t>(first_column) * 4;
        uint8_t* row_dst = dst + static_cast<size_t>(first_column) * sizeof(TargetT);

        // With no whole step left, e.g. |first_column| 16 and a width of 20, the rows are skipped
        // altogether.
        for (int y = 0; y < height && first_column < wide; ++y)
        {
            const uint8_t* s = row_src;
            uint8_t* d = row_dst;

            for (int x = first_column; x < wide; x += 8, s += 32, d += 8 * sizeof(TargetT))
            {
                const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
                const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));

                __m128i value = _mm_or_si128(
                    _mm_or_si128(
                        scale8(channel8(lo, hi, red_shift, byte_mask), red_max, red_out),
                        scale8(channel8(lo, hi, green_shift, byte_mask), green_max, green_out)),
                    scale8(channel8(lo, hi, blue_shift, byte_mask), blue_max, blue_out));

                if constexpr (sizeof(TargetT) == 2)
                {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), value);
                }
                else
                {
                    // Keep the low byte of each lane, as the narrowing of the tables does.
                    value = _mm_and_si128(value, _mm_set1_epi16(0xFF));
                    // The pack clamps to 255, so without the mask a lane of 0x0123 would give 0xFF
                    // and not 0x23.
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(d),
                                     _mm_packus_epi16(value, value));
                }
            }

            row_src += src_stride;
            row_dst += dst_stride;
        }

        if (std::max(wide, first_column) < width)
        {
            // Gets the original pointers, because translateTable() adds the column offset itself.
            translateTable(src, src_stride, dst, dst_stride, width, height,
                           std::max(wide, first_column));
        }
    }

#if defined(ORVEL_PIXEL_AVX2)
    // Eight 32-bit pixels of each input give sixteen 16-bit lanes of one channel, in the
    // in-lane order of the packs: pixels 0-3, 8-11, 4-7, 12-15.
    __attribute__((target("avx2")))
    static __m256i channel8Avx2(__m256i lo, __m256i hi, __m128i shift, __m256i byte_mask)
    {
        // As in channel8(), values up to 255 pass the signed pack unchanged. The order is not
        // repaired here: the three channels share it, so translateScale8Avx2() can combine them
        // first and reorder once per step.
        return _mm256_packs_epi32(_mm256_and_si256(_mm256_srl_epi32(lo, shift), byte_mask),
                                  _mm256_and_si256(_mm256_srl_epi32(hi, shift), byte_mask));
    }

    // The same arithmetic as scale8() on sixteen lanes. The target attribute allows AVX2
    // instructions in this function alone, so it may only be reached through a mode that
    // chooseMode() picked after useAvx2() returned true.
    __attribute__((target("avx2")))
    static __m256i scale8Avx2(__m256i c, __m256i target_max, __m128i target_shift)
    {
        const __m256i x =
            _mm256_add_epi16(_mm256_mullo_epi16(c, target_max), _mm256_set1_epi16(127));
        const __m256i q = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)),
            8);
        return _mm256_sll_epi16(q, target_shift);
    }

    // Columns past the last whole step of 16 go to the SSE2 code and the tables.
    __attribute__((target("avx2")))
    void translateScale8Avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                             int width, int height) const
    {
        const __m256i byte_mask = _mm256_set1_epi32(0xFF);
        const __m128i red_shift = _mm_cvtsi32_si128(source_format_.redShift());
        const __m128i green_shift = _mm_cvtsi32_si128(source_format_.greenShift());
        const __m128i blue_shift = _mm_cvtsi32_si128(source_format_.blueShift());
        const __m256i red_max =
            _mm256_set1_epi16(static_cast<int16_t>(target_format_.redMax()));
        const __m256i green_max =
            _mm256_set1_epi16(static_cast<int16_t>(target_format_.greenMax()));
        const __m256i blue_max =
            _mm256_set1_epi16(static_cast<int16_t>(target_format_.blueMax()));
        const __m128i red_out = _mm_cvtsi32_si128(target_format_.redShift());
        const __m128i green_out = _mm_cvtsi32_si128(target_format_.greenShift());
        const __m128i blue_out = _mm_cvtsi32_si128(target_format_.blueShift());
        // Unit numbers for the 8-bit case: after the pack, units 0 and 1 hold pixels 0-3 and 8-11,
        // and units 4 and 5 hold 4-7 and 12-15, so 0, 4, 1, 5 puts the low half in picture order.
        const __m256i byte_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        const int wide = width & ~15;

        const uint8_t* row_src = src;
        uint8_t* row_dst = dst;

        for (int y = 0; y < height && wide > 0; ++y)
        {
            const uint8_t* s = row_src;
            uint8_t* d = row_dst;

            for (int x = 0; x < wide; x += 16, s += 64, d += 16 * sizeof(TargetT))
            {
                const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
                const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));

                __m256i value = _mm256_or_si256(
                    _mm256_or_si256(
                        scale8Avx2(channel8Avx2(lo, hi, red_shift, byte_mask), red_max,
                                   red_out),
                        scale8Avx2(channel8Avx2(lo, hi, green_shift, byte_mask), green_max,
                                   green_out)),
                    scale8Avx2(channel8Avx2(lo, hi, blue_shift, byte_mask), blue_max,
                               blue_out));

                if constexpr (sizeof(TargetT) == 2)
                {
                    // 0xD8 selects the 64-bit quarters 0, 2, 1, 3, which turns pixels 0-3, 8-11,
                    // 4-7, 12-15 into picture order.
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                                        _mm256_permute4x64_epi64(value, 0xD8));
                }
                else
                {
                    // Low byte of each lane; the packs leave groups of four pixels as 32-bit
                    // units 0-3, 8-11, 0-3, 8-11 | 4-7, 12-15, 4-7, 12-15.
                    value = _mm256_and_si256(value, _mm256_set1_epi16(0xFF));
                    value = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(value, value),
                                                        byte_order);
                    // The upper half repeats the same sixteen pixels, so the lower 16 bytes are
                    // all that is stored.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                                     _mm256_castsi256_si128(value));
                }
            }

            row_src += src_stride;
            row_dst += dst_stride;
        }

        if (wide < width)
            translateScale8(src, src_stride, dst, dst_stride, width, height, wide);
    }
#else
    // Keeps the switch in translate() compiling. useAvx2() returns false in such a build, so
    // chooseMode() does not pick this mode.
    void translateScale8Avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                             int width, int height) const
    {
        translateScale8(src, src_stride, dst, dst_stride, width, height, 0);
    }
#endif
#else
    // Without SSE2 chooseMode() returns TABLE, so this and the next two methods are there to let
    // translate() compile; the tables give the same pixels.
    void translateMask(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                       int width, int height) const
    {
        translateTable(src, src_stride, dst, dst_stride, width, height, 0);
    }

    void translateScale8(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width, int height, int first_column) const
    {
        translateTable(src, src_stride, dst, dst_stride, width, height, first_column);
    }

    void translateScale8Avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                             int width, int height) const
    {
        translateTable(src, src_stride, dst, dst_stride, width, height, 0);
    }
#endif

    // Rounded to the nearest target value.
    static void fillTable(std::vector<uint32_t>* table, uint32_t source_max, uint32_t target_max,
                          uint32_t target_shift)
    {
        // Adding half of |source_max| before the division rounds to nearest: from 255 to 31, 128
        // gives (3968 + 127) / 255 = 16, where plain division would give 15. Both ends are kept: 0
        // stays 0 and |source_max| becomes |target_max|.
        for (uint32_t i = 0; i <= source_max; ++i)
            (*table)[i] = ((i * target_max + source_max / 2) / source_max) << target_shift;
    }

    const PixelFormat source_format_;
    const PixelFormat target_format_;
    std::vector<uint32_t> red_table_;
    std::vector<uint32_t> green_table_;
    std::vector<uint32_t> blue_table_;
    Mode mode_ = Mode::TABLE;
};

// Translator for 8 and 16-bit sources. A pixel has at most 65536 possible values, so the finished
// target pixel is stored for each of them and translate() needs one lookup instead of three.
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
            // The top byte is set to 0xFF, which a 32-bit target keeps and the cast in translate()
            // drops for narrower ones. The translator for 32-bit sources sets no such bits.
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
        const uint32_t* const table = table_.data();

        for (int y = 0; y < height; ++y)
        {
            const uint8_t* src_row = src;
            uint8_t* dst_row = dst;

            for (int x = 0; x < width; ++x)
            {
                SourceT p;
                memcpy(&p, src_row, sizeof(p));

                // Any value of SourceT is a valid index; bits outside the channels were already
                // ignored by component() when the table was filled.
                const TargetT value = static_cast<TargetT>(table[p]);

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
        // With maxima 31 and 255, 16 gives 4080 / 31 = 131, where rounding would give 132; 31
        // still gives 255.
        return (c * target_max / source_max) << target_shift;
    }

    const PixelFormat source_format_;
    const PixelFormat target_format_;
    std::vector<uint32_t> table_;
};

// Picks the class by source size once the target type is known. A table over whole pixels would
// need 2^32 entries for a 32-bit source, so that case takes the tables per channel. Other sizes
// give a null pointer, which create() passes on.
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
void PixelTranslator::setAvx2AllowedForTesting(bool allowed)
{
    // Relaxed order is enough because the flag guards no other data. Passing true cannot turn AVX2
    // on where the processor lacks it, since useAvx2() requires both.
    g_avx2_allowed.store(allowed, std::memory_order_relaxed);
}

// static
std::unique_ptr<PixelTranslator> PixelTranslator::create(const PixelFormat& source_format,
                                                         const PixelFormat& target_format)
{
    // The tables divide by the source maxima and shift by both formats' shifts.
    if (!source_format.isValid() || !target_format.isValid())
        return nullptr;

    // Turns the target size into a type; together with createForTarget() this covers nine pairs of
    // sizes. Callers have to expect a null pointer, for an invalid format as well as for a size
    // not listed.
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
