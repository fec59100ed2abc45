/*
 * Decodes the Opus frames of a packet, in order, into one block of interleaved 16-bit PCM.
 * decode() first checks the encoding and frame count, then has resetForPacket() provide a decoder
 * that fits the packet's parameters. That decoder is kept between packets because Opus predicts
 * from earlier frames, so packets must be passed in stream order. It is dropped when the
 * parameters change or a frame fails, and a failure gives null for the whole packet.
 */
#include "base/audio/audio_decoder_opus.h"

#include "base/logging.h"

#include <opus/opus.h>

namespace base {

namespace {

constexpr int kBytesPerSample = 2;

} // namespace

void AudioDecoderOpus::DecoderDeleter::operator()(OpusDecoder* decoder) const
{
    // The state is allocated by libopus and has to be released by it, not by delete.
    opus_decoder_destroy(decoder);
}

AudioDecoderOpus::AudioDecoderOpus() = default;
AudioDecoderOpus::~AudioDecoderOpus() = default;

std::unique_ptr<proto::AudioPacket> AudioDecoderOpus::decode(const proto::AudioPacket& packet)
{
    if (packet.encoding() != proto::AUDIO_ENCODING_OPUS)
    {
        LOG(WARNING) << "Received an audio packet with encoding " << packet.encoding()
                     << " when an OPUS packet was expected.";
        return nullptr;
    }

    // Bounds the output buffer allocated below, and comes before resetForPacket() so that a
    // refused packet leaves the decoder as it was.
    if (packet.data_size() > kMaxFramesPerPacket)
    {
        LOG(WARNING) << "Received an packet with too many frames.";
        return nullptr;
    }

    if (!resetForPacket(packet))
        return nullptr;

    const size_t max_frame_bytes =
        static_cast<size_t>(channels_) * kMaxSamplesPerFrame * kBytesPerSample;

    auto decoded_packet = std::make_unique<proto::AudioPacket>();
    decoded_packet->set_encoding(proto::AUDIO_ENCODING_RAW);
    decoded_packet->set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_48000);
    decoded_packet->set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
    decoded_packet->set_channels(packet.channels());

    std::string* decoded_data = decoded_packet->add_data();
    // Sized up front for the longest possible frames, since |pcm| points into this string and
    // nothing may reallocate it during decoding.
    decoded_data->resize(static_cast<size_t>(packet.data_size()) * max_frame_bytes);
    size_t written = 0;

    for (const std::string& frame : packet.data())
    {
        opus_int16* pcm = reinterpret_cast<opus_int16*>(decoded_data->data() + written);

        // Both the capacity passed in and the result count samples per channel: a 20 ms stereo
        // frame returns 960, which advances |written| by 960 * 2 * 2 = 3840 bytes. The final 0
        // turns off forward error correction.
        const int samples = opus_decode(decoder_.get(),
                                        reinterpret_cast<const unsigned char*>(frame.data()),
                                        static_cast<opus_int32>(frame.size()), pcm,
                                        kMaxSamplesPerFrame, 0);
        if (samples < 0)
        {
            LOG(ERROR) << "Failed decoding Opus frame. Error code: " << samples;
            // Frames already decoded from this packet are lost too; the next packet with the same
            // parameters starts with a fresh decoder.
            decoder_.reset();
            return nullptr;
        }

        written += static_cast<size_t>(samples) * static_cast<size_t>(channels_) * kBytesPerSample;
    }

    // A packet without frames ends here, so callers never get an empty one.
    if (!written)
        return nullptr;

    // Cuts off the unused tail, which would otherwise play as silence.
    decoded_data->resize(written);
    return decoded_packet;
}

bool AudioDecoderOpus::resetForPacket(const proto::AudioPacket& packet)
{
    // Checked when the parameters change: Opus itself decodes any stream at 48 kHz, so a stream
    // that keeps an unusual label is tried once it is steady (a decoder that cannot be made for
    // its channel count is refused by libopus below).
    if (packet.channels() != channels_ || packet.sampling_rate() != sampling_rate_)
    {
        decoder_.reset();

        channels_ = packet.channels();
        sampling_rate_ = packet.sampling_rate();

        if (channels_ <= 0 || channels_ > 2 || sampling_rate_ != kSamplingRate)
        {
            LOG(WARNING) << "Unsupported OPUS parameters: " << channels_ << " channels with "
                         << sampling_rate_ << " samples per second.";
            return false;
        }
    }

    if (!decoder_)
        initDecoder();

    return decoder_ != nullptr;
}

void AudioDecoderOpus::initDecoder()
{
    DCHECK(!decoder_);

    int error = OPUS_OK;
    decoder_.reset(opus_decoder_create(kSamplingRate, channels_, &error));
    if (!decoder_ || error != OPUS_OK)
    {
        LOG(ERROR) << "Failed to create OPUS decoder; Error code: " << error;
        decoder_.reset();
    }
}

} // namespace base
