#ifndef BASE_DESKTOP_DIFFER_H
#define BASE_DESKTOP_DIFFER_H

#include "base/desktop/geometry.h"

#include <cstdint>
#include <memory>

namespace base {

class Region;

// Finds the changed part of an ARGB picture against the previous picture of the same size, in
// 16 x 16 blocks merged into few rectangles. One differ serves one picture size.
class Differ
{
public:
    explicit Differ(const Size& size);
    ~Differ();

    Differ(const Differ&) = delete;
    Differ& operator=(const Differ&) = delete;

    // Both buffers hold a picture of the constructor's size with a stride of width x 4 bytes.
    void calcDirtyRegion(const uint8_t* prev_image, const uint8_t* curr_image, Region* region);

    using DiffFullBlockFunc = uint8_t (*)(const uint8_t*, const uint8_t*, int);

    // 1 when any byte of the 16 rows of 64 bytes differs.
    static uint8_t diffFullBlockC(const uint8_t* image1, const uint8_t* image2, int bytes_per_row);
    static uint8_t diffFullBlockSSE2(const uint8_t* image1, const uint8_t* image2,
                                     int bytes_per_row);
    // 1 when any byte of |height| rows of |bytes_per_block| bytes differs.
    static uint8_t diffPartialBlock(const uint8_t* prev_image, const uint8_t* curr_image,
                                    int bytes_per_row, int bytes_per_block, int height);

    static DiffFullBlockFunc diffFunction();

private:
    void markDirtyBlocks(const uint8_t* prev_image, const uint8_t* curr_image);
    void mergeBlocks(Region* region);

    const Rect screen_rect_;
    const int bytes_per_row_;
    const int diff_width_;
    const int diff_height_;
    const int full_blocks_x_;
    const int full_blocks_y_;
    const int partial_column_width_;
    const int partial_row_height_;
    const int block_stride_;

    std::unique_ptr<uint8_t[]> diff_info_;
    const DiffFullBlockFunc diff_full_block_func_;
};

} // namespace base

#endif // BASE_DESKTOP_DIFFER_H
