#ifndef BASE_CODEC_CURSOR_ENCODER_H
#define BASE_CODEC_CURSOR_ENCODER_H

#include "base/threading/thread_checker.h"
#include "proto/desktop_session.pb.h"

#include <cstdint>
#include <memory>
#include <vector>

typedef struct ZSTD_CCtx_s ZSTD_CCtx;

namespace base {

class MouseCursor;

// Turns cursor images into CursorShape messages. The encoder and the receiver keep the same cache
// of the last 30 shapes, so a repeated shape travels as its cache index alone. One encoder per
// client, used on one thread.
class CursorEncoder
{
public:
    static constexpr size_t kCacheSize = 30;
    static constexpr int kCompressionLevel = 8;
    static constexpr int kDefaultDpi = 96;

    CursorEncoder();
    ~CursorEncoder();

    CursorEncoder(const CursorEncoder&) = delete;
    CursorEncoder& operator=(const CursorEncoder&) = delete;

    // |shape| is the caller's cleared message. False when nothing is to be sent.
    bool encode(const MouseCursor& mouse_cursor, proto::CursorShape* shape);

    // DJB2 over the image, then over width, height and hotspot: the same pixels with another
    // geometry are a different shape.
    static uint32_t hashCursor(const MouseCursor& mouse_cursor);

private:
    bool compressCursor(const MouseCursor& mouse_cursor, proto::CursorShape* shape);

    struct CStreamDeleter
    {
        void operator()(ZSTD_CCtx* stream) const;
    };

    std::unique_ptr<ZSTD_CCtx, CStreamDeleter> stream_;
    std::vector<uint32_t> cache_;
    // Bound by the first cursor: the cache belongs to the one thread that encodes.
    ThreadChecker thread_checker_{ ThreadChecker::Binding::FIRST_USE };
};

} // namespace base

#endif // BASE_CODEC_CURSOR_ENCODER_H
