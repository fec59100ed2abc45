#ifndef BASE_CODEC_WEBM_FILE_MUXER_H
#define BASE_CODEC_WEBM_FILE_MUXER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct AVFormatContext;
struct AVIOContext;

namespace base {

// Muxes one video track (VP8 or VP9) and one Opus audio track into a WebM file through
// libavformat's webm muxer. The caller owns the open file; everything is written through it, so a
// failing write (a full disk, a removed drive) is seen here. The tracks are added before the
// first frame; the file is complete only after finalize().
class WebmFileMuxer
{
public:
    static constexpr char kWritingApp[] = "WebmFileMuxer";

    WebmFileMuxer();
    ~WebmFileMuxer();

    WebmFileMuxer(const WebmFileMuxer&) = delete;
    WebmFileMuxer& operator=(const WebmFileMuxer&) = delete;

    bool init(FILE* file);
    bool isInitialized() const { return initialized_; }

    // |codec_id|: "V_VP8" or "V_VP9".
    bool addVideoTrack(int width, int height, const std::string& codec_id);
    // |codec_id|: "A_OPUS" (48 kHz stereo).
    bool addAudioTrack(const std::string& codec_id);

    // Timestamps in nanoseconds since the start of the file.
    bool writeVideoFrame(int64_t timestamp, bool is_key, const uint8_t* data, size_t size);
    bool writeAudioFrame(int64_t timestamp, bool is_key, const uint8_t* data, size_t size);

    bool finalize();

    // The file could not be written; the text tells why.
    bool hasWriteError() const { return write_error_ != 0; }
    std::string writeErrorText() const;

private:
    static int writePacket(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    bool writeFrame(int64_t timestamp, int track, bool is_key, const uint8_t* data, size_t size);
    bool writeHeader();

    FILE* file_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    int audio_track_ = -1;
    int video_track_ = -1;
    int64_t last_timestamp_[2] = { -1, -1 };
    bool initialized_ = false;
    bool header_written_ = false;
    int write_error_ = 0; // errno of the failed write.
};

} // namespace base

#endif // BASE_CODEC_WEBM_FILE_MUXER_H
