/*
 * Records from one sound server source through the asynchronous PulseAudio API and presents it as
 * plain calls that return a bool and an error code. The order of use is connectRecord(), start(),
 * then rounds of readableSize(), peek() and drop(). Work on the stream is done under the context's
 * lock, because the library's event thread uses the same objects. connectRecord() and start() also
 * wait, and callbacks that signal the context wake them.
 */
#include "base/audio/pulse_audio_stream.h"

#include "base/audio/audio_channel_layout.h"
#include "base/audio/pulse_audio_context.h"
#include "base/logging.h"

#include <pulse/pulseaudio.h>

namespace base {

namespace {

// A channel without a case ends as PA_CHANNEL_POSITION_INVALID, which makes pa_channel_map_valid()
// fail in connectRecord().
pa_channel_position_t channelPosition(AudioChannel channel)
{
    switch (channel)
    {
        case AudioChannel::MONO: return PA_CHANNEL_POSITION_MONO;
        case AudioChannel::FRONT_LEFT: return PA_CHANNEL_POSITION_FRONT_LEFT;
        case AudioChannel::FRONT_RIGHT: return PA_CHANNEL_POSITION_FRONT_RIGHT;
        case AudioChannel::FRONT_CENTER: return PA_CHANNEL_POSITION_FRONT_CENTER;
        case AudioChannel::LOW_FREQUENCY: return PA_CHANNEL_POSITION_LFE;
        case AudioChannel::BACK_LEFT: return PA_CHANNEL_POSITION_REAR_LEFT;
        case AudioChannel::BACK_RIGHT: return PA_CHANNEL_POSITION_REAR_RIGHT;
        case AudioChannel::BACK_CENTER: return PA_CHANNEL_POSITION_REAR_CENTER;
        case AudioChannel::SIDE_LEFT: return PA_CHANNEL_POSITION_SIDE_LEFT;
        case AudioChannel::SIDE_RIGHT: return PA_CHANNEL_POSITION_SIDE_RIGHT;
    }
    return PA_CHANNEL_POSITION_INVALID;
}

// Keeps a failure from being reported as PA_OK when the library recorded no error: errorOr(PA_OK,
// PA_ERR_BADSTATE) gives PA_ERR_BADSTATE.
int errorOr(int error, int fallback)
{
    return error != PA_OK ? error : fallback;
}

} // namespace

PulseAudioStream::PulseAudioStream(std::shared_ptr<PulseAudioContext> context)
    : context_(std::move(context))
{
}

PulseAudioStream::~PulseAudioStream()
{
    if (!stream_)
        return;

    PulseAudioContext::ScopedLock lock(*context_);
    // Disconnecting changes the stream's state, so the callback goes first and cannot signal
    // during the teardown. The lock is a local, released before |context_| gives up its reference.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

bool PulseAudioStream::connectRecord(const std::string& source, int sampling_rate, int channels,
                                     uint32_t buffer_bytes, uint32_t fragment_bytes, int* error)
{
    // An object makes one connection attempt: after a failure past pa_stream_new(), |stream_|
    // stays set until the destructor releases it.
    DCHECK(!stream_);

    const std::span<const AudioChannel> layout = audioChannelLayout(channels);
    if (layout.empty())
    {
        *error = PA_ERR_INVALID;
        return false;
    }

    pa_sample_spec sample_format;
    setS16SampleFormat(static_cast<uint32_t>(sampling_rate), static_cast<uint8_t>(channels),
                       &sample_format);

    pa_channel_map map;
    // Marks the positions invalid, so a layout shorter than |channels| would leave a gap that
    // pa_channel_map_valid() rejects.
    pa_channel_map_init(&map);
    map.channels = static_cast<uint8_t>(channels);
    for (size_t i = 0; i < layout.size(); ++i)
        map.map[i] = channelPosition(layout[i]);

    if (!pa_sample_spec_valid(&sample_format) || !pa_channel_map_valid(&map))
    {
        *error = PA_ERR_INVALID;
        return false;
    }

    PulseAudioContext::ScopedLock lock(*context_);

    stream_ = pa_stream_new(context_->context(), "Desktop sound", &sample_format, &map);
    if (!stream_)
    {
        *error = errorOr(context_->lastError(), PA_ERR_INTERNAL);
        return false;
    }

    // Installed before connecting, so that the wait below is woken for the state changes the
    // connection causes.
    pa_stream_set_state_callback(stream_, [](pa_stream*, void* userdata)
    {
        static_cast<PulseAudioContext*>(userdata)->signal();
    }, context_.get());

    pa_buffer_attr attributes;
    attributes.maxlength = buffer_bytes;
    attributes.fragsize = fragment_bytes;
    // These three matter for playback; -1 leaves them to the server.
    attributes.tlength = static_cast<uint32_t>(-1);
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);

    const pa_stream_flags_t flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);

