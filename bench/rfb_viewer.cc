/*
 * Connects to an RFB (VNC) server over a Unix socket, keeps a decoded copy of its screen in memory
 * and counts bytes, updates and rectangles by kind. connect() must succeed first: it does the
 * handshake, sets the pixel format and encodings and waits for the first picture. After that
 * readUntil() drives everything, with readMessage() taking one message, readRect() one rectangle
 * and readTight() one Tight rectangle, all writing into the same pixel array. Every finished
 * update asks for the next, so one request stays outstanding. A protocol or socket error goes
 * through fail(), which marks the viewer broken for good, as the position in the byte stream is
 * then lost.
 */
#include "bench/rfb_viewer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// A message once begun arrives whole soon; this only ends a server that stopped mid-message.
constexpr std::chrono::seconds kMessageTime{ 5 };

constexpr int32_t kRawEncoding = 0;
constexpr int32_t kCopyRectEncoding = 1;
constexpr int32_t kTightEncoding = 7;
// Pseudo-encodings: the zlib level the server may use (0-9) and its JPEG quality (0-9).
constexpr int32_t kCompressLevel2 = -256 + 2;
constexpr int32_t kQualityLevel8 = -32 + 8;
// The pointer's shape comes apart, so that the server does not draw it into the picture.
constexpr int32_t kCursorEncoding = -239;

// Tight's compression types, the high half of its control byte; 0-7 are basic compression.
constexpr int kTightFill = 8;
constexpr int kTightJpeg = 9;
constexpr int kTightFilterCopy = 0;
constexpr int kTightFilterPalette = 1;
constexpr int kTightFilterGradient = 2;
// Basic data shorter than this comes as it is, without zlib and without a length.
constexpr size_t kTightMinToCompress = 12;
// A pixel of Tight data: R, G, B for the 32-bit depth-24 format asked here.
constexpr size_t kTightPixelSize = 3;

// RFB sends its numbers high byte first, whatever the pixel format: bytes 0x01 0x2C give 300.
uint16_t readU16(const uint8_t* data)
{
    return static_cast<uint16_t>((data[0] << 8) | data[1]);
}

uint32_t readU32(const uint8_t* data)
{
    // The casts come before the shifts because a uint8_t would widen to a signed int, which a top
    // byte of 0x80 or more would overflow at << 24.
    return (static_cast<uint32_t>(data[0]) << 24) | (static_cast<uint32_t>(data[1]) << 16) |
           (static_cast<uint32_t>(data[2]) << 8) | data[3];
}

void putU16(uint8_t* data, uint16_t value)
{
    data[0] = static_cast<uint8_t>(value >> 8);
    data[1] = static_cast<uint8_t>(value);
}

void putU32(uint8_t* data, uint32_t value)
{
    data[0] = static_cast<uint8_t>(value >> 24);
    data[1] = static_cast<uint8_t>(value >> 16);
    data[2] = static_cast<uint8_t>(value >> 8);
    data[3] = static_cast<uint8_t>(value);
}

// Puts a three-byte pixel into the layout of the picture, so that all encodings give equal values
// for equal colours: 0x12 0x34 0x56 becomes 0x00123456.
uint32_t tightPixel(const uint8_t* data)
{
    return (static_cast<uint32_t>(data[0]) << 16) | (static_cast<uint32_t>(data[1]) << 8) | data[2];
}

} // namespace

// What Tight keeps between rectangles: its four zlib streams and a JPEG decoder.
struct RfbViewer::Tight
{
    ~Tight()
    {
        // Streams start on first use, so only those that were started have zlib memory to give
        // back.
        for (size_t i = 0; i < streams.size(); ++i)
        {
            if (started[i])
                inflateEnd(&streams[i]);
        }
        if (jpeg)
            tjDestroy(jpeg);
    }

