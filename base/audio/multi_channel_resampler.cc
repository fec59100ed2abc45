/*
 * Resamples several channels in lockstep from one source callback. Resample cuts the output into
 * chunks; in each chunk channel 0 runs first, and its request for input triggers the read callback
 * through FeedChannel. The other resamplers then ask for the same request and get it copied from
 * the side bus. This works because they all share one ratio and one request size and are advanced
 * by equal chunks.
 */
#include "base/audio/multi_channel_resampler.h"

#include "base/audio/audio_bus.h"
#include "base/audio/sinc_resampler.h"
#include "base/logging.h"

#include <algorithm>
#include <cstring>

namespace base {

MultiChannelResampler::MultiChannelResampler(int channels, double io_sample_rate_ratio,
                                             ReadCB read_cb)
    : read_cb_(std::move(read_cb))
{
    constexpr int kRequestFrames = SincResampler::kDefaultRequestSize;

    resamplers_.reserve(static_cast<size_t>(channels));
    for (int i = 0; i < channels; ++i)
    {
        // The callback keeps a raw pointer to this object, so the object must stay at one address
        // for as long as its resamplers live.
        resamplers_.push_back(std::make_unique<SincResampler>(
            io_sample_rate_ratio, kRequestFrames,
            [this, i](int frames, float* destination) { FeedChannel(i, frames, destination); }));
    }

    resampler_audio_bus_ = AudioBus::wrap(channels);
    // Channel 0 has no data pointer yet; FeedChannel sets it for each request because the
    // destination can differ.
    resampler_audio_bus_->set_frames(kRequestFrames);

    if (channels > 1)
    {
        wrapped_resampler_audio_bus_ = AudioBus::allocate(channels - 1, kRequestFrames);
        // The side bus has no slot for channel 0, so indexes shift by one: with 3 channels,
        // channel 1 uses slot 0 and channel 2 uses slot 1.
        for (int i = 1; i < channels; ++i)
        {
            resampler_audio_bus_->SetChannelData(
                i, wrapped_resampler_audio_bus_->channel(i - 1));
        }
    }
}

MultiChannelResampler::~MultiChannelResampler() = default;

void MultiChannelResampler::Resample(int frames, AudioBus* audio_bus)
{
    DCHECK_EQ(static_cast<size_t>(audio_bus->channels()), resamplers_.size());
    AudioBus::CheckOverflow(0, frames, audio_bus->frames());

    if (audio_bus->channels() == 1)
    {
        resamplers_[0]->Resample(frames, audio_bus->channel(0));
        return;
    }

    // Channel 0 reads for everyone, so every channel must consume the side bus before channel 0
    // asks again: work in chunks that need at most one read each.
    output_frames_ready_ = 0;
    while (output_frames_ready_ < frames)
    {
        // If chunkSize() stays at 480, a call for 1000 frames runs chunks of 480, 480 and 40, and
        // reads made in them report a delay of 0, 480 and 960.
        const int chunk = std::min(resamplers_[0]->chunkSize(), frames - output_frames_ready_);

        for (size_t i = 0; i < resamplers_.size(); ++i)
        {
            resamplers_[i]->Resample(
                chunk, audio_bus->channel(static_cast<int>(i)) + output_frames_ready_);
        }

        output_frames_ready_ += chunk;
    }
}

void MultiChannelResampler::FeedChannel(int channel, int frames, float* destination)
{
    DCHECK_EQ(frames, resampler_audio_bus_->frames());

    if (channel == 0)
    {
        resampler_audio_bus_->SetChannelData(0, destination);
        read_cb_(output_frames_ready_, resampler_audio_bus_.get());
    }
    else
    {
        memcpy(destination, resampler_audio_bus_->channel(channel),
               sizeof(float) * static_cast<size_t>(frames));
    }
}

} // namespace base
