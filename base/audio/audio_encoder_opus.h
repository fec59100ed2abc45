#ifndef BASE_AUDIO_AUDIO_ENCODER_OPUS_H
#define BASE_AUDIO_AUDIO_ENCODER_OPUS_H

#include "base/audio/audio_encoder.h"

#include <cstdint>
#include <memory>
#include <vector>

struct OpusEncoder;

namespace base {

class AudioBus;
class AudioChannelMixer;
class MultiChannelResampler;

// Opus at 48 kHz stereo, 20 ms per frame, from raw 16-bit packets of 1 to 8 channels at 44.1, 48,
// 96 or 192 kHz. Other rates are resampled first; mono and multi-channel input is mixed to stereo
// (clients play stereo only). Input that does not fill a frame is kept for the next packet.
class AudioEncoderOpus final : public AudioEncoder
{
public:
    static constexpr int kOutputSamplingRate = 48000;
    static constexpr int kOutputChannels = 2;
    static constexpr int kFrameSamples = 960; // 20 ms at 48 kHz.
    static constexpr int kBitrate = 65536;

    AudioEncoderOpus();
    ~AudioEncoderOpus() final;

    AudioEncoderOpus(const AudioEncoderOpus&) = delete;
    AudioEncoderOpus& operator=(const AudioEncoderOpus&) = delete;

    bool encode(const proto::AudioPacket& packet, proto::AudioPacket* encoded_packet) final;
    int bitrate() final { return kBitrate; }

    // Input frames held back for the next packet.
    int leftoverFrames() const { return leftover_samples_; }

private:
    struct EncoderDeleter
    {
        void operator()(OpusEncoder* encoder) const;
    };

    bool resetForPacket(const proto::AudioPacket& packet);
    void initEncoder();
    void fetchSamplesForResampler(int frame_delay, AudioBus* audio_bus);

    // The format of the packets (input channels and rate).
    int sampling_rate_ = 0;
    int channels_ = kOutputChannels;
    std::unique_ptr<OpusEncoder, EncoderDeleter> encoder_;

    int frame_size_ = 0;      // Input frames per 20 ms.
    int frames_wanted_ = 0;   // Input frames that one encoded frame may need.
    std::unique_ptr<MultiChannelResampler> resampler_;
    std::vector<int16_t> resample_buffer_;
    std::unique_ptr<AudioBus> resampler_bus_;
    const int16_t* resampling_data_ = nullptr;
    int resampling_data_frames_ = 0;
    int resampling_data_pos_ = 0; // Bytes.

    std::vector<int16_t> leftover_buffer_;
    int leftover_samples_ = 0; // Frames.

    // Stereo copy of a packet with another channel count.
    std::unique_ptr<AudioChannelMixer> mixer_;
    std::vector<int16_t> mix_buffer_;
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_ENCODER_OPUS_H
