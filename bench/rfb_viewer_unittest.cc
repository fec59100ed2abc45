/*
 * Checks the benchmark's VNC viewer against update messages written here byte by byte.
 * UpdateWriter appends each rectangle to a message and, for well-formed ones, paints the same
 * pixels into its own picture, so one call gives both the input and the expected result. Server
 * runs on its own thread, goes through the handshake and plays those bytes to the viewer over a
 * Unix socket. A test fills the writer first, then makes the server, then the viewer, and compares
 * pixels or looks for the reason of failure. The writer's zlib streams and picture carry over
 * between rectangles, so calls must come in the order the viewer decodes them.
 */
#include "bench/rfb_viewer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace bench {

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 64;
// The server's first picture, all of one colour.
constexpr uint32_t kFirstColor = 0x0A141E;

// High byte first, as RFB sends its integers: 300 goes out as 1, 44. Bits above the lowest 16 are
// dropped.
void putU16(std::vector<uint8_t>* out, int value)
{
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

void putU32(std::vector<uint8_t>* out, uint32_t value)
{
    putU16(out, static_cast<int>(value >> 16));
    putU16(out, static_cast<int>(value & 0xFFFF));
}

// Red, green, blue, the three-byte pixel Tight uses: 0x0A141E goes out as 10, 20, 30. The top byte
// is not sent.
void putRgb(std::vector<uint8_t>* out, uint32_t pixel)
{
    out->push_back(static_cast<uint8_t>(pixel >> 16));
    out->push_back(static_cast<uint8_t>(pixel >> 8));
    out->push_back(static_cast<uint8_t>(pixel));
}

// The updates a server sends, written as the protocol lays them out; also the picture they make.
class UpdateWriter
{
public:
    // The picture starts as the one Server sends first, so expected() is also right where no
    // rectangle of the update lands. The streams were zeroed by their initializer, which
    // deflateInit needs: null allocators make zlib use its own.
    UpdateWriter()
        : picture_(static_cast<size_t>(kWidth) * kHeight, kFirstColor)
    {
        for (z_stream& stream : streams_)
            deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    }

    ~UpdateWriter()
    {
        for (z_stream& stream : streams_)
            deflateEnd(&stream);
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    uint32_t expected(int x, int y) const { return picture_[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)]; }

    // |rects| must equal the number of rectangles written afterwards; nothing here counts them.
    // The two zeros are the message type and its padding.
    void beginUpdate(int rects)
    {
        bytes_.insert(bytes_.end(), { 0, 0 });
        putU16(&bytes_, rects);
    }

    // Writes the header alone and paints nothing, so the broken cases can follow it with bytes of
    // their own. A negative |encoding| goes out as its two's complement.
    void rectHeader(int x, int y, int w, int h, int32_t encoding)
    {
        putU16(&bytes_, x);
        putU16(&bytes_, y);
        putU16(&bytes_, w);
        putU16(&bytes_, h);
        putU32(&bytes_, static_cast<uint32_t>(encoding));
    }

    void fill(int x, int y, int w, int h, uint32_t color)
    {
        rectHeader(x, y, w, h, 7);
        // The high four bits, 8, mean a fill; the low four would reset zlib streams, and none is.
        // One colour follows for the whole rectangle, with no length.
        bytes_.push_back(0x80);
        putRgb(&bytes_, color);
        paint(x, y, w, h, [color](int, int) { return color; });
    }

    // |pixel| gets coordinates within the rectangle and is called once for the bytes and again by
    // paint(), so it must give the same answer each time. This holds for the other writers that
    // take a function too.
    void raw(int x, int y, int w, int h, const std::function<uint32_t(int, int)>& pixel)
    {
        rectHeader(x, y, w, h, 0);
        for (int row = 0; row < h; ++row)
        {
            for (int column = 0; column < w; ++column)
            {
                const uint32_t value = pixel(column, row);
                // Four bytes with the lowest first, unlike Tight's pixels: 0x0A141E goes out as 1E
                // 14 0A 00.
                for (int shift : { 0, 8, 16, 24 })
                    bytes_.push_back(static_cast<uint8_t>(value >> shift));
            }
        }
        paint(x, y, w, h, pixel);
    }

    // Basic compression with the copy filter (explicit or not) on |stream|, reset first if asked.
    void copy(int x, int y, int w, int h, int stream, bool explicit_filter, bool reset,
              const std::function<uint32_t(int, int)>& pixel)
    {
        rectHeader(x, y, w, h, 7);
        // control() may reset the deflate stream, so it has to run before compressed() puts this
        // rectangle's data through it.
        bytes_.push_back(control(stream, explicit_filter, reset));
        if (explicit_filter)
            bytes_.push_back(0);
        std::vector<uint8_t> data;
        for (int row = 0; row < h; ++row)
        {
            for (int column = 0; column < w; ++column)
                putRgb(&data, pixel(column, row));
        }
        compressed(stream, data);
        paint(x, y, w, h, pixel);
    }

    void palette(int x, int y, int w, int h, int stream, const std::vector<uint32_t>& colors,
                 const std::function<int(int, int)>& index)
    {
        rectHeader(x, y, w, h, 7);
        bytes_.push_back(control(stream, true, false));
        bytes_.push_back(1);
        // The count goes out less one, so 2 colours are sent as 1 and 256 still fit the byte.
        bytes_.push_back(static_cast<uint8_t>(colors.size() - 1));
        for (uint32_t color : colors)
            putRgb(&bytes_, color);
        std::vector<uint8_t> data;
        for (int row = 0; row < h; ++row)
        {
            // Two colours take one bit per pixel, and each row starts on a new byte. A row of 13
            // pixels takes two bytes, so 7 rows make 14. Larger palettes take a whole byte per
            // pixel.
            if (colors.size() == 2)
            {
                for (int byte = 0; byte < (w + 7) / 8; ++byte)
                {
                    uint8_t bits = 0;
                    // The leftmost pixel is the highest bit. In a row of 13, the second byte holds
                    // columns 8 to 12 in its upper five bits and the other three stay zero.
                    for (int bit = 0; bit < 8 && byte * 8 + bit < w; ++bit)
                        bits |= static_cast<uint8_t>(index(byte * 8 + bit, row) << (7 - bit));
                    data.push_back(bits);
                }
            }
            else
            {
                for (int column = 0; column < w; ++column)
                    data.push_back(static_cast<uint8_t>(index(column, row)));
            }
        }
        compressed(stream, data);
        paint(x, y, w, h, [&](int column, int row) { return colors[static_cast<size_t>(index(column, row))]; });
    }

    // Sends each colour component as its difference from a prediction made of the pixels to the
    // left, above, and above to the left. Those come from the source pixels, which equal the
    // decoded ones because the filter loses nothing.
    void gradient(int x, int y, int w, int h, int stream, bool reset, const std::function<uint32_t(int, int)>& pixel)
    {
        rectHeader(x, y, w, h, 7);
        bytes_.push_back(control(stream, true, reset));
        bytes_.push_back(2);
        auto component = [&](int column, int row, int c)
        {
            // Neighbours outside the rectangle count as 0, whatever the screen holds there, so the
            // first pixel is sent as its full value.
            if (column < 0 || row < 0)
                return 0;
            return static_cast<int>((pixel(column, row) >> (16 - 8 * c)) & 0xFF);
        };
        std::vector<uint8_t> data;
        for (int row = 0; row < h; ++row)
        {
            for (int column = 0; column < w; ++column)
            {
                for (int c = 0; c < 3; ++c)
                {
                    // Left plus above less the corner, held to a byte. For red in smooth() at 1,1
                    // that is 40 + 46 - 40 = 46, the actual value, so 0 is sent; at 1,0 it is 40
                    // and 6 is sent.
                    const int predicted = std::clamp(component(column - 1, row, c) + component(column, row - 1, c) -
                                                     component(column - 1, row - 1, c), 0, 255);
                    // The difference wraps modulo 256: 10 predicted as 250 is sent as 16, and 250
                    // + 16 wraps back to 10.
                    data.push_back(static_cast<uint8_t>(component(column, row, c) - predicted));
                }
            }
        }
        compressed(stream, data);
        paint(x, y, w, h, pixel);
    }

    // A JPEG of |jpeg_w| x |jpeg_h| in a rectangle of |w| x |h|.
    void jpeg(int x, int y, int w, int h, int jpeg_w, int jpeg_h, const std::function<uint32_t(int, int)>& pixel)
    {
        rectHeader(x, y, w, h, 7);
        bytes_.push_back(0x90);
        std::vector<uint8_t> rgb;
        for (int row = 0; row < jpeg_h; ++row)
        {
            for (int column = 0; column < jpeg_w; ++column)
                putRgb(&rgb, pixel(column, row));
        }
        tjhandle handle = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        // A null buffer makes the library allocate the output, so it is copied into the message
        // before tjFree. Quality 100 without chroma subsampling keeps the loss small enough for
        // the tolerance in ReadsTightJpeg.
        tjCompress2(handle, rgb.data(), jpeg_w, 0, jpeg_h, TJPF_RGB, &out, &size, TJSAMP_444, 100, 0);
        compactLength(size);
        bytes_.insert(bytes_.end(), out, out + size);
        tjFree(out);
        tjDestroy(handle);
        paint(x, y, w, h, pixel);
    }

    void copyRect(int x, int y, int w, int h, int from_x, int from_y)
    {
        rectHeader(x, y, w, h, 1);
        putU16(&bytes_, from_x);
        putU16(&bytes_, from_y);
        // Source and target may overlap, so the pixels come from a copy. Moving 4,8 to 10,12
        // writes pixel 10,12 first and needs its old value later, for 16,16.
        const std::vector<uint32_t> before = picture_;
        paint(x, y, w, h, [&](int column, int row)
              { return before[static_cast<size_t>(from_y + row) * kWidth + static_cast<size_t>(from_x + column)]; });
    }

    // A |w| x |h| rectangle at 0,0 with the copy filter whose zlib data holds |size| bytes,
    // whatever it should hold.
    void copyOfSize(int w, int h, size_t size)
    {
        // The header and control byte promise |w| * |h| * 3 bytes of pixels on stream 0 with the
        // implied copy filter; |size| may differ from that. Nothing is painted. A promise of at
        // least 12 bytes is needed for the viewer to expect a length and zlib data.
        rectHeader(0, 0, w, h, 7);
        bytes_.push_back(0);
        const std::vector<uint8_t> data = deflated(0, std::vector<uint8_t>(size, 7));
        compactLength(data.size());
        append(data);
    }

    void append(std::initializer_list<uint8_t> data) { bytes_.insert(bytes_.end(), data); }
    void append(const std::vector<uint8_t>& data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

    // Seven bits, seven more, then eight, lowest first; the top bit of the first two bytes says
    // another follows. 200 becomes C8 01 and 20000 becomes A0 9C 01. Three bytes hold at most
    // 4194303.
    void compactLength(size_t length)
    {
        bytes_.push_back(static_cast<uint8_t>((length & 0x7F) | (length > 0x7F ? 0x80 : 0)));
        if (length > 0x7F)
        {
            bytes_.push_back(static_cast<uint8_t>(((length >> 7) & 0x7F) | (length > 0x3FFF ? 0x80 : 0)));
            if (length > 0x3FFF)
                bytes_.push_back(static_cast<uint8_t>(length >> 14));
        }
    }

private:
    // |data| through zlib stream |stream| as one rectangle's worth, flushed.
    std::vector<uint8_t> deflated(int stream, const std::vector<uint8_t>& data)
    {
        z_stream& z = streams_[static_cast<size_t>(stream)];
        // The spare bytes leave room for the marker a sync flush adds, as the single deflate call
        // below must fit its whole output here.
        std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
        z.next_in = const_cast<uint8_t*>(data.data());
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // A sync flush puts out all the data so far, so the viewer can decode this rectangle at
        // once, yet leaves the stream open with its history. Finishing the stream instead would
        // end it for later rectangles.
        deflate(&z, Z_SYNC_FLUSH);
        return std::vector<uint8_t>(out.begin(), out.end() - static_cast<std::ptrdiff_t>(z.avail_out));
    }

    // The stream number sits in bits 4 and 5, the explicit filter flag in bit 6 and one reset bit
    // per stream in the low four. Stream 1 with both a filter and a reset gives 0x52. The writer's
    // own stream is reset here along with the viewer's, since both must drop their history at the
    // same point.
    uint8_t control(int stream, bool explicit_filter, bool reset)
    {
        if (reset)
            deflateReset(&streams_[static_cast<size_t>(stream)]);
        return static_cast<uint8_t>(((stream | (explicit_filter ? 4 : 0)) << 4) | (reset ? 1 << stream : 0));
    }

    // Short data goes as it is; longer with its length, through the stream.
    void compressed(int stream, const std::vector<uint8_t>& data)
    {
        // The limit applies to the size before compression, which the viewer works out from the
        // rectangle and filter, so no flag is sent. Short data leaves the zlib stream untouched.
        if (data.size() < 12)
        {
            append(data);
            return;
        }
        const std::vector<uint8_t> out = deflated(stream, data);
        compactLength(out.size());
        append(out);
    }

    template <typename Pixel>
    void paint(int x, int y, int w, int h, const Pixel& pixel)
    {
        for (int row = 0; row < h; ++row)
        {
            // The top byte is cleared because the viewer keeps pixels as 0x00RRGGBB and the tests
            // compare whole values.
            for (int column = 0; column < w; ++column)
                picture_[static_cast<size_t>(y + row) * kWidth + static_cast<size_t>(x + column)] = pixel(column, row) & 0xFFFFFF;
        }
    }

    // Indexed by Tight's stream number; the viewer must keep a matching inflate state for each.
    std::array<z_stream, 4> streams_{};
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> picture_;
};

// A server of one connection on a Unix socket: the handshake, a first whole picture (a Tight
// fill, or raw for a viewer of raw pixels), then |updates| as they are; it reads what the viewer
// sends until the viewer leaves.
class Server
{
public:
    Server(RfbViewer::Encoding encoding, std::vector<uint8_t> updates)
    {
        // mkdtemp writes the name it chose over the X's, so this must be a writable array. The
        // short path also fits sun_path with its terminating zero.
        char folder[] = "/tmp/rfb-viewer-test-XXXXXX";
        EXPECT_TRUE(mkdtemp(folder));
        folder_ = folder;
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder_ / "rfb").string();
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(listen(listener_, 1), 0);
        // Started last, when the socket already listens: a viewer can connect as soon as the
        // constructor returns, even before the thread reaches accept().
        thread_ = std::thread([this, encoding, updates = std::move(updates)]() { serve(encoding, updates); });
    }

    ~Server()
    {
        // Wakes the thread if it still waits in accept(). If a viewer did connect, the join waits
        // for that connection to end, so the viewer must go first; the tests declare it after the
        // server for that reason.
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path socket() const { return folder_ / "rfb"; }
    // The encodings the viewer asked for, once it has.
    std::vector<int32_t> encodings() const { return encodings_; }

private:
    void serve(RfbViewer::Encoding encoding, const std::vector<uint8_t>& updates)
    {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        // A stream socket may hand over fewer bytes than asked, hence the loop. False means the
        // viewer left or the read failed.
        auto read_exactly = [fd](void* data, size_t size)
        {
            uint8_t* out = static_cast<uint8_t*>(data);
            while (size > 0)
            {
                const ssize_t got = read(fd, out, size);
                if (got <= 0)
                    return false;
                out += got;
                size -= static_cast<size_t>(got);
            }
            return true;
        };
        auto write_all = [fd](const std::vector<uint8_t>& data)
        {
            // MSG_NOSIGNAL turns a write to a viewer that has left into an error instead of a
            // SIGPIPE that would end the whole test program.
            return send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
        };

        std::vector<uint8_t> setup = { 'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n' };
        uint8_t buffer[64];
        write_all(setup);
        read_exactly(buffer, 12);
        // One security type is offered, number 1, which is none. The viewer answers with its
        // choice, and the four zero bytes then report success.
        write_all({ 1, 1 });
        read_exactly(buffer, 1);
        write_all({ 0, 0, 0, 0 });
        read_exactly(buffer, 1);
        std::vector<uint8_t> init;
        putU16(&init, kWidth);
        putU16(&init, kHeight);
        // Sixteen zero bytes stand where the server's pixel format goes; the 32-bit zero after
        // them is the length of an empty desktop name.
        init.resize(init.size() + 16);
        putU32(&init, 0);
        write_all(init);

        // SetPixelFormat, SetEncodings, FramebufferUpdateRequest.
        read_exactly(buffer, 20);
        read_exactly(buffer, 4);
        const int count = (buffer[2] << 8) | buffer[3];
        std::vector<int32_t> encodings;
        // Entries are read four bytes at a time, so their count is not bound by the size of
        // |buffer|.
        for (int i = 0; i < count && read_exactly(buffer, 4); ++i)
        {
            encodings.push_back(static_cast<int32_t>((static_cast<uint32_t>(buffer[0]) << 24) |
                                                     (static_cast<uint32_t>(buffer[1]) << 16) |
                                                     (static_cast<uint32_t>(buffer[2]) << 8) | buffer[3]));
        }
        // Stored before the first picture is sent, so a test should ask for encodings() only once
        // the viewer has that picture.
        encodings_ = encodings;
        read_exactly(buffer, 10);

        // A writer of its own, so the test's zlib streams begin with the test's update. Neither
        // fill nor raw uses zlib, so the viewer's streams are still fresh by then.
        UpdateWriter first;
        first.beginUpdate(1);
        if (encoding == RfbViewer::Encoding::TIGHT)
            first.fill(0, 0, kWidth, kHeight, kFirstColor);
        else
            first.raw(0, 0, kWidth, kHeight, [](int, int) { return kFirstColor; });
        write_all(first.bytes());
        // Sent without waiting for the viewer's next request. The loop below then discards its
        // requests and keeps the connection open until it leaves.
        write_all(updates);
        while (read(fd, buffer, sizeof(buffer)) > 0)
        {
        }
        close(fd);
    }

    std::filesystem::path folder_;
    int listener_ = -1;
    std::thread thread_;
    std::vector<int32_t> encodings_;
};

// Depends on the coordinates alone, so repeated calls agree, while the shifts scatter the bits
// enough to leave deflate little to shorten. The added 17 keeps the seed at 0,0 from being zero,
// which the shifts would leave zero.
uint32_t noise(int x, int y)
{
    uint32_t seed = static_cast<uint32_t>(x * 7919 + y * 104729 + 17);
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed & 0xFFFFFF;
}

// Each component changes by a fixed step, which suits the gradient filter and JPEG. Over 32x16,
// the largest area used, red reaches 226, green falls to 125 and blue reaches 197, so none leaves
// its byte.
uint32_t smooth(int x, int y)
{
    return (static_cast<uint32_t>(40 + 6 * x) << 16) | (static_cast<uint32_t>(200 - 5 * y) << 8) |
           static_cast<uint32_t>(90 + 2 * x + 3 * y);
}

// Connects |viewer| to |server| and reads the update after the first picture.
void readUpdate(const Server& server, RfbViewer* viewer)
{
    // The ASSERT macros only return from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The first picture counts as update 1, which makes
    // the tested one update 2.
    std::string error;
    ASSERT_TRUE(viewer->connect(server.socket(), std::chrono::seconds(10), &error)) << error;
    ASSERT_TRUE(viewer->readUntil([viewer]() { return viewer->updates() == 2; }, std::chrono::seconds(10)))
        << viewer->failure();
}

} // namespace

TEST(RfbViewerTest, ReadsEveryTightRectangleAndCopyRect)
{
    UpdateWriter writer;
    writer.beginUpdate(12);
    writer.fill(0, 0, 4, 4, 0x010203);
    // Six bytes of pixels: sent as they are, without zlib.
    writer.copy(4, 0, 2, 1, 0, false, false, [](int x, int) { return x ? 0xABCDEFu : 0x123456u; });
    // Incompressible: a two-byte and a three-byte compact length, on two streams.
    writer.copy(8, 0, 8, 8, 1, true, false, noise);
    // 112 * 56 * 3 = 18816 bytes that hardly shrink, above the 16383 a two-byte length can hold.
    writer.copy(0, 8, 112, 64 - 8, 2, false, false, noise);
    // Two bytes a row for 3 rows is 6, below the limit, so stream 3 is first used by the next
    // palette.
    writer.palette(16, 0, 10, 3, 3, { 0xFF0000, 0x00FF00 }, [](int x, int y) { return (x + y) % 2; });
    writer.palette(32, 0, 16, 4, 3, { 0x111111, 0x222222, 0x333333, 0x444444 },
                   [](int x, int y) { return (x / 2 + y) % 4; });
    // Two colours on a row not a multiple of 8 wide, long enough for zlib.
    writer.palette(48, 0, 13, 7, 0, { 0x0000FF, 0xFFFFFF }, [](int x, int y) { return x == y ? 1 : 0; });
    // Stream 0 already carried the palette above, so this reset has history to drop. The rectangle
    // also covers part of the noise, and the later one must win.
    writer.gradient(96, 8, 12, 6, 0, true, smooth);
    // Jagged pixels make predictions that need clamping and differences that wrap. Stream 1 goes
    // on with the history of the 8x8 noise.
    writer.gradient(96, 20, 20, 10, 1, false, [](int x, int y) { return noise(x, y) | smooth(x, y); });
    writer.raw(100, 40, 3, 2, [](int x, int y) { return static_cast<uint32_t>(x * 100 + y); });
    // Onto itself downwards and to the right: source rows read before they are overwritten.
    writer.copyRect(10, 12, 30, 20, 4, 8);
    // Then the same stream again after a reset, on data the old dictionary would have helped.
    writer.copy(8, 40, 8, 8, 1, true, true, noise);

    Server server(RfbViewer::Encoding::TIGHT, writer.bytes());
    RfbViewer viewer(RfbViewer::Encoding::TIGHT);
    ASSERT_NO_FATAL_FAILURE(readUpdate(server, &viewer));
    // The order counts as well as the contents. 7 is Tight, 1 CopyRect and 0 raw; -254 is
    // compression level 2, counted up from -256, and -24 is JPEG quality 8, counted up from -32.
    EXPECT_EQ(server.encodings(), (std::vector<int32_t>{ 7, 1, -254, -24, -239, 0 }));

    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(viewer.pixel(x, y), writer.expected(x, y)) << x << "," << y;
    }
    // Equal pixels alone would not show which path decoded them. The four copies include the one
    // sent without zlib.
    EXPECT_EQ(viewer.rectangles().at("copy"), 4);
    EXPECT_EQ(viewer.rectangles().at("palette"), 3);
    EXPECT_EQ(viewer.rectangles().at("gradient"), 2);
    EXPECT_EQ(viewer.rectangles().at("copyrect"), 1);
}

