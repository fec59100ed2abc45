#ifndef BASE_AUDIO_MULTI_CHANNEL_RESAMPLER_H
#define BASE_AUDIO_MULTI_CHANNEL_RESAMPLER_H

#include <functional>
#include <memory>
#include <vector>

namespace base {

class AudioBus;
class SincResampler;

// One SincResampler per channel behind one read callback: the callback fills all channels of a
// request at once, channel 0 straight into its resampler, the others into a side bus that their
// resamplers copy from.
class MultiChannelResampler
{
public:
    // Must fill every channel of |audio_bus| with its frame count of input samples. |frame_delay|
    // is the number of output frames already written by the current Resample call.
    using ReadCB = std::function<void(int frame_delay, AudioBus* audio_bus)>;

    MultiChannelResampler(int channels, double io_sample_rate_ratio, ReadCB read_cb);
    virtual ~MultiChannelResampler();

    MultiChannelResampler(const MultiChannelResampler&) = delete;
    MultiChannelResampler& operator=(const MultiChannelResampler&) = delete;

    // Writes |frames| output frames into every channel of |audio_bus|.
    void Resample(int frames, AudioBus* audio_bus);

private:
    void FeedChannel(int channel, int frames, float* destination);

    const ReadCB read_cb_;
    std::vector<std::unique_ptr<SincResampler>> resamplers_;
    std::unique_ptr<AudioBus> wrapped_resampler_audio_bus_;
    std::unique_ptr<AudioBus> resampler_audio_bus_;
    int output_frames_ready_ = 0;
};

} // namespace base

#endif // BASE_AUDIO_MULTI_CHANNEL_RESAMPLER_H
