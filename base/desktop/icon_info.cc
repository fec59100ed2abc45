/*
 * Turns a mask and an optional colour image into one premultiplied cursor. The bitmaps are checked
 * against their sizes first, since the later loops index without checks. Colour with alpha of its
 * own skips the mask; other images get their alpha from applyMask(), and premultiplying comes last
 * because the mask step works on straight colour.
 */
#include "base/desktop/icon_info.h"

#include "base/desktop/mouse_cursor.h"
#include "base/logging.h"

#include <cstring>

namespace base {

namespace {

constexpr uint32_t kMaskSet = 0x00FFFFFF;
constexpr uint32_t kOpaqueBlack = 0xFF000000;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr uint32_t kAlphaMask = 0xFF000000;

// One pixel with nonzero alpha is enough for the whole image to count as having alpha.
bool hasAlpha(const uint32_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (pixels[i] & kAlphaMask)
            return true;
    }
    return false;
}

// Mask set and image zero gives transparent; mask set and image nonzero gives black with an
// outline. Where the mask is clear, the XOR turns zero alpha into full: 0x00112233 becomes
// 0xFF112233.
void applyMask(const uint32_t* mask, uint32_t* image, int width, int height)
{
    const size_t count = static_cast<size_t>(width) * height;
    bool needs_outline = false;

    for (size_t i = 0; i < count; ++i)
    {
        if (mask[i] == kMaskSet)
        {
            if (image[i])
            {
                // Inverts the screen: drawn black, outlined below.
                image[i] = kOpaqueBlack;
                needs_outline = true;
            }
            else
            {
                image[i] = 0;
            }
        }
        else
        {
            image[i] ^= kAlphaMask;
        }
    }

    if (!needs_outline)
        return;

    // Scanning in place is sound because the outline is white and only black neighbours count, so
    // it never grows from itself. Diagonal neighbours do not count, and the edge tests keep the
    // reads inside the image.
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            uint32_t* pixel = image + static_cast<size_t>(y) * width + x;
            if (*pixel)
                continue;

            const bool black_neighbour =
                (y > 0 && pixel[-width] == kOpaqueBlack) ||
                (y < height - 1 && pixel[width] == kOpaqueBlack) ||
                (x > 0 && pixel[-1] == kOpaqueBlack) ||
                (x < width - 1 && pixel[1] == kOpaqueBlack);
            if (black_neighbour)
                *pixel = kOpaqueWhite;
        }
    }
}

// Division rounds down: at alpha 128, 64 becomes 64 * 128 / 255 = 32. The alpha byte stays as it
// is.
void premultiply(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i, bytes += 4)
    {
        const uint32_t alpha = bytes[3];
        bytes[0] = static_cast<uint8_t>(bytes[0] * alpha / 255);
        bytes[1] = static_cast<uint8_t>(bytes[1] * alpha / 255);
        bytes[2] = static_cast<uint8_t>(bytes[2] * alpha / 255);
    }
}

} // namespace

std::unique_ptr<MouseCursor> mouseCursorFromIconInfo(const IconInfo& info)
{
    const int width = info.mask_size.width();
    int height = info.mask_size.height();
    const bool monochrome = info.color.empty();

    constexpr int kMaxSide = MouseCursor::kMaxSide;
    // A height above kMaxSide is allowed only for a monochrome mask, which is halved later and so
    // must be even.
    if (width < 1 || height < 1 || width > kMaxSide || height > 2 * kMaxSide ||
        info.mask.size() != static_cast<size_t>(width) * height ||
        (!monochrome && (info.color.size() != info.mask.size() || height > kMaxSide)) ||
        (monochrome && (height % 2 != 0)))
    {
        LOG(WARNING) << "Cursor bitmaps do not match their size: " << info.mask_size;
        return nullptr;
    }

    std::vector<uint32_t> image;
    const uint32_t* and_mask = info.mask.data();

    if (!monochrome)
    {
        image = info.color;
        if (!hasAlpha(image.data(), image.size()))
            applyMask(and_mask, image.data(), width, height);
    }
    else
    {
        // For a 32 x 64 mask the image starts at entry 1024, while |and_mask| still points at the
        // upper half.
        height /= 2;
        const size_t half = static_cast<size_t>(width) * height;
        image.assign(info.mask.begin() + static_cast<ptrdiff_t>(half), info.mask.end());
        applyMask(and_mask, image.data(), width, height);
    }

    ByteArray bytes(image.size() * 4);
    memcpy(bytes.data(), image.data(), bytes.size());
    premultiply(bytes.data(), image.size());

    return std::make_unique<MouseCursor>(std::move(bytes), Size(width, height), info.hotspot);
}

} // namespace base