TEST(RfbViewerTest, ReadsTightJpeg)
{
    UpdateWriter writer;
    writer.beginUpdate(1);
    writer.jpeg(40, 20, 32, 16, 32, 16, smooth);

    Server server(RfbViewer::Encoding::TIGHT, writer.bytes());
    RfbViewer viewer(RfbViewer::Encoding::TIGHT);
    ASSERT_NO_FATAL_FAILURE(readUpdate(server, &viewer));
    // The whole screen is compared, so a JPEG drawn outside its rectangle would show against the
    // first colour.
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            const uint32_t seen = viewer.pixel(x, y);
            const uint32_t wanted = writer.expected(x, y);
            EXPECT_EQ(seen >> 24, 0u);
            for (int shift : { 0, 8, 16 })
            {
                ASSERT_NEAR(static_cast<int>((seen >> shift) & 0xFF), static_cast<int>((wanted >> shift) & 0xFF), 3)
                    << x << "," << y;
            }
        }
    }
}

// A stream the viewer cannot read whole breaks it, with the reason; no picture is taken from it.
TEST(RfbViewerTest, BrokenStreamsFailLoudly)
{
    struct Case
    {
        const char* name;
        RfbViewer::Encoding encoding;
        std::function<void(UpdateWriter*)> write;
        const char* reason;
    };
    // Each entry writes one rectangle with one fault. The zlib cases promise 12 bytes but hold 24,
    // and promise 48 but hold 12; the CopyRect source starts at row 60 and needs 8 rows of a
    // screen of 64.
    const Case cases[] = {
        { "no such compression type", RfbViewer::Encoding::TIGHT,
          [](UpdateWriter* w) { w->rectHeader(0, 0, 4, 4, 7); w->append({ 0xA0 }); }, "compression type" },
        { "no such filter", RfbViewer::Encoding::TIGHT,
          [](UpdateWriter* w) { w->rectHeader(0, 0, 4, 4, 7); w->append({ 0x40, 3 }); }, "filter" },
        { "palette index past the colours", RfbViewer::Encoding::TIGHT,
          [](UpdateWriter* w)
          {
              // The byte 2 announces three colours, whose nine bytes follow. The four indices are
              // fewer than 12 bytes and so go without zlib; the third, 5, is past the last index,
              // 2.
              w->rectHeader(0, 0, 1, 4, 7);
              w->append({ 0x40, 1, 2, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 1, 5, 2 });
          },
          "palette index" },
        { "zlib data longer than the rectangle", RfbViewer::Encoding::TIGHT,
          [](UpdateWriter* w) { w->copyOfSize(2, 2, 24); },
          "more than its rectangle" },
        { "zlib data shorter than the rectangle", RfbViewer::Encoding::TIGHT,
          [](UpdateWriter* w) { w->copyOfSize(4, 4, 12); },
          "short" },
        { "JPEG of another size", RfbViewer::Encoding::TIGHT,
          [](UpdateWriter* w) { w->jpeg(0, 0, 16, 8, 8, 8, smooth); }, "another size" },
        { "rectangle outside the screen", RfbViewer::Encoding::TIGHT,
          [](UpdateWriter* w) { w->fill(kWidth - 8, 0, 16, 4, 0); }, "outside the screen" },
        { "CopyRect from outside the screen", RfbViewer::Encoding::TIGHT,
          [](UpdateWriter* w) { w->rectHeader(0, 0, 8, 8, 1); w->append({ 0, 0, 0, kHeight - 4 }); },
          "source outside" },
        { "an encoding not asked for", RfbViewer::Encoding::TIGHT,
          [](UpdateWriter* w) { w->rectHeader(0, 0, 8, 8, 5); }, "not asked" },
        { "Tight to a viewer of raw pixels", RfbViewer::Encoding::RAW,
          [](UpdateWriter* w) { w->fill(0, 0, 4, 4, 0); }, "not asked" },
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        UpdateWriter writer;
        writer.beginUpdate(1);
        test.write(&writer);
        // Whatever a misreading viewer might take for more of the stream.
        writer.append(std::vector<uint8_t>(64, 0));

        Server server(test.encoding, writer.bytes());
        RfbViewer viewer(test.encoding);
        std::string error;
        ASSERT_TRUE(viewer.connect(server.socket(), std::chrono::seconds(10), &error)) << error;
        // The condition holds after any update, so false means that no further update was read
        // whole. The first picture was good, or connect() would have failed above.
        EXPECT_FALSE(viewer.readUntil([]() { return true; }, std::chrono::seconds(10)));
        EXPECT_TRUE(viewer.broken());
        EXPECT_NE(viewer.failure().find(test.reason), std::string::npos) << viewer.failure();
        EXPECT_EQ(viewer.updates(), 1);
    }
}

} // namespace bench
