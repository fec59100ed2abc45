/*
 * Holds planar float audio and converts it to and from interleaved 16-bit samples. An owning bus
 * allocates one aligned block and points its channels into it; a wrapping bus starts with null
 * rows and zero frames, and its user must install rows and a frame count before converting. Both
 * kinds share the same row pointers, so the conversions do not care who owns the samples. Shapes
 * and ranges are checked with CHECK, which ends the process on a bad value.
 */
#include "base/audio/audio_bus.h"

#include "base/logging.h"

#include <cstdint>

namespace base {

namespace {

// Rows start on 16-byte boundaries: pad each to a multiple of four floats.
int paddedFrames(int frames)
{
    // 16 bytes hold 4 floats, so 961 frames are padded to 964 while 960 stay 960.
    constexpr int kFloatsPerAlignment = static_cast<int>(AudioBus::kChannelAlignment / sizeof(float));
    return (frames + kFloatsPerAlignment - 1) / kFloatsPerAlignment * kFloatsPerAlignment;
}

} // namespace

void ValidateConfig(int channels, int frames)
{
    CHECK_GT(frames, 0);
    CHECK_GT(channels, 0);
    CHECK_LE(channels, AudioBus::kMaxChannels);
}

AudioBus::AudioBus(int channels, int frames)
    : frames_(frames),
      can_set_channel_data_(false)
{
    ValidateConfig(channels, frames);

    const size_t padded = static_cast<size_t>(paddedFrames(frames));
    data_.reset(static_cast<float*>(
        alignedAlloc(sizeof(float) * padded * static_cast<size_t>(channels), kChannelAlignment)));

    channel_data_.reserve(static_cast<size_t>(channels));
    // Rows lie a padded length apart, so an aligned block start makes each row start aligned.
    // frames() still reports the unpadded count.
    for (int i = 0; i < channels; ++i)
        channel_data_.push_back(data_.get() + padded * static_cast<size_t>(i));
}

AudioBus::AudioBus(int channels)
    : channel_data_(static_cast<size_t>(channels), nullptr),
      frames_(0),
      can_set_channel_data_(true)
{
    // The upper channel limit is checked later, in set_frames().
    CHECK_GT(channels, 0);
}

AudioBus::~AudioBus() = default;

// static
std::unique_ptr<AudioBus> AudioBus::allocate(int channels, int frames)
{
    return std::unique_ptr<AudioBus>(new AudioBus(channels, frames));
}

// static
std::unique_ptr<AudioBus> AudioBus::wrap(int channels)
{
    return std::unique_ptr<AudioBus>(new AudioBus(channels));
}

void AudioBus::SetChannelData(int channel, float* data)
{
    CHECK(can_set_channel_data_);
    CHECK(data);
    CHECK_GE(channel, 0);
    CHECK_LT(static_cast<size_t>(channel), channel_data_.size());
    // Stores just the pointer: the caller keeps the row alive, with room for frames() floats.
    channel_data_[static_cast<size_t>(channel)] = data;
}

void AudioBus::set_frames(int frames)
{
    CHECK(can_set_channel_data_);
    ValidateConfig(channels(), frames);
    frames_ = frames;
}

// static
void AudioBus::CheckOverflow(int start_frame, int frames, int total_frames)
{
    CHECK_GE(start_frame, 0);
    CHECK_GE(frames, 0);
    CHECK_GT(total_frames, 0);
    // Added in 64 bits, as two large int values could overflow before the comparison.
    const int64_t sum = static_cast<int64_t>(start_frame) + frames;
    CHECK_LE(sum, total_frames);
    CHECK_GE(sum, 0);
}

void AudioBus::fromInterleavedS16(const int16_t* source, int frames)
{
    CheckOverflow(0, frames, frames_);

    const int count = channels();
    for (int c = 0; c < count; ++c)
    {
        float* row = channel(c);
        // Channel c starts at sample c and steps over the other channels: with two channels,
        // channel 1 reads samples 1, 3, 5.
        const int16_t* sample = source + c;
        for (int i = 0; i < frames; ++i, sample += count)
        {
            const int16_t value = *sample;
            row[i] = value * (value < 0 ? (1.0f / 32768.0f) : (1.0f / 32767.0f));
        }
    }
}

void AudioBus::toInterleavedS16(int frames, int16_t* destination) const
{
    CheckOverflow(0, frames, frames_);

    const int count = channels();
    for (int c = 0; c < count; ++c)
    {
        const float* row = channel(c);
        int16_t* sample = destination + c;
        for (int i = 0; i < frames; ++i, sample += count)
        {
            const float value = row[i];
            // Clipping comes before the cast, because converting a float outside the int16_t range
            // is undefined. 0.5 gives 16383.5 and is stored as 16383.
            if (value < 0)
                *sample = value <= -1.0f ? INT16_MIN : static_cast<int16_t>(value * 32768.0f);
            else
                *sample = value >= 1.0f ? INT16_MAX : static_cast<int16_t>(value * 32767.0f);
        }
    }
}

} // namespace base