    // Inflates |in| with stream |index| into exactly |out_size| bytes at |out|; the server flushes
    // its stream at the end of every rectangle, so the input must end there too.
    bool inflateExactly(int index, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size,
                        std::string* error)
    {
        z_stream& stream = streams[static_cast<size_t>(index)];
        if (!started[static_cast<size_t>(index)])
        {
            // The zeroed structure makes zlib use its own allocator. A stream then lives on across
            // rectangles, since later data may refer back to earlier output; starting it anew for
            // each rectangle would break decoding.
            stream = z_stream{};
            if (inflateInit(&stream) != Z_OK)
            {
                *error = "zlib stream not started";
                return false;
            }
            started[static_cast<size_t>(index)] = true;
        }
        stream.next_in = const_cast<uint8_t*>(in);
        stream.avail_in = static_cast<uInt>(in_size);
        stream.next_out = out;
        stream.avail_out = static_cast<uInt>(out_size);
        // Runs until the output is full. If the input runs dry first, inflate gives Z_BUF_ERROR
        // and the rectangle is refused; Z_STREAM_END is refused too, because these streams are
        // expected to stay open between rectangles.
        while (stream.avail_out > 0)
        {
            const int result = inflate(&stream, Z_SYNC_FLUSH);
            if (result != Z_OK)
            {
                *error = "zlib stream " + std::to_string(index) + " broken or short (" +
                    std::to_string(result) + ", " + std::to_string(stream.avail_out) + " bytes missing)";
                return false;
            }
        }
        // What is left may only be the end of the flush, no more pixels.
        while (stream.avail_in > 0)
        {
            uint8_t extra = 0;
            const uInt left = stream.avail_in;
            // One spare byte of output tells a flush marker from surplus data: the marker is
            // consumed without filling it. Z_BUF_ERROR is fine here as long as some input was
            // taken; if none was, the loop would not end, so that counts as an error.
            stream.next_out = &extra;
            stream.avail_out = 1;
            const int result = inflate(&stream, Z_SYNC_FLUSH);
            if (stream.avail_out == 0 || (result != Z_OK && result != Z_BUF_ERROR) ||
                stream.avail_in == left)
            {
                *error = "zlib stream " + std::to_string(index) + " holds more than its rectangle";
                return false;
            }
        }
        return true;
    }

    // The server may order a reset before a stream was ever used; there is nothing to forget then,
    // and inflateExactly() starts it fresh.
    void reset(int index)
    {
        if (started[static_cast<size_t>(index)])
            inflateReset(&streams[static_cast<size_t>(index)]);
    }

    // zlib's inner state points back to its z_stream, so a started one must not be copied or moved
    // to another address.
    std::array<z_stream, 4> streams{};
    std::array<bool, 4> started{};
    tjhandle jpeg = nullptr;
    // The compressed bytes as received, and below them the inflated bytes before the filter is
    // undone. Both are members so that their memory is reused from one rectangle to the next.
    std::vector<uint8_t> data;
    std::vector<uint8_t> pixels;
};

RfbViewer::RfbViewer(Encoding encoding)
    : encoding_(encoding),
      tight_(std::make_unique<Tight>())
{
}

RfbViewer::~RfbViewer()
{
    // Also covers a connect() that failed during the handshake, which leaves the socket open.
    if (fd_ >= 0)
        close(fd_);
}

