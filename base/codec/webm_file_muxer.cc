/*
 * Wraps libavformat's webm muxer around a caller's FILE. init() builds the format context and an
 * AVIOContext whose callbacks, writePacket() and seek(), do the file access; the track methods
 * then add streams, and the first valid frame, or finalize(), writes the header, after which no
 * track can be added. Both public frame methods end in writeFrame(), which turns nanoseconds into
 * stream ticks and hands over one packet. The first failed file write is kept in write_error_, and
 * from then on frames and finalize() are refused.
 */
#include "base/codec/webm_file_muxer.h"

#include "base/logging.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace base {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
// kOpusHead carries the same rate as the little-endian bytes 0x80, 0xBB (0xBB80 = 48000), so the
// two must change together.
constexpr int kAudioSampleRate = 48000;
constexpr int kAudioChannels = 2;

// Milliseconds: the unit of WebM block timestamps.
constexpr AVRational kStreamTimeBase = { 1, 1000 };
constexpr AVRational kNanoseconds = { 1, 1000000000 };

// The Opus identification header players need to set up their decoder: version 1, two channels,
// no pre-skip, 48 kHz input, no gain, mapping family 0.
constexpr uint8_t kOpusHead[19] = { 'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, kAudioChannels,
                                    0, 0, 0x80, 0xBB, 0, 0, 0, 0, 0 };

std::string avError(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = { 0 };
    av_strerror(error, text, sizeof(text));
    return text;
}

} // namespace

WebmFileMuxer::WebmFileMuxer() = default;

WebmFileMuxer::~WebmFileMuxer()
{
    // Nothing is written here: without an earlier finalize() the trailer is missing. The context
    // does not own a custom pb, so io_ is freed on its own below.
    if (format_)
        avformat_free_context(format_);

    if (io_)
    {
        // libavformat may have replaced the buffer given in init(), so the current one is freed
        // through io_; avio_context_free() leaves it alone.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

bool WebmFileMuxer::init(FILE* file)
{
    DCHECK(file);
    DCHECK(!format_);

    file_ = file;

    int ret = avformat_alloc_output_context2(&format_, nullptr, "webm", nullptr);
    if (ret < 0 || !format_)
    {
        LOG(ERROR) << "Cannot Init Segment: " << avError(ret);
        return false;
    }

    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer)
    {
        LOG(ERROR) << "Cannot Init Segment";
        return false;
    }

    // Flag 1 makes the context writable, so no read callback is needed. The callbacks get |this|
    // back as their opaque pointer, so the object must stay at its address.
    io_ = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &WebmFileMuxer::writePacket,
                             &WebmFileMuxer::seek);
    if (!io_)
    {
        // The buffer belongs to io_ only once the context exists.
        av_free(buffer);
        LOG(ERROR) << "Cannot Init Segment";
        return false;
    }

    format_->pb = io_;
    // The webm muxer stores this entry as the file's writing application.
    av_dict_set(&format_->metadata, "encoding_tool", kWritingApp, 0);

    initialized_ = true;
    return true;
}

bool WebmFileMuxer::addVideoTrack(int width, int height, const std::string& codec_id)
{
    if (video_track_ >= 0)
    {
        LOG(ERROR) << "Cannot add video track: it already exists";
        return false;
    }
    if (codec_id.empty())
    {
        LOG(ERROR) << "Cannot AddVideoTrack with empty codec_id";
        return false;
    }

    AVCodecID id;
    if (codec_id == "V_VP8")
        id = AV_CODEC_ID_VP8;
    else if (codec_id == "V_VP9")
        id = AV_CODEC_ID_VP9;
    else
    {
        LOG(ERROR) << "Cannot AddVideoTrack on segment: unknown codec " << codec_id;
        return false;
    }

    // The header lists the tracks, so a stream that comes after it is refused, as is one before
    // init().
    AVStream* stream = (format_ && !header_written_) ? avformat_new_stream(format_, nullptr) : nullptr;
    if (!stream)
    {
        LOG(ERROR) << "Cannot AddVideoTrack on segment";
        return false;
    }

    stream->time_base = kStreamTimeBase;
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = id;
    stream->codecpar->width = width;
    stream->codecpar->height = height;

    video_track_ = stream->index;
    return true;
}

