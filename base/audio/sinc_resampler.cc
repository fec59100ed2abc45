/*
 * Converts a stream of float samples to another rate by sliding a windowed-sinc kernel over a
 * buffer of input. The constructor lays out the buffer, tabulates the kernels and picks a
 * convolution for the processor. Resample() then steps a fractional read position by the rate
 * ratio, blends two neighbouring kernels for each output sample, and at the end of a block moves
 * the tail to the front and reads the next request. Position and buffer survive between calls, so
 * consecutive calls continue one signal.
 */
#include "base/audio/sinc_resampler.h"

#include "base/logging.h"

#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// The 8-lane convolution is compiled for its own function only and picked at run time.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORVEL_SINC_AVX2 1
#endif

namespace base {

namespace {

// Enough for the aligned four-float loads in convolve(). The eight-lane version needs 32 bytes for
// aligned loads and therefore uses unaligned ones.
constexpr size_t kAlignment = 16;

// Relaxed access is enough, since the flag guards no other data.
std::atomic<bool> g_avx2_allowed{ true };

// Denormal samples (a fading tail) would slow the convolution down by orders of magnitude.
class ScopedFlushDenormals
{
public:
#if defined(__SSE__)
    ScopedFlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved_); }

private:
    // Bits of the SSE control register, which belongs to the calling thread: the first turns
    // denormal results into zero, the second reads denormal inputs as zero.
    static constexpr unsigned int kFlushToZero = 0x8000;
    static constexpr unsigned int kDenormalsAreZero = 0x0040;
    const unsigned int saved_;
#else
    ScopedFlushDenormals() = default;
#endif
};

#if defined(ORVEL_SINC_AVX2)
// The target attribute lets this function use AVX2 and FMA while the rest of the file stays
// runnable without them, so it may be called only after selectConvolve() has checked the
// processor.
__attribute__((target("avx2,fma"))) float convolveAvx2(const float* input, const float* k1,
                                                       const float* k2,
                                                       double kernel_interpolation_factor)
{
    __m256 sums1 = _mm256_setzero_ps();
    __m256 sums2 = _mm256_setzero_ps();

    for (int i = 0; i < SincResampler::kKernelSize; i += 8)
    {
        const __m256 samples = _mm256_loadu_ps(input + i);
        sums1 = _mm256_fmadd_ps(samples, _mm256_loadu_ps(k1 + i), sums1);
        sums2 = _mm256_fmadd_ps(samples, _mm256_loadu_ps(k2 + i), sums2);
    }

    const float factor = static_cast<float>(kernel_interpolation_factor);
    sums1 = _mm256_add_ps(_mm256_mul_ps(sums1, _mm256_set1_ps(1.0f - factor)),
                          _mm256_mul_ps(sums2, _mm256_set1_ps(factor)));

    // Folds eight lanes to four, then to two (0+2 and 1+3), then to one.
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(sums1), _mm256_extractf128_ps(sums1, 1));
    sum = _mm_add_ps(_mm_movehl_ps(sum, sum), sum);
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
}
#endif

} // namespace

// static
SincResampler::ConvolveProc SincResampler::selectConvolve()
{
#if defined(ORVEL_SINC_AVX2)
    // The processor is queried once, but the flag is read at each call, so a changed flag affects
    // later resamplers and not existing ones.
    static const bool avx2 = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    if (avx2 && g_avx2_allowed.load(std::memory_order_relaxed))
        return &convolveAvx2;
#endif
    return &convolve;
}

// static
void SincResampler::setAvx2AllowedForTesting(bool allowed)
{
    g_avx2_allowed.store(allowed, std::memory_order_relaxed);
}

