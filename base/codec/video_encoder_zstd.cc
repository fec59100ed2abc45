#include "base/codec/video_encoder_zstd.h"

#include "base/codec/encoder_thread_budget.h"
#include "base/codec/pixel_translator.h"
#include "base/desktop/frame.h"
#include "base/logging.h"
#include "base/memory/free_memory.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>

namespace base {

namespace {

// Pixels of a frame one thread compresses within the frame interval. From level 4 on, the
// searches take a whole 1080p screen of new detail past the pace on one thread (200 ms at level
// 8), so such a screen is cut into jobs for a worker each per quarter of it; the output stays one
// zstd frame that any decoder reads. Up to level 3 one thread keeps the pace.
constexpr int kLastSingleThreadLevel = 3;
constexpr int64_t kPixelsPerWorker = 1920 * 1080 / 4;

// The library does not cut input smaller than this into jobs.
constexpr size_t kMinJobSize = 512 * 1024;

// log2 of the part of the window a job reads again from the input before its own: a small
// overlap, as a screen's rows seldom repeat farther back than a few rows, and each job would
// otherwise index a window as large as itself before it starts.
constexpr int kOverlapLog = 4;

// Grain (film, photos, noise) holds almost no repeats for the deeper searches to find: they
// save about 1 % on it and take ten times as long as level 1. Before a job is handed out, a
// sample of it is compressed at level 1 and at the frame's level; a job on which the level saves
// less than 1/kSearchPaysDivisor of level 1's bytes is compressed at level 1, which so costs at
// most that share over the level (on grain, levels 2 and 3 save under 0.1 % over level 1 and take
// half as long again). On screen content (text, scrolled pages, drawn pictures, video) the level
// saves 5 % and more of the sample.
constexpr int kGrainLevel = 1;
constexpr size_t kSearchPaysDivisor = 50;
// A sample is kSamplePieces pieces spread over the job, each about a 1080p row long: enough to
// tell grain (under 0.5 % saved) from a picture (5 % and more) at a cost of about 3 % of
// compressing the job itself.
constexpr size_t kSamplePieces = 4;
constexpr size_t kSamplePieceSize = 8 * 1024;
// A sample that level 1 already shrinks below this share of its size is no grain; the probe at
// the frame's level is spared.
constexpr size_t kCompressibleDivisor = 2;
// Grain costs the pace only in large packets: below this, the level's searches take at most a
// few milliseconds per job, and the samples would cost more than they save (a 640x360 video
// area is about 0.9 MiB).
constexpr size_t kMinSampledPacket = 2 * 1024 * 1024;
// The probe at the frame's level costs four times the one at level 1. A job's answer holds for
// the same place of the next frames of the same layout while its sample shrinks at level 1 to
// within 1/kSameSampleDivisor of its size of the last probe, for at most kAnswerReuses frames.
constexpr size_t kSameSampleDivisor = 32;
constexpr int kAnswerReuses = 7;

// A packet's buffers are kept for the next packets while those need more than a quarter of them,
// and made anew at the size needed once a packet needs less: a client's first picture is the
// whole screen, and the updates after it are mostly a small part of that, for which a client
// should not keep megabytes in the service. The pages of the blocks let go are given back soon
// (the heap keeps freed blocks otherwise); below a megabyte a buffer is always kept.
constexpr size_t kBufferShrinkDivisor = 4;
constexpr size_t kAlwaysKeptBuffer = 1024 * 1024;

// True when a buffer of |have| bytes is to be made anew for |need|; when it shrinks, the old
// one's pages are asked back.
bool renewBuffer(size_t have, size_t need)
{
    if (have >= need && (have <= kAlwaysKeptBuffer || have / kBufferShrinkDivisor <= need))
        return false;
    if (have > need)
        releaseFreeMemorySoon();
    return true;
}

} // namespace

void VideoEncoderZstd::CStreamDeleter::operator()(ZSTD_CCtx* stream) const
{
    ZSTD_freeCStream(stream);
}

VideoEncoderZstd::VideoEncoderZstd(const PixelFormat& target_format, int compression_level)
    : VideoEncoder(proto::VIDEO_ENCODING_ZSTD),
      target_format_(target_format),
      compress_level_(std::clamp(compression_level, 1, ZSTD_maxCLevel())),
      stream_(ZSTD_createCStream())
{
    CHECK(stream_);
}

VideoEncoderZstd::~VideoEncoderZstd() = default;

// static
std::unique_ptr<VideoEncoderZstd> VideoEncoderZstd::create(const PixelFormat& target_format,
                                                           int compression_level)
{
    if (!target_format.isValid())
    {
        LOG(ERROR) << "Invalid pixel format: " << target_format;
        return nullptr;
    }

    return std::unique_ptr<VideoEncoderZstd>(
        new VideoEncoderZstd(target_format, compression_level));
}

bool VideoEncoderZstd::encode(const Frame* frame, proto::VideoPacket* packet)
{
    DCHECK_EQ(frame->format().bytesPerPixel(), 4);

    fillPacketInfo(frame, packet);

    if (packet->has_format())
    {
        LOG(INFO) << "Has packet format";

        target_format_.toProto(packet->mutable_format()->mutable_pixel_format());

        updated_region_.clear();
        updated_region_.addRect(Rect::makeSize(frame->size()));
    }
    else
    {
        updated_region_ = frame->constUpdatedRegion();
    }

    if (!translator_)
    {
        LOG(INFO) << "Pixel translator not created yet";

        translator_ = PixelTranslator::create(PixelFormat::ARGB(), target_format_);
        if (!translator_)
        {
            LOG(WARNING) << "Unsupported pixel format";
            resetPacketInfo();
            return false;
        }
    }

    const size_t bytes_per_pixel = target_format_.bytesPerPixel();
    size_t packet_size = 0;

    for (Region::Iterator it(updated_region_); !it.isAtEnd(); it.advance())
    {
        const Rect& rect = it.rect();

        proto::Rect* dirty_rect = packet->add_dirty_rect();
        dirty_rect->set_x(rect.x());
        dirty_rect->set_y(rect.y());
        dirty_rect->set_width(rect.width());
        dirty_rect->set_height(rect.height());

        packet_size += static_cast<size_t>(rect.width()) * bytes_per_pixel * rect.height();
    }

    if (renewBuffer(translate_buffer_size_, packet_size))
    {
        if (translate_buffer_size_ < packet_size)
        {
            LOG(INFO) << "Translate buffer too small. Resize from " << translate_buffer_size_
                      << " to " << packet_size;
        }

        translate_buffer_.reset();
        translate_buffer_.reset(static_cast<uint8_t*>(alignedAlloc(packet_size, 32)));
        translate_buffer_size_ = packet_size;
    }

    if (!compressPacket(packet, packet_size, frame))
    {
        // The client must never see a broken frame: drop this packet and send the next frame
        // whole, with the format block, so the picture is complete again.
        packet->Clear();
        resetPacketInfo();

        // A frame left with jobs at the workers is not safe to start over on the same context
        // (a worker has crashed on a job the library cleared under it); freeing the context
        // waits for its workers, and the next frame sets them up on a new one.
        if (workers_)
        {
            stream_.reset(ZSTD_createCStream());
            CHECK(stream_);
            workers_ = 0;
        }
        return false;
    }

    return true;
}

bool VideoEncoderZstd::compressPacket(proto::VideoPacket* packet, size_t input_size,
                                      const Frame* frame)
{
    rects_.clear();
    for (Region::Iterator it(updated_region_); !it.isAtEnd(); it.advance())
        rects_.push_back(it.rect());
    translated_ = Translated();

    size_t ret = ZSTD_initCStream(stream_.get(), compress_level_);
    if (ZSTD_isError(ret))
    {
        LOG(WARNING) << "ZSTD_initCStream failed: " << ZSTD_getErrorName(ret);
        return false;
    }

    if (!applyWorkers(frame->size(), input_size))
        return false;

    // Compressing into our own buffer keeps the packet from zero-filling the whole bound for
    // every frame; only the compressed bytes are copied into it.
    const size_t output_size = ZSTD_compressBound(input_size);
    if (renewBuffer(compress_buffer_size_, output_size))
    {
        compress_buffer_.reset();
        compress_buffer_ = std::make_unique_for_overwrite<uint8_t[]>(output_size);
        compress_buffer_size_ = output_size;
    }

    const bool fail = fail_next_compression_;
    fail_next_compression_ = false;

    ZSTD_outBuffer output = { compress_buffer_.get(), fail ? 0 : output_size, 0 };
    parts_ = PartCounts();

    if (workers_)
    {
        if (!compressInJobs(frame, input_size, &output))
            return false;
    }
    else
    {
        translateUpTo(frame, input_size);
    }
    DCHECK_EQ(translated_.bytes, input_size);

    // Without workers, all input at once with room for the bound: the library compresses
    // straight from the translate buffer into the output, with the frame sized to the input (the
    // same frame as a one-shot compression of the packet), instead of copying it through its own
    // buffer. With workers the input went in job by job above and this ends the frame; a call
    // returns once some of the frame is out, and it is called again until all is.
    ZSTD_inBuffer input = { translate_buffer_.get(), workers_ ? 0 : input_size, 0 };
    for (;;)
    {
        const size_t out_before = output.pos;
        ret = ZSTD_compressStream2(stream_.get(), &output, &input, ZSTD_e_end);
        if (ZSTD_isError(ret) || ret == 0 || output.pos == output.size || output.pos == out_before)
            break;
    }
    if (ZSTD_isError(ret) || ret != 0)
    {
        LOG(WARNING) << "ZSTD_compressStream failed: "
                     << (ZSTD_isError(ret) ? ZSTD_getErrorName(ret) : "incomplete frame");
        return false;
    }

    packet->set_data(compress_buffer_.get(), output.pos);
    return true;
}

void VideoEncoderZstd::translateUpTo(const Frame* frame, size_t end)
{
    const size_t bytes_per_pixel = target_format_.bytesPerPixel();
    while (translated_.bytes < end && translated_.rect < rects_.size())
    {
        const Rect& rect = rects_[translated_.rect];
        const size_t row_size = static_cast<size_t>(rect.width()) * bytes_per_pixel;
        const int rows = std::min(
            rect.height() - translated_.row,
            static_cast<int>((end - translated_.bytes + row_size - 1) / row_size));

        translator_->translate(frame->frameDataAtPos(rect.x(), rect.y() + translated_.row),
                               frame->stride(), translate_buffer_.get() + translated_.bytes,
                               static_cast<int>(row_size), rect.width(), rows);

        translated_.bytes += static_cast<size_t>(rows) * row_size;
        translated_.row += rows;
        if (translated_.row == rect.height())
        {
            ++translated_.rect;
            translated_.row = 0;
        }
    }
}

bool VideoEncoderZstd::compressInJobs(const Frame* frame, size_t input_size,
                                      ZSTD_outBuffer* output)
{
    // Fed in parts, the frame states its size only when told; the decoder takes a frame that
    // states it in one pass.
    size_t ret = ZSTD_CCtx_setPledgedSrcSize(stream_.get(), input_size);
    if (ZSTD_isError(ret))
    {
        LOG(WARNING) << "ZSTD_CCtx_setPledgedSrcSize failed: " << ZSTD_getErrorName(ret);
        return false;
    }

    // The first call fixes the frame's window and job size at the encoder's level, whatever
    // level the first job then takes.
    ZSTD_inBuffer nothing = { nullptr, 0, 0 };
    ret = ZSTD_compressStream2(stream_.get(), output, &nothing, ZSTD_e_continue);
    if (ZSTD_isError(ret))
    {
        LOG(WARNING) << "ZSTD_compressStream failed: " << ZSTD_getErrorName(ret);
        return false;
    }

    // One job per part: the library hands a job out as soon as its input is in, at the level set
    // at that moment (within a frame it takes a new level from the next job on), so the next
    // part is translated and sampled while the workers compress the ones before.
    const size_t job_count = (input_size + job_size_ - 1) / job_size_;
    if (input_size != answers_input_size_ || answers_.size() != job_count)
    {
        answers_.assign(job_count, Answer());
        answers_input_size_ = input_size;
    }

    int level = compress_level_;
    const uint8_t* data = translate_buffer_.get();
    for (size_t offset = 0, job = 0; offset < input_size; offset += job_size_, ++job)
    {
        const size_t size = std::min(job_size_, input_size - offset);
        translateUpTo(frame, offset + size);
        const bool pays = input_size < kMinSampledPacket ||
                          searchPays(data + offset, size, &answers_[job]);
        const int wanted = pays ? compress_level_ : kGrainLevel;
        ++parts_.total;
        if (wanted != compress_level_)
            ++parts_.grain;

        if (wanted != level)
        {
            ret = ZSTD_CCtx_setParameter(stream_.get(), ZSTD_c_compressionLevel, wanted);
            if (ZSTD_isError(ret))
            {
                LOG(WARNING) << "ZSTD_c_compressionLevel " << wanted << ": "
                             << ZSTD_getErrorName(ret);
            }
            else
                level = wanted;
        }

        ZSTD_inBuffer input = { data + offset, size, 0 };
        while (input.pos < input.size)
        {
            const size_t in_before = input.pos;
            const size_t out_before = output->pos;
            ret = ZSTD_compressStream2(stream_.get(), output, &input, ZSTD_e_continue);
            if (ZSTD_isError(ret))
            {
                LOG(WARNING) << "ZSTD_compressStream failed: " << ZSTD_getErrorName(ret);
                return false;
            }
            // No room for what the workers made, so no room to take more input.
            if (input.pos == in_before && output->pos == out_before && output->pos == output->size)
            {
                LOG(WARNING) << "ZSTD_compressStream failed: no room for the output";
                return false;
            }
        }
    }
    return true;
}

bool VideoEncoderZstd::searchPays(const uint8_t* data, size_t size, Answer* answer)
{
    if (compress_level_ <= kGrainLevel || size < kSamplePieces * kSamplePieceSize)
        return true;

    if (!probe_)
    {
        probe_.reset(ZSTD_createCCtx());
        if (!probe_)
            return true;
        sample_ = std::make_unique_for_overwrite<uint8_t[]>(kSamplePieces * kSamplePieceSize);
        probe_output_size_ = ZSTD_compressBound(kSamplePieces * kSamplePieceSize);
        probe_output_ = std::make_unique_for_overwrite<uint8_t[]>(probe_output_size_);
    }

    constexpr size_t kSampleSize = kSamplePieces * kSamplePieceSize;
    for (size_t i = 0; i < kSamplePieces; ++i)
    {
        const size_t start = (size - kSamplePieceSize) * i / (kSamplePieces - 1);
        memcpy(sample_.get() + i * kSamplePieceSize, data + start, kSamplePieceSize);
    }

    const size_t fast = ZSTD_compressCCtx(probe_.get(), probe_output_.get(), probe_output_size_,
                                          sample_.get(), kSampleSize, 1);
    if (ZSTD_isError(fast) || fast < kSampleSize / kCompressibleDivisor)
    {
        *answer = Answer();
        return true;
    }

    const size_t difference = fast > answer->fast ? fast - answer->fast : answer->fast - fast;
    if (answer->reuses < kAnswerReuses && difference * kSameSampleDivisor < kSampleSize)
    {
        ++answer->reuses;
        return answer->pays;
    }

    ++parts_.probed;
    const size_t searched = ZSTD_compressCCtx(probe_.get(), probe_output_.get(),
                                              probe_output_size_, sample_.get(), kSampleSize,
                                              compress_level_);
    if (ZSTD_isError(searched))
    {
        *answer = Answer();
        return true;
    }
    answer->fast = fast;
    answer->pays = (fast - std::min(fast, searched)) * kSearchPaysDivisor >= fast;
    answer->reuses = 0;
    return answer->pays;
}

// static
unsigned int VideoEncoderZstd::workersFor(int compression_level, const Size& size)
{
    if (compression_level <= kLastSingleThreadLevel)
        return 1;
    return EncoderThreadBudget::threads(size, kPixelsPerWorker);
}

bool VideoEncoderZstd::applyWorkers(const Size& size, size_t input_size)
{
    const unsigned int threads = workersFor(compress_level_, size);
    // One thread compresses in the caller's thread straight from the input; workers take copies.
    const int workers = (threads > 1 && input_size > kMinJobSize) ? static_cast<int>(threads) : 0;

    if (workers != workers_)
    {
        size_t ret = ZSTD_CCtx_setParameter(stream_.get(), ZSTD_c_nbWorkers, workers);
        if (ZSTD_isError(ret))
        {
            // A library built without threads compresses in one.
            LOG(WARNING) << "ZSTD_c_nbWorkers " << workers << ": " << ZSTD_getErrorName(ret);
            ret = ZSTD_CCtx_setParameter(stream_.get(), ZSTD_c_nbWorkers, 0);
            if (ZSTD_isError(ret))
                return false;
        }
        else if (workers)
        {
            ret = ZSTD_CCtx_setParameter(stream_.get(), ZSTD_c_overlapLog, kOverlapLog);
            if (ZSTD_isError(ret))
                LOG(WARNING) << "ZSTD_c_overlapLog: " << ZSTD_getErrorName(ret);
        }
        workers_ = workers;
    }

    if (!workers_)
        return true;

    // A job per worker.
    job_size_ = std::max((input_size + workers_ - 1) / workers_, kMinJobSize);
    const size_t ret = ZSTD_CCtx_setParameter(stream_.get(), ZSTD_c_jobSize,
                                              static_cast<int>(job_size_));
    // Jobs of another size only move where a job's level starts to apply.
    if (ZSTD_isError(ret))
        LOG(WARNING) << "ZSTD_c_jobSize: " << ZSTD_getErrorName(ret);
    return true;
}

} // namespace base
