/*
 * Chooses the decoder class for an encoding: Opus gets a new AudioDecoderOpus, anything else an
 * error and null.
 */
#include "base/audio/audio_decoder.h"

#include "base/audio/audio_decoder_opus.h"
#include "base/logging.h"

namespace base {

// static
std::unique_ptr<AudioDecoder> AudioDecoder::create(proto::AudioEncoding encoding)
{
    if (encoding == proto::AUDIO_ENCODING_OPUS)
        return std::make_unique<AudioDecoderOpus>();

    LOG(ERROR) << "NOT IMPLEMENTED";
    return nullptr;
}

} // namespace base