bool WebmFileMuxer::addAudioTrack(const std::string& codec_id)
{
    if (audio_track_ >= 0)
    {
        LOG(ERROR) << "Cannot add audio track: it already exists";
        return false;
    }
    if (codec_id.empty())
    {
        LOG(ERROR) << "Cannot AddAudioTrack with empty codec_id";
        return false;
    }
    if (codec_id != "A_OPUS")
    {
        LOG(ERROR) << "Cannot AddAudioTrack on segment: unknown codec " << codec_id;
        return false;
    }

    AVStream* stream = (format_ && !header_written_) ? avformat_new_stream(format_, nullptr) : nullptr;
    if (!stream)
    {
        LOG(ERROR) << "Cannot AddAudioTrack on segment";
        return false;
    }

    stream->time_base = kStreamTimeBase;
    AVCodecParameters* parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = AV_CODEC_ID_OPUS;
    parameters->sample_rate = kAudioSampleRate;
    av_channel_layout_default(&parameters->ch_layout, kAudioChannels);

    // Freed by libavformat together with the stream parameters, so it must come from the av_malloc
    // family; libavformat also expects the zeroed padding after the used bytes.
    parameters->extradata =
        static_cast<uint8_t*>(av_mallocz(sizeof(kOpusHead) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!parameters->extradata)
    {
        LOG(ERROR) << "Cannot AddAudioTrack on segment";
        return false;
    }
    memcpy(parameters->extradata, kOpusHead, sizeof(kOpusHead));
    parameters->extradata_size = sizeof(kOpusHead);

    audio_track_ = stream->index;
    return true;
}

bool WebmFileMuxer::writeVideoFrame(int64_t timestamp, bool is_key, const uint8_t* data,
                                    size_t size)
{
    if (video_track_ < 0)
    {
        LOG(ERROR) << "Cannot WriteVideoFrame without a video track";
        return false;
    }
    return writeFrame(timestamp, video_track_, is_key, data, size);
}

bool WebmFileMuxer::writeAudioFrame(int64_t timestamp, bool is_key, const uint8_t* data,
                                    size_t size)
{
    if (audio_track_ < 0)
    {
        LOG(ERROR) << "Cannot WriteAudioFrame without an audio track";
        return false;
    }
    return writeFrame(timestamp, audio_track_, is_key, data, size);
}

bool WebmFileMuxer::writeHeader()
{
    if (header_written_)
        return true;

    // May change the time base of a stream, so writeFrame() reads stream->time_base only after
    // this call.
    const int ret = avformat_write_header(format_, nullptr);
    if (ret < 0)
    {
        LOG(ERROR) << "Cannot write the file header: " << avError(ret);
        return false;
    }

    header_written_ = true;
    return true;
}

bool WebmFileMuxer::writeFrame(int64_t timestamp, int track, bool is_key, const uint8_t* data,
                               size_t size)
{
    // writeHeader() stands last, so a frame refused by the earlier tests does not cause the header
    // to be written. The INT_MAX bound keeps the cast for av_new_packet() from overflowing.
    if (!initialized_ || write_error_ || !data || !size || size > INT_MAX || !writeHeader())
    {
        LOG(ERROR) << "AddFrame failed";
        return false;
    }

    AVStream* stream = format_->streams[track];

    // Each track's timestamps must not go back; the clock of a frame may lag the previous one's.
    int64_t pts = av_rescale_q(std::max<int64_t>(timestamp, 0), kNanoseconds, stream->time_base);
    // Slot 0 is video, slot 1 audio. Example: with last = 60, a frame at 59,400,000 ns rescales to
    // 59 and is written at 60. Equal times are kept as they are, and the initial -1 never wins
    // over a first frame, which is at least 0.
    int64_t& last = last_timestamp_[track == video_track_ ? 0 : 1];
    pts = std::max(pts, last);
    last = pts;

    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, static_cast<int>(size)) < 0)
    {
        av_packet_free(&packet);
        LOG(ERROR) << "AddFrame failed";
        return false;
    }

    memcpy(packet->data, data, size);
    packet->stream_index = track;
    packet->pts = pts;
    packet->dts = pts;
    if (is_key)
        packet->flags |= AV_PKT_FLAG_KEY;

    // Packets go out in call order, with no interleaving by libavformat. The packet stays ours, so
    // it is freed whether the write worked or not.
    const int ret = av_write_frame(format_, packet);
    av_packet_free(&packet);

    if (ret < 0 || write_error_)
    {
        LOG(ERROR) << "AddFrame failed: " << (write_error_ ? writeErrorText() : avError(ret));
        return false;
    }

    return true;
}

bool WebmFileMuxer::finalize()
{
    if (!initialized_ || write_error_ || !writeHeader())
    {
        LOG(ERROR) << "libwebm mkvmuxer Finalize failed";
        return false;
    }

    const int ret = av_write_trailer(format_);
    avio_flush(io_);

    if (ret < 0 || write_error_ || io_->error < 0 || fflush(file_) != 0)
    {
        // Reached when only fflush() failed: its errno is stored so that hasWriteError() reports
        // it, with EIO standing in when errno is 0.
        if (!write_error_ && io_->error >= 0 && ret >= 0)
            write_error_ = errno ? errno : EIO;
        LOG(ERROR) << "libwebm mkvmuxer Finalize failed";
        return false;
    }

    return true;
}

std::string WebmFileMuxer::writeErrorText() const
{
    return write_error_ ? strerror(write_error_) : std::string();
}

// static
int WebmFileMuxer::writePacket(void* opaque, uint8_t* buffer, int size)
{
    WebmFileMuxer* self = static_cast<WebmFileMuxer*>(opaque);
    // The first error sticks: later calls return it and leave the file alone.
    if (self->write_error_)
        return AVERROR(self->write_error_);

    if (size <= 0)
        return 0;

    if (fwrite(buffer, 1, static_cast<size_t>(size), self->file_) != static_cast<size_t>(size))
    {
        self->write_error_ = errno ? errno : EIO;
        return AVERROR(self->write_error_);
    }

    return size;
}

// static
int64_t WebmFileMuxer::seek(void* opaque, int64_t offset, int whence)
{
    WebmFileMuxer* self = static_cast<WebmFileMuxer*>(opaque);

    if (whence & AVSEEK_SIZE)
    {
        // AVSEEK_SIZE asks for the file size and must not move the position, so the position is
        // saved, the end measured and the position restored.
        const off_t current = ftello(self->file_);
        if (current < 0 || fseeko(self->file_, 0, SEEK_END) != 0)
            return -1;
        const off_t size = ftello(self->file_);
        fseeko(self->file_, current, SEEK_SET);
        return size;
    }

    // AVSEEK_FORCE is a libavformat flag that fseeko() does not know, so it is removed before the
    // call.
    whence &= ~AVSEEK_FORCE;
    if (fseeko(self->file_, static_cast<off_t>(offset), whence) != 0)
        return AVERROR(errno);

    return ftello(self->file_);
}

} // namespace base