// |r1_| and |r2_| point into |input_buffer_|, which must therefore stay declared before them in
// the class.
SincResampler::SincResampler(double io_sample_rate_ratio, int request_frames, ReadCB read_cb)
    : io_sample_rate_ratio_(io_sample_rate_ratio),
      read_cb_(std::move(read_cb)),
      request_frames_(request_frames),
      input_buffer_size_(request_frames + kKernelSize),
      kernel_storage_(static_cast<float*>(
          alignedAlloc(sizeof(float) * kKernelStorageSize, kAlignment))),
      input_buffer_(static_cast<float*>(
          alignedAlloc(sizeof(float) * static_cast<size_t>(request_frames + kKernelSize),
                       kAlignment))),
      r1_(input_buffer_.get()),
      r2_(input_buffer_.get() + kKernelSize / 2),
      convolve_(selectConvolve())
{
    CHECK_GT(request_frames_, 0);

    memset(input_buffer_.get(), 0, sizeof(float) * static_cast<size_t>(input_buffer_size_));
    UpdateRegions(false);
    // Also keeps the memcpy() in Resample() from overlapping, as |r3_| lies |block_size_| samples
    // after |r1_|. The first block is the shorter one, so testing it covers later blocks. With 32
    // taps, |request_frames| must be at least 49.
    CHECK_GT(block_size_, kKernelSize) << "block_size must be greater than kKernelSize!";

    memset(kernel_storage_.get(), 0, sizeof(float) * kKernelStorageSize);
    BuildKernels();
}

SincResampler::~SincResampler() = default;

void SincResampler::UpdateRegions(bool second_load)
{
    // The first request fills the buffer from the kernel's centre; later ones leave room for the
    // whole left half of the kernel.
    r0_ = input_buffer_.get() + (second_load ? kKernelSize : kKernelSize / 2);
    // With a request of 512, |r0_|, |r3_| and |r4_| are at 16, 496 and 512 at first, giving a
    // block of 496; after the second load they are at 32, 512 and 528, and the block is 512.
    r3_ = r0_ + request_frames_ - kKernelSize;
    r4_ = r0_ + request_frames_ - kKernelSize / 2;
    block_size_ = static_cast<int>(r4_ - r2_);
    chunk_size_ = static_cast<int>(block_size_ / io_sample_rate_ratio_);

    CHECK(r1_ == input_buffer_.get());
    CHECK_EQ(r2_ - r1_, r4_ - r3_);
    CHECK(r2_ < r3_);
}

void SincResampler::BuildKernels()
{
    // Below the output's Nyquist frequency when down-sampling, with some room for the window.
    const double sinc_scale_factor =
        (io_sample_rate_ratio_ > 1.0 ? 1.0 / io_sample_rate_ratio_ : 1.0) * 0.9;
    constexpr float kPi = 3.1415927f;

    float* kernels = kernel_storage_.get();
    // Runs to kKernelOffsetCount inclusive: the extra row, shifted by one whole sample, is the
    // upper neighbour when |offset_idx| is 31.
    for (int offset_idx = 0; offset_idx <= kKernelOffsetCount; ++offset_idx)
    {
        const float subsample_offset = static_cast<float>(offset_idx) / kKernelOffsetCount;

        for (int i = 0; i < kKernelSize; ++i)
        {
            const int idx = i + offset_idx * kKernelSize;
            const float pre_sinc =
                kPi * (static_cast<float>(i - kKernelSize / 2) - subsample_offset);

            // Blackman window.
            const double x = (i - subsample_offset) / kKernelSize;
            const float window = static_cast<float>(0.42 - 0.5 * std::cos(2.0 * M_PI * x) +
                                                    0.08 * std::cos(4.0 * M_PI * x));

            // The limit of the sinc at its centre, where the division would be 0/0. The comparison
            // is exact because the offsets are multiples of 1/32.
            kernels[idx] = pre_sinc == 0.0f
                ? static_cast<float>(window * sinc_scale_factor)
                : static_cast<float>(window * std::sin(sinc_scale_factor * pre_sinc) / pre_sinc);
        }
    }
}

