#ifndef BASE_AUDIO_AUDIO_DECODER_OPUS_H
#define BASE_AUDIO_AUDIO_DECODER_OPUS_H

#include "base/audio/audio_decoder.h"

struct OpusDecoder;

namespace base {

// Opus frames of 48 kHz mono or stereo packets into PCM of the same channel count. The Opus state
// is rebuilt after a decoding error and when the channels or the rate change.
class AudioDecoderOpus final : public AudioDecoder
{
public:
    static constexpr int kSamplingRate = 48000;
    static constexpr int kMaxFramesPerPacket = 100;
    // 120 ms at 48 kHz, per channel.
    static constexpr int kMaxSamplesPerFrame = 5760;

    AudioDecoderOpus();
    ~AudioDecoderOpus() final;

    AudioDecoderOpus(const AudioDecoderOpus&) = delete;
    AudioDecoderOpus& operator=(const AudioDecoderOpus&) = delete;

    std::unique_ptr<proto::AudioPacket> decode(const proto::AudioPacket& packet) final;

private:
    struct DecoderDeleter
    {
        void operator()(OpusDecoder* decoder) const;
    };

    bool resetForPacket(const proto::AudioPacket& packet);
    void initDecoder();

    int sampling_rate_ = 0;
    int channels_ = 0;
    std::unique_ptr<OpusDecoder, DecoderDeleter> decoder_;
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_DECODER_OPUS_H