// One deadline covers the whole way from the first connection attempt to the first picture, so
// time spent waiting for the socket is taken from the handshake. On failure |error| holds the
// reason.
bool RfbViewer::connect(const std::filesystem::path& socket_path, std::chrono::milliseconds timeout,
                        std::string* error)
{
    const auto deadline = Clock::now() + timeout;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path.string();
    // >= and not >, since the terminating zero must fit as well; the memcpy below copies
    // path.size() + 1 bytes.
    if (path.size() >= sizeof(address.sun_path))
    {
        *error = "socket path too long";
        return false;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // The server creates its socket a while after it starts.
    while (true)
    {
        // Each attempt takes a new socket, as the state of one whose connect failed is not to be
        // relied on.
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
        {
            *error = std::string("socket: ") + strerror(errno);
            return false;
        }
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            break;
        close(fd_);
        fd_ = -1;
        // Checked after the attempt, so even a timeout of zero tries once. Any connect error is
        // retried, not just a missing socket file.
        if (Clock::now() >= deadline)
        {
            *error = "no server on " + path;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    uint8_t version[12];
    // Only the major version is compared, the first 8 of 12 bytes; the minor one may be anything,
    // and the answer is 3.8 either way.
    if (!readExactly(version, sizeof(version), deadline) || memcmp(version, "RFB 003.", 8) != 0)
    {
        *error = "no RFB greeting";
        return false;
    }
    if (!writeAll("RFB 003.008\n", 12))
    {
        *error = "greeting not sent";
        return false;
    }

    uint8_t count = 0;
    // A count of zero is how a server turns a client away; a reason would follow, which is not
    // read.
    if (!readExactly(&count, 1, deadline) || count == 0)
    {
        *error = "no security types offered";
        return false;
    }
    std::vector<uint8_t> types(count);
    if (!readExactly(types.data(), types.size(), deadline))
    {
        *error = "security types cut short";
        return false;
    }
    bool none_offered = false;
    for (uint8_t type : types)
        none_offered |= (type == 1);
    // The type byte goes out only when the server listed it, thanks to the short circuit in the
    // condition below.
    const uint8_t none = 1;
    if (!none_offered || !writeAll(&none, 1))
    {
        *error = "security type None not offered";
        return false;
    }
    // In version 3.8 this result comes even for type None, so it has to be read before going on,
    // or its four bytes would be taken for the start of the server init.
    uint8_t result[4];
    if (!readExactly(result, sizeof(result), deadline) || readU32(result) != 0)
    {
        *error = "security handshake failed";
        return false;
    }

    // Nonzero asks the server to leave other clients connected.
    const uint8_t shared = 1;
    uint8_t init[24];
    if (!writeAll(&shared, 1) || !readExactly(init, sizeof(init), deadline))
    {
        *error = "no server init";
        return false;
    }
    // The init holds width, height, 16 bytes of the server's own pixel format and the length of
    // the name. The format is passed over, because another is set below; the name is read just to
    // get past it.
    width_ = readU16(init);
    height_ = readU16(init + 2);
    std::string name(readU32(init + 20), '\0');
    if (!readExactly(name.data(), name.size(), deadline) || width_ <= 0 || height_ <= 0)
    {
        *error = "bad server init";
        return false;
    }
    // Sized once, here; at() and the bounds checks rely on it matching width_ and height_.
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);

    // 32 bits per pixel, 0x00RRGGBB in little-endian order, as the X server holds them. Tight
    // sends such pixels as three bytes.
    uint8_t format[20] = { 0 };
    // The message type 0 and its padding are already there from the zero fill. Then come bits per
    // pixel, depth, the big-endian flag and the true-colour flag, followed by the maximum of each
    // component and the shifts of red, green and blue. Raw rows are read straight into uint32_t,
    // so the byte order asked must be the host's.
    format[4] = 32;
    format[5] = 24;
    format[6] = 0;
    format[7] = 1;
    putU16(format + 8, 255);
    putU16(format + 10, 255);
    putU16(format + 12, 255);
    format[14] = 16;
    format[15] = 8;
    format[16] = 0;
    // Listed in order of preference. What is asked here must match what readMessage() and
    // readRect() accept: an encoding added to the list needs a branch there, or its first
    // rectangle breaks the stream.
    std::vector<int32_t> wanted = { kRawEncoding };
    if (encoding_ == Encoding::TIGHT)
    {
        wanted = { kTightEncoding, kCopyRectEncoding, kCompressLevel2, kQualityLevel8, kCursorEncoding,
                   kRawEncoding };
    }
    // Type 2, a padding byte, the count, then four bytes each. Pseudo-encodings are negative and
    // travel as two's complement: the quality value -24 goes out as 0xFFFFFFE8.
    std::vector<uint8_t> encodings(4 + 4 * wanted.size());
    encodings[0] = 2;
    putU16(encodings.data() + 2, static_cast<uint16_t>(wanted.size()));
    for (size_t i = 0; i < wanted.size(); ++i)
        putU32(encodings.data() + 4 + 4 * i, static_cast<uint32_t>(wanted[i]));
    // The request goes last, so that the first picture already comes in the format and encodings
    // set before it. It is not incremental, which makes the server send everything.
    if (!writeAll(format, sizeof(format)) || !writeAll(encodings.data(), encodings.size()) ||
        !requestUpdate(false))
    {
        *error = "setup not sent";
        return false;
    }

    // The first update holds the whole picture.
    const int64_t before = updates_;
    if (!readUntil([this, before]() { return updates_ > before; },
                   std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())))
    {
        *error = broken_ ? "broken stream: " + failure_ : "no first picture";
        return false;
    }
    return true;
}

// |done| is asked only after an update has been applied in full, not on entry: a condition that
// already holds still waits for the next update. False means either the time ran out or the stream
// broke. After a timeout between messages the call can be repeated.
bool RfbViewer::readUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!broken_)
    {
        bool was_update = false;
        if (!readMessage(deadline, &was_update))
            return false;
        if (was_update && done())
            return true;
    }
    return false;
}

