/*
 * Serves playback buffers of varying size from a callback that works in fixed 10 ms chunks, and
 * creates the PulseAudio player.
 */
#include "base/audio/audio_output.h"

#include "base/audio/audio_output_pulse.h"
#include "base/logging.h"

#include <cstring>

namespace base {

AudioOutput::AudioOutput(const NeedMoreDataCB& callback)
    : callback_(callback)
{
    DCHECK(callback_);
}

AudioOutput::~AudioOutput() = default;

// static
std::unique_ptr<AudioOutput> AudioOutput::create(const NeedMoreDataCB& callback)
{
    return std::make_unique<AudioOutputPulse>(callback);
}

void AudioOutput::fillBuffer(uint8_t* data, size_t size)
{
    const size_t chunks = size / kChunkBytes;

    for (size_t i = 0; i < chunks; ++i)
    {
        uint8_t* chunk = data + i * kChunkBytes;

        const size_t written = callback_(chunk, kChunkBytes);
        if (!written)
        {
            // Starts at |data|, not |chunk|: if the second of two chunks finds no sound, the first
            // one, already filled, is silenced as well.
            memset(data, 0, size);
            return;
        }

        // Whatever the callback left unwritten would be stale samples: play silence there.
        if (written < kChunkBytes)
            memset(chunk + written, 0, kChunkBytes - written);
    }

    const size_t tail = size - chunks * kChunkBytes;
    if (tail)
        memset(data + chunks * kChunkBytes, 0, tail);
}

} // namespace base
