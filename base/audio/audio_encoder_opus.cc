/*
 * Encodes raw 16-bit audio into 20 ms Opus frames. encode() lets resetForPacket() rebuild the
 * pipeline when the input format changes, then mixes to stereo, cuts the input into frames,
 * resamples them where the rate requires it and passes them to libopus. The resampler pulls its
 * input: Resample() calls back into fetchSamplesForResampler(), which reads the resampling_data_
 * fields that encode() sets just before. Input that cannot complete a frame waits in
 * leftover_buffer_ and goes ahead of the next packet's samples.
 */
#include "base/audio/audio_encoder_opus.h"

#include "base/audio/audio_bus.h"
#include "base/audio/audio_channel_layout.h"
#include "base/audio/audio_channel_mixer.h"
#include "base/audio/multi_channel_resampler.h"
#include "base/audio/sinc_resampler.h"
#include "base/logging.h"

#include <opus/opus.h>

#include <algorithm>
#include <cstring>

namespace base {

namespace {

constexpr int kBytesPerSample = 2;
constexpr int kFrameDurationMs = 20;
// The resampler reads whole requests, up to one more than a frame's worth of input.
constexpr int kResamplerExtraFrames = SincResampler::kDefaultRequestSize;

// At each of these rates 20 ms is a whole number of frames, such as 882 at 44100, so frame_size_
// loses nothing to rounding.
bool isSupportedSamplingRate(int rate)
{
    return rate == 44100 || rate == 48000 || rate == 96000 || rate == 192000;
}

} // namespace

void AudioEncoderOpus::EncoderDeleter::operator()(OpusEncoder* encoder) const
{
    opus_encoder_destroy(encoder);
}

AudioEncoderOpus::AudioEncoderOpus() = default;

// Defined here because the header only forward-declares the classes held by unique_ptr, and
// deleting them needs the full types.
AudioEncoderOpus::~AudioEncoderOpus() = default;

bool AudioEncoderOpus::resetForPacket(const proto::AudioPacket& packet)
{
    const int channels = static_cast<int>(packet.channels());
    const int sampling_rate = static_cast<int>(packet.sampling_rate());

    // A refused format is remembered too: its next packet ends here with false and the warning is
    // not repeated.
    if (channels == channels_ && sampling_rate == sampling_rate_)
        return encoder_ != nullptr;

    // encode() chooses its path by testing the mixer and resampler pointers, so one left from the
    // old format would be applied to input that does not need it.
    encoder_.reset();
    resampler_.reset();
    mixer_.reset();

    channels_ = channels;
    sampling_rate_ = sampling_rate;

    if (channels_ >= 1 && channels_ <= kMaxAudioChannels && isSupportedSamplingRate(sampling_rate_))
    {
        initEncoder();
        return encoder_ != nullptr;
    }

    LOG(WARNING) << "Unsupported OPUS parameters: " << channels_ << " channels with "
                 << sampling_rate_ << " samples per second.";
    return false;
}

void AudioEncoderOpus::initEncoder()
{
    int error = OPUS_OK;
    encoder_.reset(opus_encoder_create(kOutputSamplingRate, kOutputChannels,
                                       OPUS_APPLICATION_AUDIO, &error));
    if (!encoder_)
    {
        LOG(ERROR) << "Failed to create OPUS encoder. Error code: " << error;
        return;
    }

    opus_encoder_ctl(encoder_.get(), OPUS_SET_BITRATE(kBitrate));

    frame_size_ = sampling_rate_ * kFrameDurationMs / 1000;
    frames_wanted_ = frame_size_;

    if (channels_ != kOutputChannels)
        mixer_ = std::make_unique<AudioChannelMixer>(channels_);

    if (sampling_rate_ != kOutputSamplingRate)
    {
        frames_wanted_ = frame_size_ + kResamplerExtraFrames;
        resample_buffer_.assign(static_cast<size_t>(kOutputChannels * kFrameSamples), 0);
        resampler_ = std::make_unique<MultiChannelResampler>(
            kOutputChannels, static_cast<double>(sampling_rate_) / kOutputSamplingRate,
            [this](int frame_delay, AudioBus* audio_bus)
        {
            fetchSamplesForResampler(frame_delay, audio_bus);
        });
        resampler_bus_ = AudioBus::allocate(kOutputChannels, kFrameSamples);
    }

    // Less than one frame's input stays behind after a packet; a frame's input is assembled here.
    leftover_samples_ = 0;
    // Stereo for any input, as leftovers are stored after mixing. The size suffices because the
    // loop in encode() ends with fewer than frames_wanted_ frames.
    leftover_buffer_.assign(static_cast<size_t>(frames_wanted_ * kOutputChannels), 0);
}

bool AudioEncoderOpus::encode(const proto::AudioPacket& packet, proto::AudioPacket* encoded_packet)
{
    if (!resetForPacket(packet))
    {
        LOG(ERROR) << "Encoder initialization failed";
        return false;
    }

    // A packet without samples adds nothing.
    const std::string* data = packet.data_size() > 0 ? &packet.data(0) : nullptr;
    // The divisions drop trailing bytes that make no full frame: 3843 bytes of stereo give 1921
    // samples, then 960 frames. channels_ is at least 1 once resetForPacket() has succeeded.
    int input_frames = data ? static_cast<int>(data->size() / kBytesPerSample / static_cast<size_t>(channels_)) : 0;
    const int16_t* next_sample = data ? reinterpret_cast<const int16_t*>(data->data()) : nullptr;

    if (mixer_ && input_frames > 0)
    {
        mix_buffer_.resize(static_cast<size_t>(input_frames * kOutputChannels));
        mixer_->mixToStereo(next_sample, input_frames, mix_buffer_.data());
        next_sample = mix_buffer_.data();
    }

    encoded_packet->set_encoding(proto::AUDIO_ENCODING_OPUS);
    encoded_packet->set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_48000);
    encoded_packet->set_channels(proto::AudioPacket::CHANNELS_STEREO);

