/*
 * Compares two pictures block by block and turns the changed blocks into rectangles.
 * markDirtyBlocks() writes one byte per block into diff_info_; mergeBlocks() reads them back,
 * joins neighbours and clears each byte it uses, so the map is all zero again between runs. The
 * constructor fixes the grid for one size and picks the comparison for full blocks, while the
 * smaller blocks at the right and bottom edges go through diffPartialBlock(). Both steps work on
 * the same map, so one object runs one calculation at a time.
 */
#include "base/desktop/differ.h"

#include "base/desktop/region.h"
#include "base/logging.h"

#include <libyuv/cpu_id.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base {

namespace {

constexpr int kBlockSize = 16;
constexpr int kBytesPerPixel = 4;
constexpr int kBytesPerBlockRow = kBlockSize * kBytesPerPixel;

// True only if the build contains the SSE2 code and the processor running it reports SSE2.
bool hasSSE2()
{
#if defined(__SSE2__)
    return libyuv::TestCpuFlag(libyuv::kCpuHasSSE2) != 0;
#else
    return false;
#endif
}

} // namespace

// The map has one column and one row more than the picture has blocks, and make_unique zeroes it.
// For 1366 x 768 there are 85 full columns and a partial one of 6 pixels, so diff_width_ is 86 + 1
// = 87; there are 48 full rows and no partial one, so diff_height_ is 48 + 1 = 49. The order of
// the initializers follows the member declarations, because later ones use earlier ones.
Differ::Differ(const Size& size)
    : screen_rect_(Rect::makeSize(size)),
      bytes_per_row_(size.width() * kBytesPerPixel),
      diff_width_((size.width() + kBlockSize - 1) / kBlockSize + 1),
      diff_height_((size.height() + kBlockSize - 1) / kBlockSize + 1),
      full_blocks_x_(size.width() / kBlockSize),
      full_blocks_y_(size.height() / kBlockSize),
      partial_column_width_(size.width() - full_blocks_x_ * kBlockSize),
      partial_row_height_(size.height() - full_blocks_y_ * kBlockSize),
      block_stride_(bytes_per_row_ * kBlockSize),
      diff_info_(std::make_unique<uint8_t[]>(static_cast<size_t>(diff_width_) * diff_height_)),
      diff_full_block_func_(diffFunction())
{
    LOG(INFO) << "Screen size: " << size;
    LOG(INFO) << "Bytes per row: " << bytes_per_row_;
    LOG(INFO) << "Diff size: " << diff_width_ << "x" << diff_height_;
    LOG(INFO) << "Full blocks: " << full_blocks_x_ << "x" << full_blocks_y_;
    LOG(INFO) << "Partial column: " << partial_column_width_;
    LOG(INFO) << "Partial row: " << partial_row_height_;
    LOG(INFO) << "Block stride: " << block_stride_;

    if (hasSSE2())
        LOG(INFO) << "SSE2 differ loaded";
    else
        LOG(INFO) << "C differ loaded";
}

Differ::~Differ() = default;

// static
uint8_t Differ::diffFullBlockC(const uint8_t* image1, const uint8_t* image2, int bytes_per_row)
{
    for (int y = 0; y < kBlockSize; ++y)
    {
        // memcmp of 64 bytes is the same comparison as sixteen 32-bit words, without the
        // unaligned word loads.
        if (memcmp(image1, image2, kBytesPerBlockRow) != 0)
            return 1U;

        image1 += bytes_per_row;
        image2 += bytes_per_row;
    }

    return 0U;
}

// static
uint8_t Differ::diffFullBlockSSE2(const uint8_t* image1, const uint8_t* image2, int bytes_per_row)
{
#if defined(__SSE2__)
    for (int y = 0; y < kBlockSize; ++y)
    {
        // Rows are only 4-byte multiples long, so a block may start at any such address; the loads
        // below are the unaligned kind.
        const __m128i* i1 = reinterpret_cast<const __m128i*>(image1);
        const __m128i* i2 = reinterpret_cast<const __m128i*>(image2);

        // The sum of absolute differences of 16 bytes is zero exactly when they are equal. Four
        // such loads cover the 64 bytes of a block row.
        __m128i acc = _mm_sad_epu8(_mm_loadu_si128(i1), _mm_loadu_si128(i2));
        acc = _mm_adds_epu16(acc, _mm_sad_epu8(_mm_loadu_si128(i1 + 1), _mm_loadu_si128(i2 + 1)));
        acc = _mm_adds_epu16(acc, _mm_sad_epu8(_mm_loadu_si128(i1 + 2), _mm_loadu_si128(i2 + 2)));
        acc = _mm_adds_epu16(acc, _mm_sad_epu8(_mm_loadu_si128(i1 + 3), _mm_loadu_si128(i2 + 3)));

        // Each 64-bit half holds a sum of at most 8 x 255 x 4 in its low 16 bits.
        const int sum = _mm_cvtsi128_si32(acc) | _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
        if (sum)
            return 1U;

        image1 += bytes_per_row;
        image2 += bytes_per_row;
    }

    return 0U;
#else
    return diffFullBlockC(image1, image2, bytes_per_row);
#endif
}

// static
uint8_t Differ::diffPartialBlock(const uint8_t* prev_image, const uint8_t* curr_image,
                                 int bytes_per_row, int bytes_per_block, int height)
{
    for (int y = 0; y < height; ++y)
    {
        if (memcmp(prev_image, curr_image, static_cast<size_t>(bytes_per_block)) != 0)
            return 1U;

        prev_image += bytes_per_row;
        curr_image += bytes_per_row;
    }

    return 0U;
}

