/*
 * Tests the platform-independent part of Clipboard without a window system. One subclass records
 * the text it is told to put on the clipboard, and a delegate records the events meant for the
 * peer. onData() plays a local copy and injectClipboardEvent() plays the peer; the results are
 * checked straight after each call, so no thread or waiting is involved. The fixture calls start()
 * first to connect the recorder.
 */
#include "common/clipboard/clipboard.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <optional>
#include <vector>

namespace common {

namespace {

class TestClipboard final : public Clipboard
{
public:
    using Clipboard::onData;

    // Gets one entry per setData() call, so it stays empty when an event is refused.
    std::vector<std::string> written;

protected:
    void init() final {}
    void setData(const std::string& data) final { written.push_back(data); }
};

class EventRecorder final : public Clipboard::Delegate
{
public:
    void onClipboardEvent(const proto::ClipboardEvent& event) final { events.push_back(event); }
    std::vector<proto::ClipboardEvent> events;
};

proto::ClipboardEvent makeEvent(const std::string& mime_type, const std::string& data)
{
    proto::ClipboardEvent event;
    event.set_mime_type(mime_type);
    event.set_data(data);
    return event;
}

// Level 3 differs from the level 8 expected of outgoing text, so these frames also show that the
// receiving side does not depend on the level.
std::string zstdFrame(const std::string& text)
{
    std::string out(ZSTD_compressBound(text.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
    return out;
}

class ClipboardTest : public testing::Test
{
protected:
    void SetUp() override { clipboard.start(&recorder); }

    TestClipboard clipboard;
    EventRecorder recorder;
};

} // namespace

TEST_F(ClipboardTest, LocalTextUsesPlainFormUpTo512BytesAndZstdLevel8Above)
{
    const std::string text512(512, 'a');
    // 511 + 2 = 513 bytes but only 512 characters: the text is compressed only if the threshold
    // counts bytes.
    const std::string text513 = std::string(511, 'b') + "\xC3\xA9"; // ends in a two-byte character

    clipboard.onData(text512);
    clipboard.onData(text513);
    ASSERT_EQ(recorder.events.size(), 2u);

    EXPECT_EQ(recorder.events[0].mime_type(), "text/plain; charset=UTF-8");
    EXPECT_EQ(recorder.events[0].data(), text512);

    const proto::ClipboardEvent& compressed = recorder.events[1];
    EXPECT_EQ(compressed.mime_type(), "text/plain; charset=UTF-8; compression=ZSTD");
    EXPECT_EQ(ZSTD_getFrameContentSize(compressed.data().data(), compressed.data().size()), 513u);
    // Comparing whole frames pins the compression level as well as the content.
    EXPECT_EQ(compressed.data(), [&]() {
        std::string out(ZSTD_compressBound(text513.size()), '\0');
        out.resize(ZSTD_compress(out.data(), out.size(), text513.data(), text513.size(), 8));
        return out;
    }());

    // The peer gets the identical text back.
    TestClipboard peer;
    // This end only receives, so it needs no delegate.
    peer.start(nullptr);
    peer.injectClipboardEvent(compressed);
    ASSERT_EQ(peer.written.size(), 1u);
    EXPECT_EQ(peer.written[0], text513);
}

TEST_F(ClipboardTest, TextFromThePeerIsNotEchoedBack)
{
    clipboard.injectClipboardEvent(makeEvent(Clipboard::kMimeTypeTextUtf8, "from peer"));
    ASSERT_EQ(clipboard.written, std::vector<std::string>{"from peer"});

    // The platform reads back what was written, and later the user copies the same text again.
    clipboard.onData("from peer");
    // The second call checks that the peer's text is still remembered after the first read back.
    clipboard.onData("from peer");
    EXPECT_TRUE(recorder.events.empty());

    // Different text does go out, so the silence above comes from the match.
    clipboard.onData("local");
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].data(), "local");
}

TEST_F(ClipboardTest, RefusedEventsLeaveTheClipboardUntouched)
{
    // A frame of 17 MiB of zeros is tiny; its header announces the size.
    const std::string oversize = zstdFrame(std::string(Clipboard::kMaxDataSize + 1024 * 1024, '\0'));
    // The compressed size gives no hint of the excess, so the announced size has to be checked.
    ASSERT_LT(oversize.size(), 4096u);

    std::string no_size_frame(ZSTD_compressBound(5), '\0');
    {
        ZSTD_CCtx* context = ZSTD_createCCtx();
        // Leaves the content size out of the header; the frame is otherwise valid and holds
        // "hello".
        ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
        no_size_frame.resize(ZSTD_compress2(context, no_size_frame.data(),
                                            no_size_frame.size(), "hello", 5));
        ZSTD_freeCCtx(context);
    }

    std::string corrupt = zstdFrame(std::string(600, 'x'));
    // The header survives the cut and still announces 600 bytes, so the fault shows only when
    // decompressing.
    corrupt.resize(corrupt.size() - 3);

    // The UTF-8 cases cover bytes that never occur in it (FF FE), an overlong "/" (C0 AF) and an
    // encoded surrogate, U+D800 (ED A0 80). The last sits behind 600 valid bytes in a sound frame,
    // so the check has to run on the decompressed text.
    const struct
    {
        const char* name;
        proto::ClipboardEvent event;
    } kCases[] = {
        {"other mime type", makeEvent("text/html", "<b>x</b>")},
        {"mime type with other case", makeEvent("Text/Plain; charset=UTF-8", "x")},
        {"compressed but not zstd", makeEvent(Clipboard::kMimeTypeTextUtf8Zstd, "plain text")},
        {"compressed and empty", makeEvent(Clipboard::kMimeTypeTextUtf8Zstd, "")},
        {"frame without size", makeEvent(Clipboard::kMimeTypeTextUtf8Zstd, no_size_frame)},
        {"truncated frame", makeEvent(Clipboard::kMimeTypeTextUtf8Zstd, corrupt)},
        {"announces more than 16 MiB", makeEvent(Clipboard::kMimeTypeTextUtf8Zstd, oversize)},
        {"invalid UTF-8", makeEvent(Clipboard::kMimeTypeTextUtf8, "ab\xFF\xFE")},
        {"overlong UTF-8", makeEvent(Clipboard::kMimeTypeTextUtf8, "\xC0\xAF")},
        {"invalid UTF-8 compressed", makeEvent(Clipboard::kMimeTypeTextUtf8Zstd,
                                               zstdFrame(std::string(600, 'y') + "\xED\xA0\x80"))},
    };

    for (const auto& test_case : kCases)
    {
        clipboard.injectClipboardEvent(test_case.event);
        EXPECT_TRUE(clipboard.written.empty()) << test_case.name;
        // Keeps one failing case from failing those after it.
        clipboard.written.clear();
    }

    // Refused text does not count as the peer's: copying it locally sends it.
    clipboard.onData("x");
    // "x" arrived above under the mime type with other case.
    EXPECT_EQ(recorder.events.size(), 1u);
}

TEST_F(ClipboardTest, CompressedTextUpToTheCapIsApplied)
{
    // Exactly at the cap, which is therefore inclusive.
    const std::string text(Clipboard::kMaxDataSize, 'z');
    clipboard.injectClipboardEvent(makeEvent(Clipboard::kMimeTypeTextUtf8Zstd, zstdFrame(text)));
    ASSERT_EQ(clipboard.written.size(), 1u);
    EXPECT_EQ(clipboard.written[0], text);
}

} // namespace common
