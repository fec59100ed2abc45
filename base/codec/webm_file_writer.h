#ifndef BASE_CODEC_WEBM_FILE_WRITER_H
#define BASE_CODEC_WEBM_FILE_WRITER_H

#include "proto/desktop_session.pb.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace base {

class WebmFileMuxer;

// Writes a session recording into a folder: a new WebM file at the first video packet and at
// every change of the frame size, each starting with a key frame at time 0 and named
// "<name>-<yyyymmdd>-<hhmmssmmm>.<n>.webm" (local time, n counting the files of this writer).
// Audio is recorded only while a file is open. When the folder or a file cannot be made or
// written, the writer stops with an error (isFailed(), errorText()) and writes nothing more.
class WebmFileWriter
{
public:
    using Clock = std::chrono::steady_clock;

    // |name| is the remote computer's name; it cannot lead the files out of |path|.
    WebmFileWriter(const std::filesystem::path& path, std::u16string_view name);
    ~WebmFileWriter();

    WebmFileWriter(const WebmFileWriter&) = delete;
    WebmFileWriter& operator=(const WebmFileWriter&) = delete;

    void addVideoPacket(const proto::VideoPacket& packet);
    void addAudioPacket(const proto::AudioPacket& packet);

    // Finishes the current file, if any. A file that cannot be finished fails the writer.
    void close();

    bool isFailed() const { return failed_; }
    const std::string& errorText() const { return error_text_; }

    // The files this writer opened, in order.
    const std::vector<std::filesystem::path>& files() const { return files_; }

    // |name| as it appears in the file names: path separators, control characters and ".." are
    // replaced by '_', and it is cut to a length every file system takes.
    static std::string fileNamePrefix(std::u16string_view name);

    // For tests: the clock that stamps the frames.
    void setClockForTesting(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

private:
    bool init();
    int64_t timestamp();
    void fail(const std::string& error_text);

    const std::filesystem::path path_;
    const std::string name_;
    int file_count_ = 0;
    FILE* file_ = nullptr;
    std::unique_ptr<WebmFileMuxer> muxer_;
    std::optional<Clock::time_point> start_time_;
    proto::VideoEncoding last_encoding_ = proto::VIDEO_ENCODING_UNKNOWN;
    std::function<Clock::time_point()> clock_;
    std::vector<std::filesystem::path> files_;
    bool failed_ = false;
    std::string error_text_;
};

} // namespace base

#endif // BASE_CODEC_WEBM_FILE_WRITER_H