    if (pa_stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0)
    {
        *error = errorOr(context_->lastError(), PA_ERR_INTERNAL);
        return false;
    }

    // The wait gives up the lock while it sleeps and may wake for another signal, so the state is
    // read again after it. PA_STREAM_CREATING counts as good and keeps the loop going.
    while (true)
    {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD(state))
        {
            *error = errorOr(context_->lastError(), PA_ERR_NOENTITY);
            return false;
        }
        pa_threaded_mainloop_wait(context_->mainloop());
    }
}

bool PulseAudioStream::start(int* error)
{
    PulseAudioContext::ScopedLock lock(*context_);

    // |success| starts false, so an operation whose callback has not run counts as a failure.
    struct Result
    {
        const PulseAudioContext* context;
        bool success = false;
    } result{ context_.get() };

    pa_operation* operation = stream_ ? pa_stream_cork(stream_, 0, [](pa_stream*, int success,
                                                                       void* userdata)
    {
        Result* result = static_cast<Result*>(userdata);
        result->success = success != 0;
        result->context->signal();
    }, &result) : nullptr;

    // Covers a missing stream, a request that could not be sent, a wait that failed and a refusal
    // by the server.
    if (!operation || !context_->waitForOperation(operation) || !result.success)
    {
        *error = errorOr(context_->lastError(), PA_ERR_BADSTATE);
        return false;
    }
    return true;
}

bool PulseAudioStream::isReady() const
{
    if (!stream_)
        return false;

    PulseAudioContext::ScopedLock lock(*context_);
    return pa_stream_get_state(stream_) == PA_STREAM_READY;
}

bool PulseAudioStream::readableSize(size_t* bytes, int* error)
{
    PulseAudioContext::ScopedLock lock(*context_);

    // A missing stream is given the library's own error value, so one branch handles both. Zero is
    // a success: nothing has arrived yet.
    const size_t size = stream_ ? pa_stream_readable_size(stream_) : static_cast<size_t>(-1);
    if (size == static_cast<size_t>(-1))
    {
        *error = errorOr(context_->lastError(), PA_ERR_BADSTATE);
        return false;
    }

    *bytes = size;
    return true;
}

bool PulseAudioStream::peek(const void** data, size_t* bytes, int* error)
{
    PulseAudioContext::ScopedLock lock(*context_);

    // An empty buffer also succeeds, with null |data| and zero |bytes|; drop() must not follow in
    // that case, unlike for a hole, where |bytes| is above zero.
    if (!stream_ || pa_stream_peek(stream_, data, bytes) < 0)
    {
        *error = errorOr(context_->lastError(), PA_ERR_BADSTATE);
        return false;
    }
    return true;
}

bool PulseAudioStream::drop(int* error)
{
    PulseAudioContext::ScopedLock lock(*context_);

    if (!stream_ || pa_stream_drop(stream_) < 0)
    {
        *error = errorOr(context_->lastError(), PA_ERR_BADSTATE);
        return false;
    }
    return true;
}

} // namespace base