// static
Differ::DiffFullBlockFunc Differ::diffFunction()
{
    // Chosen once per object, in the constructor, so the loop over the blocks pays for no
    // processor check.
    return hasSSE2() ? &Differ::diffFullBlockSSE2 : &Differ::diffFullBlockC;
}

void Differ::markDirtyBlocks(const uint8_t* prev_image, const uint8_t* curr_image)
{
    uint8_t* is_different = diff_info_.get();

    const uint8_t* prev_block_row_start = prev_image;
    const uint8_t* curr_block_row_start = curr_image;

    for (int y = 0; y < full_blocks_y_; ++y)
    {
        const uint8_t* prev_block = prev_block_row_start;
        const uint8_t* curr_block = curr_block_row_start;
        // Rows of the map are diff_width_ apart, not full_blocks_x_, because of the partial and
        // spare columns.
        uint8_t* diff_row = is_different + y * diff_width_;

        for (int x = 0; x < full_blocks_x_; ++x)
        {
            diff_row[x] = diff_full_block_func_(prev_block, curr_block, bytes_per_row_);
            prev_block += kBytesPerBlockRow;
            curr_block += kBytesPerBlockRow;
        }

        // The inner loop has left both pointers just past the last full block, which is where the
        // partial column begins. Only its real pixels are compared: 6 pixels are 24 bytes, and
        // reading 64 would run into the next picture row.
        if (partial_column_width_)
        {
            diff_row[full_blocks_x_] = diffPartialBlock(prev_block, curr_block, bytes_per_row_,
                                                        partial_column_width_ * kBytesPerPixel,
                                                        kBlockSize);
        }

        // Moves down 16 picture rows; for a width of 1366 that is 5464 x 16 = 87424 bytes.
        prev_block_row_start += block_stride_;
        curr_block_row_start += block_stride_;
    }

    // The row starts now point at the first picture row below the full blocks. Comparing only
    // partial_row_height_ rows keeps the reads inside the buffers.
    if (partial_row_height_)
    {
        const uint8_t* prev_block = prev_block_row_start;
        const uint8_t* curr_block = curr_block_row_start;
        uint8_t* diff_row = is_different + full_blocks_y_ * diff_width_;

        for (int x = 0; x < full_blocks_x_; ++x)
        {
            diff_row[x] = diffPartialBlock(prev_block, curr_block, bytes_per_row_,
                                           kBytesPerBlockRow, partial_row_height_);
            prev_block += kBytesPerBlockRow;
            curr_block += kBytesPerBlockRow;
        }

        if (partial_column_width_)
        {
            diff_row[full_blocks_x_] = diffPartialBlock(prev_block, curr_block, bytes_per_row_,
                                                        partial_column_width_ * kBytesPerPixel,
                                                        partial_row_height_);
        }
    }
}

// Greedy merge: the first marked block in reading order is widened to the right, then that whole
// run is extended downwards. With blocks (0,0), (1,0), (0,1), (1,1) and (2,1) marked, the first
// rectangle takes the 2 x 2 square and block (2,1) becomes one of its own.
void Differ::mergeBlocks(Region* region)
{
    uint8_t* is_diff_row_start = diff_info_.get();

    // The spare row and column are never marked, so every scan stops inside the array.
    for (int y = 0; y < diff_height_; ++y)
    {
        uint8_t* is_different = is_diff_row_start;

        for (int x = 0; x < diff_width_; ++x)
        {
            if (!*is_different)
            {
                ++is_different;
                continue;
            }

            *is_different = 0;

            // Flags are cleared as they are absorbed, so no block can end up in two rectangles.
            int width = 1;
            uint8_t* right = is_different + 1;
            while (*right)
            {
                *right++ = 0;
                ++width;
            }

            int height = 1;
            uint8_t* bottom = is_different + diff_width_;
            for (;;)
            {
                // The rectangle grows by a row only if all blocks under the run are marked. Marked
                // blocks beside the run are left for a later rectangle.
                bool full_row = true;
                for (int i = 0; i < width; ++i)
                {
                    if (!bottom[i])
                    {
                        full_row = false;
                        break;
                    }
                }

                if (!full_row)
                    break;

                memset(bottom, 0, static_cast<size_t>(width));
                bottom += diff_width_;
                ++height;
            }

            Rect rect = Rect::makeLTRB(x * kBlockSize, y * kBlockSize,
                                       (x + width) * kBlockSize, (y + height) * kBlockSize);
            // Blocks at the right and bottom edges may reach past the picture: column 85 of a 1366
            // wide picture ends at 1376 and is cut to 1366.
            rect.intersectWith(screen_rect_);
            if (!rect.isEmpty())
                region->addRect(rect);

            // The loop adds the last step itself. From x = 2 with a width of 3, x becomes 4 here
            // and 5 in the loop header, matching the pointer's move by 3.
            x += width - 1;
            is_different += width;
        }

        is_diff_row_start += diff_width_;
    }
}

void Differ::calcDirtyRegion(const uint8_t* prev_image, const uint8_t* curr_image, Region* region)
{
    region->clear();
    markDirtyBlocks(prev_image, curr_image);
    mergeBlocks(region);
}

} // namespace base
