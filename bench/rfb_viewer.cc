#include "bench/rfb_viewer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// A message once begun arrives whole soon; this only ends a server that stopped mid-message.
constexpr std::chrono::seconds kMessageTime{ 5 };

constexpr int32_t kRawEncoding = 0;

uint16_t readU16(const uint8_t* data)
{
    return static_cast<uint16_t>((data[0] << 8) | data[1]);
}

uint32_t readU32(const uint8_t* data)
{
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

} // namespace

RfbViewer::~RfbViewer()
{
    if (fd_ >= 0)
        close(fd_);
}

bool RfbViewer::connect(const std::filesystem::path& socket_path, std::chrono::milliseconds timeout,
                        std::string* error)
{
    const auto deadline = Clock::now() + timeout;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path.string();
    if (path.size() >= sizeof(address.sun_path))
    {
        *error = "socket path too long";
        return false;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // The server creates its socket a while after it starts.
    while (true)
    {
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
        if (Clock::now() >= deadline)
        {
            *error = "no server on " + path;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    uint8_t version[12];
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
    const uint8_t none = 1;
    if (!none_offered || !writeAll(&none, 1))
    {
        *error = "security type None not offered";
        return false;
    }
    uint8_t result[4];
    if (!readExactly(result, sizeof(result), deadline) || readU32(result) != 0)
    {
        *error = "security handshake failed";
        return false;
    }

    const uint8_t shared = 1;
    uint8_t init[24];
    if (!writeAll(&shared, 1) || !readExactly(init, sizeof(init), deadline))
    {
        *error = "no server init";
        return false;
    }
    width_ = readU16(init);
    height_ = readU16(init + 2);
    std::string name(readU32(init + 20), '\0');
    if (!readExactly(name.data(), name.size(), deadline) || width_ <= 0 || height_ <= 0)
    {
        *error = "bad server init";
        return false;
    }
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);

    // 32 bits per pixel, 0x00RRGGBB in little-endian order, as the X server holds them.
    uint8_t format[20] = { 0 };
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
    uint8_t encodings[8] = { 2, 0, 0, 1, 0, 0, 0, 0 };
    putU32(encodings + 4, static_cast<uint32_t>(kRawEncoding));
    if (!writeAll(format, sizeof(format)) || !writeAll(encodings, sizeof(encodings)) ||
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
        *error = "no first picture";
        return false;
    }
    return true;
}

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

uint32_t RfbViewer::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

bool RfbViewer::readExactly(void* data, size_t size, Clock::time_point deadline)
{
    uint8_t* out = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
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
        {
            broken_ = true;
            return false;
        }
        done += static_cast<size_t>(got);
        bytes_read_ += static_cast<uint64_t>(got);
    }
    return true;
}

bool RfbViewer::writeAll(const void* data, size_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    while (size > 0)
    {
        const ssize_t sent = ::send(fd_, in, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
        {
            broken_ = true;
            return false;
        }
        in += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool RfbViewer::requestUpdate(bool incremental)
{
    uint8_t request[10] = { 3, static_cast<uint8_t>(incremental ? 1 : 0) };
    putU16(request + 2, 0);
    putU16(request + 4, 0);
    putU16(request + 6, static_cast<uint16_t>(width_));
    putU16(request + 8, static_cast<uint16_t>(height_));
    return writeAll(request, sizeof(request));
}

bool RfbViewer::readMessage(Clock::time_point deadline, bool* was_update)
{
    uint8_t type = 0;
    if (!readExactly(&type, 1, deadline))
        return false;
    const auto message_deadline = Clock::now() + kMessageTime;

    auto fail = [this]()
    {
        broken_ = true;
        return false;
    };

    switch (type)
    {
        case 0: // FramebufferUpdate
        {
            uint8_t header[3];
            if (!readExactly(header, sizeof(header), message_deadline))
                return fail();
            const int rects = readU16(header + 1);
            std::vector<uint8_t> row;
            for (int i = 0; i < rects; ++i)
            {
                uint8_t rect[12];
                if (!readExactly(rect, sizeof(rect), message_deadline))
                    return fail();
                const int x = readU16(rect);
                const int y = readU16(rect + 2);
                const int w = readU16(rect + 4);
                const int h = readU16(rect + 6);
                if (static_cast<int32_t>(readU32(rect + 8)) != kRawEncoding || x + w > width_ ||
                    y + h > height_)
                {
                    return fail();
                }
                row.resize(static_cast<size_t>(w) * 4);
                for (int line = 0; line < h; ++line)
                {
                    if (!readExactly(row.data(), row.size(), message_deadline))
                        return fail();
                    memcpy(&pixels_[static_cast<size_t>(y + line) * static_cast<size_t>(width_) +
                                    static_cast<size_t>(x)],
                           row.data(), row.size());
                }
            }
            ++updates_;
            *was_update = true;
            // The next one is asked at once, so that the server may send a change as it finds it.
            return requestUpdate(true) || fail();
        }

        case 2: // Bell
            return true;

        case 3: // ServerCutText
        {
            uint8_t header[7];
            if (!readExactly(header, sizeof(header), message_deadline))
                return fail();
            std::string text(readU32(header + 3), '\0');
            return readExactly(text.data(), text.size(), message_deadline) || fail();
        }

        default:
            return fail();
    }
}

} // namespace bench
