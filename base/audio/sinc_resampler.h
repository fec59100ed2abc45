#ifndef BASE_AUDIO_SINC_RESAMPLER_H
#define BASE_AUDIO_SINC_RESAMPLER_H

#include "base/memory/aligned_memory.h"

#include <functional>
#include <memory>

namespace base {

// Sample-rate converter for one channel: a 32-tap windowed-sinc kernel, interpolated between 33
// precomputed sub-sample offsets. Input is pulled through the read callback in fixed requests.
class SincResampler
{
public:
    static constexpr int kKernelSize = 32;
    static constexpr int kKernelOffsetCount = 32;
    static constexpr int kKernelStorageSize = kKernelSize * (kKernelOffsetCount + 1);
    static constexpr int kDefaultRequestSize = 512;

    // Must write exactly |frames| input samples to |destination|.
    using ReadCB = std::function<void(int frames, float* destination)>;

    // |io_sample_rate_ratio| is input rate / output rate.
    SincResampler(double io_sample_rate_ratio, int request_frames, ReadCB read_cb);
    ~SincResampler();

    SincResampler(const SincResampler&) = delete;
    SincResampler& operator=(const SincResampler&) = delete;

    void Resample(int frames, float* destination);

    // Output frames that can be produced with at most one further read.
    int chunkSize() const { return chunk_size_; }
    int blockSize() const { return block_size_; }
    const float* kernelStorage() const { return kernel_storage_.get(); }

    // Resamplers created afterwards use the four-lane convolution only.
    static void setAvx2AllowedForTesting(bool allowed);

private:
    void UpdateRegions(bool second_load);
    void BuildKernels();

    using ConvolveProc = float (*)(const float* input, const float* k1, const float* k2,
                                   double kernel_interpolation_factor);

    // Four lanes; eight with FMA where the processor has them.
    static float convolve(const float* input, const float* k1, const float* k2,
                          double kernel_interpolation_factor);
    static ConvolveProc selectConvolve();

    const double io_sample_rate_ratio_;
    double virtual_source_idx_ = 0;
    bool buffer_primed_ = false;
    const ReadCB read_cb_;
    const int request_frames_;
    int block_size_ = 0;
    int chunk_size_ = 0;
    const int input_buffer_size_;

    std::unique_ptr<float, AlignedFreeDeleter> kernel_storage_;
    std::unique_ptr<float, AlignedFreeDeleter> input_buffer_;

    // The input buffer holds the tail of the previous block (r1..r2, for the kernel's left half),
    // the newest request (r0..) and the portion that becomes the next tail (r3..r4).
    float* r0_ = nullptr;
    float* const r1_;
    float* const r2_;
    float* r3_ = nullptr;
    float* r4_ = nullptr;

    const ConvolveProc convolve_;
};

} // namespace base

#endif // BASE_AUDIO_SINC_RESAMPLER_H