// Outside the screen the answer is 0, the same as a black pixel.
uint32_t RfbViewer::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

// Does no bounds check; callers pass positions inside rectangles already held against the screen
// size.
uint32_t* RfbViewer::at(int x, int y)
{
    return &pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

// Returns false in every case, so that callers can write "return fail(...)". The first reason
// wins: when readExactly() has noted a closed connection, the caller's "cut short" does not
// replace it.
bool RfbViewer::fail(const std::string& reason)
{
    if (!broken_ || failure_.empty())
        failure_ = reason;
    broken_ = true;
    return false;
}

// Running out of time returns false without calling fail(), since between messages that is no
// error; callers in the middle of a message call fail() themselves. A size of zero succeeds at
// once, even past the deadline.
bool RfbViewer::readExactly(void* data, size_t size, Clock::time_point deadline)
{
    uint8_t* out = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // With less than a millisecond left the count is 0 and poll still looks once, so data that
        // has already arrived is taken.
        if (left.count() < 0)
            return false;
        pollfd readable{ fd_, POLLIN, 0 };
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t got = read(fd_, out + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return fail(got == 0 ? "the server closed the connection" : std::string("read: ") + strerror(errno));
        done += static_cast<size_t>(got);
        bytes_read_ += static_cast<uint64_t>(got);
    }
    return true;
}

// Has no deadline: on this blocking socket it waits for as long as the server does not read.
bool RfbViewer::writeAll(const void* data, size_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    while (size > 0)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
        // would end the process.
        const ssize_t sent = ::send(fd_, in, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return fail(std::string("send: ") + strerror(errno));
        in += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Covers the whole screen. With |incremental| the server answers with changes only, and may hold
// the answer until there are some.
bool RfbViewer::requestUpdate(bool incremental)
{
    uint8_t request[10] = { 3, static_cast<uint8_t>(incremental ? 1 : 0) };
    putU16(request + 2, 0);
    putU16(request + 4, 0);
    putU16(request + 6, static_cast<uint16_t>(width_));
    putU16(request + 8, static_cast<uint16_t>(height_));
    return writeAll(request, sizeof(request));
}

// |deadline| applies to the type byte alone; once that is in, the rest of the message has its own
// kMessageTime. A caller's short timeout thus cannot stop the read halfway and lose the message
// boundary. |was_update| is touched only when an update is complete.
bool RfbViewer::readMessage(Clock::time_point deadline, bool* was_update)
{
    uint8_t type = 0;
    if (!readExactly(&type, 1, deadline))
        return false;
    const auto message_deadline = Clock::now() + kMessageTime;

    switch (type)
    {
        case 0: // FramebufferUpdate
        {
            // A padding byte, then the number of rectangles.
            uint8_t header[3];
            if (!readExactly(header, sizeof(header), message_deadline))
                return fail("update header cut short");
            const int rects = readU16(header + 1);
            for (int i = 0; i < rects; ++i)
            {
                uint8_t rect[12];
                if (!readExactly(rect, sizeof(rect), message_deadline))
                    return fail("rectangle header cut short");
                const int x = readU16(rect);
                const int y = readU16(rect + 2);
                const int w = readU16(rect + 4);
                const int h = readU16(rect + 6);
                const int32_t encoding = static_cast<int32_t>(readU32(rect + 8));
                // Must come before the bounds check, because x and y are the pointer's hotspot
                // here and not a place on the screen. A 17x2 shape takes 17 * 2 * 4 = 136 bytes of
                // pixels and 3 * 2 = 6 of mask.
                if (encoding == kCursorEncoding && encoding_ == Encoding::TIGHT)
                {
                    // Its pixels and a bit mask; not drawn here.
                    std::vector<uint8_t> shape(static_cast<size_t>(w) * static_cast<size_t>(h) * 4 +
                                               static_cast<size_t>((w + 7) / 8) * static_cast<size_t>(h));
                    if (!readExactly(shape.data(), shape.size(), message_deadline))
                        return fail("cursor shape cut short");
                    continue;
                }
                // The writes through at() further down depend on this check. All four values are
                // unsigned 16-bit numbers, so the sums cannot overflow an int.
                if (x + w > width_ || y + h > height_)
                {
                    return fail("rectangle " + std::to_string(w) + "x" + std::to_string(h) + " at " +
                                std::to_string(x) + "," + std::to_string(y) + " outside the screen");
                }
                if (!readRect(x, y, w, h, encoding, message_deadline))
                    return false;
            }
            // Counted after the last rectangle, so a condition on the count sees a complete
            // picture.
            ++updates_;
            *was_update = true;
            // The next one is asked at once, so that the server may send a change as it finds it.
            return requestUpdate(true);
        }

        case 2: // Bell
            return true;

        case 3: // ServerCutText
        {
            // Three padding bytes and the length. The text itself is dropped, but it must be read
            // for the next message to start at the right byte.
            uint8_t header[7];
            if (!readExactly(header, sizeof(header), message_deadline))
                return fail("cut text cut short");
            std::string text(readU32(header + 3), '\0');
            return readExactly(text.data(), text.size(), message_deadline) || fail("cut text cut short");
        }

        default:
            // Without knowing the type there is no telling how long the message is, so nothing
            // after it could be read.
            return fail("unknown message type " + std::to_string(type));
    }
}

bool RfbViewer::readRect(int x, int y, int w, int h, int32_t encoding, Clock::time_point deadline)
{
    const bool tight = encoding_ == Encoding::TIGHT;
    if (encoding == kRawEncoding)
    {
        const size_t row_size = static_cast<size_t>(w) * 4;
        for (int line = 0; line < h; ++line)
        {
            // Rows are read one at a time because those of the picture lie width_ pixels apart,
            // not w.
            if (!readExactly(at(x, y + line), row_size, deadline))
                return fail("raw rectangle cut short");
        }
        ++rectangles_["raw"];
        return true;
    }
    if (tight && encoding == kCopyRectEncoding)
    {
        uint8_t source[4];
        if (!readExactly(source, sizeof(source), deadline))
            return fail("CopyRect cut short");
        const int from_x = readU16(source);
        const int from_y = readU16(source + 2);
        if (from_x + w > width_ || from_y + h > height_)
            return fail("CopyRect source outside the screen");
        // Rows in the order that reads each source row before it is overwritten.
        const size_t row_size = static_cast<size_t>(w) * 4;
        // Moving rows down from y 5 to y 6 goes bottom up: top down, row 5 would overwrite row 6
        // before row 6 was copied to row 7. With from_y equal to y a row may overlap itself, which
        // memmove allows.
        if (from_y >= y)
        {
            for (int line = 0; line < h; ++line)
                memmove(at(x, y + line), at(from_x, from_y + line), row_size);
        }
        else
        {
            for (int line = h - 1; line >= 0; --line)
                memmove(at(x, y + line), at(from_x, from_y + line), row_size);
        }
        ++rectangles_["copyrect"];
        return true;
    }
    if (tight && encoding == kTightEncoding)
        return readTight(x, y, w, h, deadline);
    return fail("encoding " + std::to_string(encoding) + " not asked for");
}

bool RfbViewer::readCompactData(std::vector<uint8_t>* data, const char* what,
                                Clock::time_point deadline)
{
    // 7 bits a byte, lowest first, the high bit telling that another follows; the third has 8.
    size_t length = 0;
    // Bytes 0xAC 0x02 give 44 + (2 << 7) = 300. Three bytes reach 4194303 at most, which bounds
    // the buffer below.
    for (int i = 0; i < 3; ++i)
    {
        uint8_t byte = 0;
        if (!readExactly(&byte, 1, deadline))
            return fail("compact length cut short");
        if (i == 2)
        {
            length |= static_cast<size_t>(byte) << 14;
            break;
        }
        length |= static_cast<size_t>(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
            break;
    }
    data->resize(length);
    if (!readExactly(data->data(), length, deadline))
        return fail(std::string(what) + " cut short");
    return true;
}

bool RfbViewer::readTight(int x, int y, int w, int h, Clock::time_point deadline)
{
    Tight& tight = *tight_;
    uint8_t control = 0;
    if (!readExactly(&control, 1, deadline))
        return fail("Tight control byte cut short");
    // The low four bits each reset one stream, before the type is looked at, so a fill or JPEG
    // rectangle can carry resets too. Skipping them there would break the next basic rectangle. A
    // control byte of 0x51 resets stream 0, then uses stream 1 with an explicit filter.
    for (int stream = 0; stream < 4; ++stream)
    {
        if (control & (1 << stream))
            tight.reset(stream);
    }
    const int type = control >> 4;
    const size_t area = static_cast<size_t>(w) * static_cast<size_t>(h);

    if (type == kTightFill)
    {
        uint8_t color[kTightPixelSize];
        if (!readExactly(color, sizeof(color), deadline))
            return fail("Tight fill cut short");
        for (int line = 0; line < h; ++line)
            std::fill_n(at(x, y + line), w, tightPixel(color));
        ++rectangles_["fill"];
        return true;
    }

    if (type == kTightJpeg)
    {
        if (!readCompactData(&tight.data, "Tight JPEG", deadline))
            return false;
        const size_t length = tight.data.size();
        // Made for the first JPEG rectangle and kept until the viewer goes.
        if (!tight.jpeg && !(tight.jpeg = tjInitDecompress()))
            return fail("no JPEG decoder");
        int jpeg_width = 0, jpeg_height = 0, subsampling = 0, colorspace = 0;
        if (tjDecompressHeader3(tight.jpeg, tight.data.data(), static_cast<unsigned long>(length),
                                &jpeg_width, &jpeg_height, &subsampling, &colorspace) != 0)
        {
            return fail(std::string("Tight JPEG header: ") + tjGetErrorStr2(tight.jpeg));
        }
        // Compared before decoding, so that an image of the wrong size does not touch the picture.
        if (jpeg_width != w || jpeg_height != h)
            return fail("Tight JPEG of another size than its rectangle");
        // Straight into the picture: BGRX in memory is 0xXXRRGGBB.
        if (tjDecompress2(tight.jpeg, tight.data.data(), static_cast<unsigned long>(length),
                          reinterpret_cast<uint8_t*>(at(x, y)), w, width_ * 4, h, TJPF_BGRX, 0) != 0)
        {
            return fail(std::string("Tight JPEG: ") + tjGetErrorStr2(tight.jpeg));
        }
        // The decoder may put any value in the unused fourth byte. Clearing it keeps these pixels
        // comparable with those of the other encodings.
        for (int line = 0; line < h; ++line)
        {
            uint32_t* row = at(x, y + line);
            for (int column = 0; column < w; ++column)
                row[column] &= 0x00FFFFFFu;
        }
        ++rectangles_["jpeg"];
        return true;
    }

    if (type > 7)
        return fail("Tight compression type " + std::to_string(type));

    // Basic compression: zlib stream (type & 3), an explicit filter when bit 2 is set.
    const int stream = type & 3;
    uint8_t filter = kTightFilterCopy;
    // Types 0-3 have no filter byte and keep the copy filter set above.
    if ((type & 4) && !readExactly(&filter, 1, deadline))
        return fail("Tight filter cut short");

    std::vector<uint32_t> palette;
    size_t data_size = 0;
    switch (filter)
    {
        case kTightFilterCopy:
        case kTightFilterGradient:
            data_size = area * kTightPixelSize;
            break;
        case kTightFilterPalette:
        {
            uint8_t count = 0;
            if (!readExactly(&count, 1, deadline))
                return fail("Tight palette cut short");
            uint8_t colors[256 * kTightPixelSize];
            // The byte holds the number of colours less one: 1 means two colours in 6 bytes, 255
            // means 256 colours in 768, which just fills the array.
            const size_t colors_size = (static_cast<size_t>(count) + 1) * kTightPixelSize;
            if (!readExactly(colors, colors_size, deadline))
                return fail("Tight palette cut short");
            for (size_t i = 0; i < colors_size; i += kTightPixelSize)
                palette.push_back(tightPixel(colors + i));
            // Two colours come as one bit a pixel, each row starting at a byte.
            data_size = palette.size() == 2 ? static_cast<size_t>((w + 7) / 8) * static_cast<size_t>(h)
                                            : area;
            break;
        }
        default:
            return fail("Tight filter " + std::to_string(filter));
    }

    tight.pixels.resize(data_size);
    // What counts is the size after filtering, not the number of pixels. A 10x3 rectangle of two
    // colours is 2 * 3 = 6 bytes and comes plain; a 2x2 one with the copy filter is exactly 12 and
    // comes compressed.
    if (data_size < kTightMinToCompress)
    {
        if (!readExactly(tight.pixels.data(), data_size, deadline))
            return fail("Tight data cut short");
    }
    else
    {
        if (!readCompactData(&tight.data, "Tight data", deadline))
            return false;
        std::string error;
        if (!tight.inflateExactly(stream, tight.data.data(), tight.data.size(), tight.pixels.data(),
                                  data_size, &error))
            return fail("Tight " + error);
    }

    const uint8_t* data = tight.pixels.data();
    switch (filter)
    {
        case kTightFilterCopy:
            for (int line = 0; line < h; ++line)
            {
                uint32_t* row = at(x, y + line);
                for (int column = 0; column < w; ++column, data += kTightPixelSize)
                    row[column] = tightPixel(data);
            }
            break;

        case kTightFilterPalette:
            if (palette.size() == 2)
            {
                const size_t row_bytes = static_cast<size_t>((w + 7) / 8);
                for (int line = 0; line < h; ++line, data += row_bytes)
                {
                    uint32_t* row = at(x, y + line);
                    // The leftmost pixel is the highest bit: column 10 is bit 5 of the second
                    // byte. One bit can only pick one of the two colours, so no index check is
                    // needed here, unlike below.
                    for (int column = 0; column < w; ++column)
                        row[column] = palette[(data[column / 8] >> (7 - column % 8)) & 1];
                }
            }
            else
            {
                for (int line = 0; line < h; ++line)
                {
                    uint32_t* row = at(x, y + line);
                    for (int column = 0; column < w; ++column, ++data)
                    {
                        if (*data >= palette.size())
                            return fail("Tight palette index past its colours");
                        row[column] = palette[*data];
                    }
                }
            }
            break;

        case kTightFilterGradient:
        {
            // Each component is sent as its difference from left + above - above-left (clamped),
            // with pixels outside the rectangle as zero.
            std::vector<uint8_t> above(static_cast<size_t>(w) * kTightPixelSize, 0);
            std::vector<uint8_t> current(above.size());
            for (int line = 0; line < h; ++line)
            {
                uint32_t* row = at(x, y + line);
                for (int column = 0; column < w; ++column)
                {
                    const size_t i = static_cast<size_t>(column) * kTightPixelSize;
                    for (size_t c = 0; c < kTightPixelSize; ++c)
                    {
                        const int left = column ? current[i - kTightPixelSize + c] : 0;
                        const int up_left = column ? above[i - kTightPixelSize + c] : 0;
                        // With left 200, above 100 and above-left 20 the sum 280 is clamped to
                        // 255. A difference of 3 then makes 258, which the cast below wraps to 2;
                        // differences are meant modulo 256.
                        const int predicted = std::clamp(left + above[i + c] - up_left, 0, 255);
                        current[i + c] = static_cast<uint8_t>(predicted + data[i + c]);
                    }
                    row[column] = tightPixel(&current[i]);
                }
                data += current.size();
                // The finished row becomes the one above. The old buffer needs no clearing, as
                // |current| is read only to the left of the column being written.
                above.swap(current);
            }
            break;
        }
    }
    // Fill and JPEG rectangles were counted in their own branches; like those, this one is counted
    // only once it has been decoded.
    ++rectangles_[filter == kTightFilterCopy ? "copy" : filter == kTightFilterPalette ? "palette" : "gradient"];
    return true;
}

} // namespace bench