void SincResampler::Resample(int frames, float* destination)
{
    if (frames <= 0)
        return;

    if (!buffer_primed_)
    {
        // The first sample lands at |r2_|, under the kernel's centre tap, with the zeroed samples
        // before it as left context.
        read_cb_(request_frames_, r0_);
        buffer_primed_ = true;
    }

    int remaining_frames = frames;
    while (true)
    {
        {
            // The scope closes before |read_cb_| runs, so the callback sees the caller's
            // floating-point mode; the return below restores it too.
            ScopedFlushDenormals flush_denormals;

            while (virtual_source_idx_ < block_size_)
            {
                const int source_idx = static_cast<int>(virtual_source_idx_);
                // At 44100 to 48000 Hz the second output sits at 0.91875: |source_idx| is 0, the
                // scaled offset is 29.4, so rows 29 and 30 are blended 0.6 to 0.4.
                const double virtual_offset_idx =
                    (virtual_source_idx_ - source_idx) * kKernelOffsetCount;
                const int offset_idx = static_cast<int>(virtual_offset_idx);
                const double kernel_interpolation_factor = virtual_offset_idx - offset_idx;

                const float* k1 = kernel_storage_.get() + offset_idx * kKernelSize;
                const float* k2 = k1 + kKernelSize;
                const float* input = r1_ + source_idx;

                *destination++ = convolve_(input, k1, k2, kernel_interpolation_factor);

                virtual_source_idx_ += io_sample_rate_ratio_;
                // Returns without reading ahead, even if the position has just passed the block;
                // the next call then starts with the read.
                if (!--remaining_frames)
                    return;
            }
        }

        // Uses the old |block_size_|, as the copy below uses the old |r3_|. Both must come before
        // UpdateRegions() changes them.
        virtual_source_idx_ -= block_size_;

        // The end of this block is the left context of the next one.
        memcpy(r1_, r3_, sizeof(float) * kKernelSize);

        // True after the first block only. Moving |r0_| on keeps the next read from overwriting
        // the second half of the copied tail.
        if (r0_ == r2_)
            UpdateRegions(true);

        read_cb_(request_frames_, r0_);
    }
}

// static
float SincResampler::convolve(const float* input, const float* k1, const float* k2,
                              double kernel_interpolation_factor)
{
#if defined(__SSE__)
    // |input| starts at an arbitrary sample and needs unaligned loads. Kernel rows are 128 bytes
    // long in 16-byte aligned storage, so their loads can be aligned.
    __m128 sums1 = _mm_setzero_ps();
    __m128 sums2 = _mm_setzero_ps();

    for (int i = 0; i < kKernelSize; i += 4)
    {
        const __m128 samples = _mm_loadu_ps(input + i);
        sums1 = _mm_add_ps(sums1, _mm_mul_ps(samples, _mm_load_ps(k1 + i)));
        sums2 = _mm_add_ps(sums2, _mm_mul_ps(samples, _mm_load_ps(k2 + i)));
    }

    const float factor = static_cast<float>(kernel_interpolation_factor);
    sums1 = _mm_add_ps(_mm_mul_ps(sums1, _mm_set1_ps(1.0f - factor)),
                       _mm_mul_ps(sums2, _mm_set1_ps(factor)));

    // Horizontal sum of the four lanes.
    sums2 = _mm_add_ps(_mm_movehl_ps(sums1, sums1), sums1);
    sums2 = _mm_add_ss(sums2, _mm_shuffle_ps(sums2, sums2, 1));
    return _mm_cvtss_f32(sums2);
#else
    // Tap i goes to lane i % 4, the same grouping as in the SSE branch.
    float sums1[4] = {};
    float sums2[4] = {};
    for (int i = 0; i < kKernelSize; ++i)
    {
        sums1[i % 4] += input[i] * k1[i];
        sums2[i % 4] += input[i] * k2[i];
    }
    const float factor = static_cast<float>(kernel_interpolation_factor);
    float sum = 0;
    for (int lane = 0; lane < 4; ++lane)
        sum += (1.0f - factor) * sums1[lane] + factor * sums2[lane];
    return sum;
#endif
}

} // namespace base
