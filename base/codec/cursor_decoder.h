#ifndef BASE_CODEC_CURSOR_DECODER_H
#define BASE_CODEC_CURSOR_DECODER_H

#include "base/memory/byte_array.h"
#include "proto/desktop_session.pb.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

typedef struct ZSTD_DCtx_s ZSTD_DCtx;

namespace base {

class MouseCursor;

// The client's half of the cursor shape cache: decompresses new shapes, mirrors the host's
// numbered cache of recent shapes and resolves the host's references into it. Used on one thread.
class CursorDecoder
{
public:
    static constexpr uint32_t kMinCacheSize = 2;
    static constexpr uint32_t kMaxCacheSize = 30;

    CursorDecoder();
    ~CursorDecoder();

    CursorDecoder(const CursorDecoder&) = delete;
    CursorDecoder& operator=(const CursorDecoder&) = delete;

    // Empty on failure; the cursor returned is never changed afterwards.
    std::shared_ptr<MouseCursor> decode(const proto::CursorShape& cursor_shape);

    int cachedCursors() const { return static_cast<int>(cache_.size()); }
    int takenCursorsFromCache() const { return taken_from_cache_; }

private:
    ByteArray decompressCursor(const proto::CursorShape& cursor_shape);

    struct DStreamDeleter
    {
        void operator()(ZSTD_DCtx* stream) const;
    };

    std::vector<std::shared_ptr<MouseCursor>> cache_;
    std::optional<size_t> cache_size_;
    std::unique_ptr<ZSTD_DCtx, DStreamDeleter> stream_;
    int taken_from_cache_ = 0;
};

} // namespace base

#endif // BASE_CODEC_CURSOR_DECODER_H