    // Each turn lowers the sum of leftover and input by samples_consumed: at 48 kHz, 700 left over
    // plus a packet of 700 give one frame and leave 440.
    while (leftover_samples_ + input_frames >= frames_wanted_)
    {
        const int16_t* pcm_buffer;

        if (leftover_samples_ > 0)
        {
            // next_sample and input_frames are not advanced for this copy. How many of the frames
            // get used is known only after resampling, and the end of the loop accounts for it.
            const int frames_to_copy = frames_wanted_ - leftover_samples_;
            memcpy(leftover_buffer_.data() + leftover_samples_ * kOutputChannels, next_sample,
                   static_cast<size_t>(frames_to_copy * kOutputChannels) * sizeof(int16_t));
            pcm_buffer = leftover_buffer_.data();
        }
        else
        {
            pcm_buffer = next_sample;
        }

        int samples_consumed;

        if (resampler_)
        {
            // Valid only during the Resample() call; the pointer is cleared afterwards because it
            // may refer to the caller's packet.
            resampling_data_ = pcm_buffer;
            resampling_data_frames_ = frames_wanted_;
            resampling_data_pos_ = 0;
            resampler_->Resample(kFrameSamples, resampler_bus_.get());
            // The resampler takes whole requests, so this differs from frame_size_. Two requests
            // of 512 frames move the position to 4096 bytes, which is 1024 frames.
            samples_consumed = resampling_data_pos_ / kOutputChannels / kBytesPerSample;
            resampling_data_ = nullptr;

            resampler_bus_->toInterleavedS16(kFrameSamples, resample_buffer_.data());
            pcm_buffer = resample_buffer_.data();
        }
        else
        {
            samples_consumed = frame_size_;
        }

        std::string* encoded = encoded_packet->add_data();
        encoded->resize(static_cast<size_t>(kFrameSamples * kBytesPerSample * kOutputChannels));

        const int result = opus_encode(encoder_.get(), pcm_buffer, kFrameSamples,
                                       reinterpret_cast<unsigned char*>(encoded->data()),
                                       static_cast<opus_int32>(encoded->size()));
        if (result < 0)
        {
            LOG(ERROR) << "opus_encode() failed with error code: " << result;
            return false;
        }

        encoded->resize(static_cast<size_t>(result));

        // The leftover is used up, and only the part beyond it came from the packet: with 700 left
        // over and 960 consumed, next_sample moves on by 260 frames.
        if (samples_consumed >= leftover_samples_)
        {
            samples_consumed -= leftover_samples_;
            leftover_samples_ = 0;
            next_sample += samples_consumed * kOutputChannels;
            input_frames -= samples_consumed;
        }
        else
        {
            // Less than the leftover was taken, so its unused end moves to the front and the
            // packet's samples stay where they are. The ranges can overlap, hence memmove.
            leftover_samples_ -= samples_consumed;
            memmove(leftover_buffer_.data(),
                    leftover_buffer_.data() + samples_consumed * kOutputChannels,
                    static_cast<size_t>(leftover_samples_ * kOutputChannels) * sizeof(int16_t));
        }
    }

    if (input_frames > 0)
    {
        memcpy(leftover_buffer_.data() + leftover_samples_ * kOutputChannels, next_sample,
               static_cast<size_t>(input_frames * kOutputChannels) * sizeof(int16_t));
        leftover_samples_ += input_frames;
    }

    return encoded_packet->data_size() > 0;
}

void AudioEncoderOpus::fetchSamplesForResampler(int /* frame_delay */, AudioBus* audio_bus)
{
    DCHECK(resampling_data_);
    DCHECK_EQ(audio_bus->channels(), kOutputChannels);

    const int frame_bytes = kOutputChannels * kBytesPerSample;
    // The position counts bytes: after one request of 512 frames it is 2048, and the next read
    // starts at frame 512.
    const int start_frame = resampling_data_pos_ / frame_bytes;
    const int frames = audio_bus->frames();

    // The data handed over holds one frame's worth of input plus a request, which covers every
    // read of one Resample call; should that ever not hold, the rest reads as silence instead of
    // memory behind the buffer.
    const int available = std::clamp(resampling_data_frames_ - start_frame, 0, frames);
    DCHECK_EQ(available, frames);

    audio_bus->fromInterleavedS16(resampling_data_ + start_frame * kOutputChannels, available);
    for (int c = 0; c < kOutputChannels; ++c)
        std::fill(audio_bus->channel(c) + available, audio_bus->channel(c) + frames, 0.0f);

    resampling_data_pos_ += frames * frame_bytes;
}

} // namespace base
