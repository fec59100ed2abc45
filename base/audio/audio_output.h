#ifndef BASE_AUDIO_AUDIO_OUTPUT_H
#define BASE_AUDIO_AUDIO_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace base {

// Plays 48 kHz stereo 16-bit interleaved sound pulled from a callback in 10 ms chunks. The
// callback runs on the output's own thread and returns the bytes it wrote (0 when it has none).
class AudioOutput
{
public:
    using NeedMoreDataCB = std::function<size_t(void* data, size_t size)>;

    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kBytesPerSample = 2;
    static constexpr size_t kFrameBytes = kChannels * kBytesPerSample;
    // 10 ms: 480 frames, 1920 bytes.
    static constexpr size_t kChunkFrames = kSampleRate / 100;
    static constexpr size_t kChunkBytes = kChunkFrames * kFrameBytes;

    explicit AudioOutput(const NeedMoreDataCB& callback);
    virtual ~AudioOutput();

    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // The platform's output, not yet started; null when none can be made.
    static std::unique_ptr<AudioOutput> create(const NeedMoreDataCB& callback);

    virtual bool start() = 0;
    virtual bool stop() = 0;

protected:
    // Fills |size| bytes at |data| with whole chunks from the callback. A chunk the callback fills
    // only partly is completed with silence, and so is the tail after the last whole chunk; when
    // the callback has nothing, the whole buffer becomes silence and no further chunk is asked.
    void fillBuffer(uint8_t* data, size_t size);

private:
    const NeedMoreDataCB callback_;
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_OUTPUT_H
