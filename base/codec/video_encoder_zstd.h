#ifndef BASE_CODEC_VIDEO_ENCODER_ZSTD_H
#define BASE_CODEC_VIDEO_ENCODER_ZSTD_H

#include "base/codec/encoder_thread_budget.h"
#include "base/codec/video_encoder.h"
#include "base/desktop/pixel_format.h"
#include "base/desktop/region.h"
#include "base/memory/aligned_memory.h"

#include <limits>
#include <memory>
#include <vector>

typedef struct ZSTD_CCtx_s ZSTD_CCtx;
typedef struct ZSTD_outBuffer_s ZSTD_outBuffer;

namespace base {

class PixelTranslator;

// Lossless stream: the changed rectangles of each ARGB frame, translated into the client's pixel
// format, packed one after another and compressed as one zstd frame per packet. From level 4 on,
// a large packet is compressed by the library's workers, as many as the encoder's thread budget
// (EncoderThreadBudget) gives, a job each; a job of grain, on which the level's searches find
// next to nothing, is compressed at a fast level. Their output is one ordinary zstd frame.
class VideoEncoderZstd final : public VideoEncoder
{
public:
    ~VideoEncoderZstd() final;

    VideoEncoderZstd(const VideoEncoderZstd&) = delete;
    VideoEncoderZstd& operator=(const VideoEncoderZstd&) = delete;

    // Null (a configuration error) when |target_format| is not a valid format. The level is
    // clamped to 1 ... 22.
    static std::unique_ptr<VideoEncoderZstd> create(const PixelFormat& target_format,
                                                    int compression_level);

    bool encode(const Frame* frame, proto::VideoPacket* packet) final;

    int compressionLevel() const { return compress_level_; }

    // Threads that compress a packet of a frame of |size| at |compression_level| in this process
    // (1: the encoder's own thread only).
    static unsigned int workersFor(int compression_level, const Size& size);

    struct PartCounts
    {
        // Jobs the last packet was cut into for the workers (0: compressed in one piece).
        int total = 0;
        // Of them, the ones compressed at the fast level as grain.
        int grain = 0;
        // The jobs whose sample was compressed at the encoder's level for this packet (the
        // others took the answer of the same place of an earlier packet, or were no grain).
        int probed = 0;
    };
    PartCounts lastPacketPartsForTesting() const { return parts_; }
    // The bytes of the buffers kept for the next packet.
    size_t bufferBytesForTesting() const { return translate_buffer_size_ + compress_buffer_size_; }

    // Gives the next compression no room for its output, so that the frame cannot be completed
    // and tests reach the error path.
    void failNextCompressionForTesting() { fail_next_compression_ = true; }

private:
    VideoEncoderZstd(const PixelFormat& target_format, int compression_level);

    // Translates the region to encode into the translate buffer and compresses it as one frame
    // of |input_size| bytes into the packet's data.
    bool compressPacket(proto::VideoPacket* packet, size_t input_size, const Frame* frame);
    // Translates the next rows of the region until the first |end| bytes of the packet's input
    // are in the translate buffer.
    void translateUpTo(const Frame* frame, size_t end);
    // Sets the library's workers and their job size for |input_size| bytes of a frame of |size|.
    bool applyWorkers(const Size& size, size_t input_size);
    // Translates the region a job at a time and hands each job to the workers at the level its
    // sample earns; the frame is left open for the final call.
    bool compressInJobs(const Frame* frame, size_t input_size, ZSTD_outBuffer* output);
    // What the probes said about a job of a packet, for the same job of the next packets.
    struct Answer
    {
        // The sample's size at level 1 (0: no answer).
        size_t fast = 0;
        bool pays = true;
        // Packets that took this answer since the probe (at the limit: no answer to take).
        int reuses = std::numeric_limits<int>::max();
    };

    // Whether the level's searches save enough on a sample of these |size| bytes over level 1's;
    // |answer| holds the job's last answer and takes the new one.
    bool searchPays(const uint8_t* data, size_t size, Answer* answer);

    struct CStreamDeleter
    {
        void operator()(ZSTD_CCtx* stream) const;
    };

    EncoderThreadBudget::Share budget_share_;
    // The library's workers as set; 0 compresses in the calling thread.
    int workers_ = 0;
    size_t job_size_ = 0;
    PartCounts parts_;
    Region updated_region_;
    // The rectangles of the packet in the order of its data, and how far they are translated.
    std::vector<Rect> rects_;
    struct Translated
    {
        size_t bytes = 0;
        size_t rect = 0;
        int row = 0;
    };
    Translated translated_;
    const PixelFormat target_format_;
    const int compress_level_;
    std::unique_ptr<ZSTD_CCtx, CStreamDeleter> stream_;
    std::unique_ptr<PixelTranslator> translator_;
    std::unique_ptr<uint8_t, AlignedFreeDeleter> translate_buffer_;
    size_t translate_buffer_size_ = 0;
    std::unique_ptr<uint8_t[]> compress_buffer_;
    size_t compress_buffer_size_ = 0;
    // Compresses the samples that tell grain from the rest.
    std::unique_ptr<ZSTD_CCtx, CStreamDeleter> probe_;
    std::unique_ptr<uint8_t[]> sample_;
    std::unique_ptr<uint8_t[]> probe_output_;
    size_t probe_output_size_ = 0;
    // An answer per job of the last packet cut into jobs, and that packet's size.
    std::vector<Answer> answers_;
    size_t answers_input_size_ = 0;
    bool fail_next_compression_ = false;
};

} // namespace base

#endif // BASE_CODEC_VIDEO_ENCODER_ZSTD_H
