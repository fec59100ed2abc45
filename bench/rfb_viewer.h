#ifndef BENCH_RFB_VIEWER_H
#define BENCH_RFB_VIEWER_H

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// The least viewer of the RFB protocol (3.8, no security) that the end-to-end benchmark needs to
// time and weigh a VNC server of the same X display: it keeps one incremental update request
// outstanding, as viewers do, and holds the picture so far as 0x00RRGGBB pixels. It asks either
// for raw pixels alone or, as an ordinary viewer does by default, for Tight (compression level 2,
// JPEG quality 8) with CopyRect and raw as fallbacks. A stream it cannot read whole breaks the
// viewer, with the reason in failure(): no figure comes from a misread picture.
class RfbViewer
{
public:
    enum class Encoding { RAW, TIGHT };

    explicit RfbViewer(Encoding encoding = Encoding::RAW);
    ~RfbViewer();

    RfbViewer(const RfbViewer&) = delete;
    RfbViewer& operator=(const RfbViewer&) = delete;

    // Connects to the server's Unix socket and reads its first whole picture; false (with the
    // reason in |error|) when the server does not speak as expected.
    bool connect(const std::filesystem::path& socket, std::chrono::milliseconds timeout,
                 std::string* error);

    // Reads updates until |done| holds after one, or |timeout| passes; true when it held.
    bool readUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t pixel(int x, int y) const;

    uint64_t bytesRead() const { return bytes_read_; }
    int64_t updates() const { return updates_; }

    // Rectangles read so far by kind: "raw", "copyrect", "fill", "jpeg", "copy", "palette",
    // "gradient" (the last three Tight's basic compression by filter).
    const std::map<std::string, int64_t>& rectangles() const { return rectangles_; }

    bool broken() const { return broken_; }
    // Why the stream broke; empty while it has not.
    const std::string& failure() const { return failure_; }

private:
    struct Tight;

    bool readExactly(void* data, size_t size, std::chrono::steady_clock::time_point deadline);
    bool writeAll(const void* data, size_t size);
    bool requestUpdate(bool incremental);
    // One server message; false on a broken or unknown stream or at the deadline.
    bool readMessage(std::chrono::steady_clock::time_point deadline, bool* was_update);
    // The data of one rectangle of the update; false (broken) when it cannot be read whole.
    bool readRect(int x, int y, int width, int height, int32_t encoding,
                  std::chrono::steady_clock::time_point deadline);
    bool readTight(int x, int y, int width, int height, std::chrono::steady_clock::time_point deadline);
    // A compact length and the bytes it counts, into |data|; |what| names them when cut short.
    bool readCompactData(std::vector<uint8_t>* data, const char* what,
                         std::chrono::steady_clock::time_point deadline);
    // Marks the stream broken for |reason|; always false.
    bool fail(const std::string& reason);
    uint32_t* at(int x, int y);

    const Encoding encoding_;
    int fd_ = -1;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
    uint64_t bytes_read_ = 0;
    int64_t updates_ = 0;
    bool broken_ = false;
    std::string failure_;
    std::map<std::string, int64_t> rectangles_;
    std::unique_ptr<Tight> tight_;
};

} // namespace bench

#endif // BENCH_RFB_VIEWER_H
