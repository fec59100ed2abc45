#ifndef BASE_AUDIO_AUDIO_BUS_H
#define BASE_AUDIO_AUDIO_BUS_H

#include "base/memory/aligned_memory.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace base {

// Checks a bus shape; a bad one ends the process.
void ValidateConfig(int channels, int frames);

// Planar float samples, one 16-byte aligned row per channel. An owning bus keeps all rows in one
// block; a wrapping bus has no storage and points at rows that its user installs.
class AudioBus
{
public:
    static constexpr int kMaxChannels = 32;
    static constexpr size_t kChannelAlignment = 16;

    virtual ~AudioBus();

    AudioBus(const AudioBus&) = delete;
    AudioBus& operator=(const AudioBus&) = delete;

    static std::unique_ptr<AudioBus> allocate(int channels, int frames);
    static std::unique_ptr<AudioBus> wrap(int channels);

    // Wrapping buses only.
    void SetChannelData(int channel, float* data);
    void set_frames(int frames);

    static void CheckOverflow(int start_frame, int frames, int total_frames);

    int channels() const { return static_cast<int>(channel_data_.size()); }
    int frames() const { return frames_; }
    float* channel(int channel) { return channel_data_[static_cast<size_t>(channel)]; }
    const float* channel(int channel) const { return channel_data_[static_cast<size_t>(channel)]; }

    // Interleaved 16-bit samples to and from the first |frames| frames. Negative values scale by
    // 32768 and positive ones by 32767, so both ends of the range map exactly; values outside
    // -1..1 are clipped and the rest truncated toward zero.
    void fromInterleavedS16(const int16_t* source, int frames);
    void toInterleavedS16(int frames, int16_t* destination) const;

private:
    AudioBus(int channels, int frames);
    explicit AudioBus(int channels);

    std::unique_ptr<float, AlignedFreeDeleter> data_;
    std::vector<float*> channel_data_;
    int frames_;
    const bool can_set_channel_data_;
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_BUS_H
