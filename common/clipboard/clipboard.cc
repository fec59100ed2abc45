#include "common/clipboard/clipboard.h"

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <zstd.h>

namespace common {

namespace {

constexpr int kCompressionLevel = 8;

bool isValidUtf8(const std::string& text)
{
    return base::toValidUtf8(text) == text;
}

bool decompress(const std::string& in, std::string* out)
{
    if (in.empty())
        return false;

    const unsigned long long size = ZSTD_getFrameContentSize(in.data(), in.size());
    if (size == ZSTD_CONTENTSIZE_ERROR)
    {
        LOG(ERROR) << "Data not compressed by ZSTD";
        return false;
    }
    if (size == ZSTD_CONTENTSIZE_UNKNOWN)
    {
        LOG(ERROR) << "Original size unknown";
        return false;
    }
    if (size == 0)
        return false;

    // The size comes from the peer: check it before anything is allocated for it.
    if (size > Clipboard::kMaxDataSize)
    {
        LOG(ERROR) << "Clipboard text too large: " << size << " bytes (at most "
                   << Clipboard::kMaxDataSize << ")";
        return false;
    }

    out->resize(static_cast<size_t>(size));
    const size_t result = ZSTD_decompress(out->data(), out->size(), in.data(), in.size());
    if (ZSTD_isError(result))
    {
        LOG(ERROR) << "ZSTD_decompress failed: " << ZSTD_getErrorName(result);
        out->clear();
        return false;
    }

    out->resize(result);
    return true;
}

} // namespace

Clipboard::~Clipboard() = default;

void Clipboard::start(Delegate* delegate)
{
    delegate_ = delegate;
    init();
}

void Clipboard::injectClipboardEvent(const proto::ClipboardEvent& event)
{
    std::string data;

    if (event.mime_type() == kMimeTypeTextUtf8Zstd)
    {
        if (!decompress(event.data(), &data))
            return;
    }
    else if (event.mime_type() == kMimeTypeTextUtf8)
    {
        if (event.data().size() > kMaxDataSize)
        {
            LOG(ERROR) << "Clipboard text too large: " << event.data().size() << " bytes";
            return;
        }
        data = event.data();
    }
    else
    {
        LOG(WARNING) << "Unsupported mime type: " << event.mime_type();
        return;
    }

    // Broken text would reach every local application that pastes it.
    if (!isValidUtf8(data))
    {
        LOG(WARNING) << "Clipboard text from the peer is not valid UTF-8";
        return;
    }

    // Local text is read back in "\n" form: the peer's own text must compare equal in that
    // form, or it goes back to the peer.
    last_data_ = base::replaceCrLfByLf(data);
    // The peer holds its own text now, no longer the one sent to it.
    sent_data_.clear();
    setData(last_data_);
}

void Clipboard::forgetSentText()
{
    forget_sent_data_ = true;
}

void Clipboard::onData(const std::string& data)
{
    if (forget_sent_data_.exchange(false))
        sent_data_.clear();

    if (data == last_data_ || data == sent_data_)
        return;

    if (data.size() > kMaxDataSize)
    {
        // The peer would refuse it.
        LOG(WARNING) << "Clipboard text too large to send: " << data.size() << " bytes";
        return;
    }

    proto::ClipboardEvent event;

    if (data.size() <= kMaxUncompressedSize)
    {
        event.set_mime_type(kMimeTypeTextUtf8);
        event.set_data(data);
    }
    else
    {
        std::string compressed;
        compressed.resize(ZSTD_compressBound(data.size()));

        const size_t size = ZSTD_compress(compressed.data(), compressed.size(), data.data(),
                                          data.size(), kCompressionLevel);
        if (ZSTD_isError(size))
        {
            LOG(ERROR) << "ZSTD_compress failed: " << ZSTD_getErrorName(size);
            return;
        }

        compressed.resize(size);
        event.set_mime_type(kMimeTypeTextUtf8Zstd);
        event.set_data(std::move(compressed));
    }

    sent_data_ = data;
    if (delegate_)
        delegate_->onClipboardEvent(event);
}

} // namespace common
