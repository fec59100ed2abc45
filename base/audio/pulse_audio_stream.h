#ifndef BASE_AUDIO_PULSE_AUDIO_STREAM_H
#define BASE_AUDIO_PULSE_AUDIO_STREAM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct pa_stream;

namespace base {

class PulseAudioContext;

// A record stream of interleaved 16-bit little-endian samples on one source of the sound server,
// read by polling. Used from one thread; the connection's event thread only signals state changes.
class PulseAudioStream
{
public:
    explicit PulseAudioStream(std::shared_ptr<PulseAudioContext> context);
    ~PulseAudioStream();

    PulseAudioStream(const PulseAudioStream&) = delete;
    PulseAudioStream& operator=(const PulseAudioStream&) = delete;

    // Connects, paused, to |source| at |sampling_rate| with the channel order of
    // audioChannelLayout(|channels|); the server converts from the source's own format. The
    // stream stays on this source: when it goes away, the stream fails instead of moving to
    // another source (which could be a microphone). |buffer_bytes| is the most the server keeps
    // for us; |fragment_bytes| the size it delivers in.
    bool connectRecord(const std::string& source, int sampling_rate, int channels,
                       uint32_t buffer_bytes, uint32_t fragment_bytes, int* error);
    bool start(int* error);

    // False once the source, the server or the connection has gone.
    bool isReady() const;

    bool readableSize(size_t* bytes, int* error);
    // The oldest fragment, valid until drop(). |data| is null for a hole (lost samples) of
    // |bytes| bytes, which is dropped all the same.
    bool peek(const void** data, size_t* bytes, int* error);
    bool drop(int* error);

private:
    std::shared_ptr<PulseAudioContext> context_;
    pa_stream* stream_ = nullptr;
};

} // namespace base

#endif // BASE_AUDIO_PULSE_AUDIO_STREAM_H
