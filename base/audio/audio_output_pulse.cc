/*
 * Plays the callback's sound through a PulseAudio stream. The constructor connects and prepares a
 * paused stream, start() releases it, and the server's requests then reach handleDataRequest() on
 * the event thread, which fills them through fillBuffer(). handleStateChange() wakes waiting
 * callers and replaces a playing stream that is lost. The stream, is_active_ and the restart count
 * are shared with the event thread, so other threads use them under ScopedLock. stop() is final:
 * start() returns false after it.
 */
#include "base/audio/audio_output_pulse.h"

#include "base/audio/pulse_audio_context.h"
#include "base/logging.h"

#include <pulse/pulseaudio.h>

namespace base {

AudioOutputPulse::AudioOutputPulse(const NeedMoreDataCB& callback)
    : AudioOutput(callback)
{
    // A failure here is only logged; the caller learns of it when start() returns false.
    is_initialized_ = init();
}

AudioOutputPulse::~AudioOutputPulse()
{
    // The stream's callbacks hold a raw pointer to this object, so the stream has to go before the
    // members do.
    stop();

    if (context_)
    {
        PulseAudioContext::ScopedLock lock(*context_);
        destroyStream();
    }
}

bool AudioOutputPulse::init()
{
    int error = PA_OK;
    context_ = PulseAudioContext::connect(&error, "ravlin sound");
    if (!context_)
    {
        LOG(ERROR) << "No sound server: " << pa_strerror(error);
        return false;
    }

    PulseAudioContext::SinkInfo sink;
    if (!context_->defaultSink(&sink, &error))
    {
        LOG(ERROR) << "No audio output device: " << pa_strerror(error);
        return false;
    }

    PulseAudioContext::ScopedLock lock(*context_);
    return createStream(true);
}

bool AudioOutputPulse::createStream(bool corked)
{
    DCHECK(!stream_);

    pa_sample_spec sample_format;
    setS16SampleFormat(kSampleRate, kChannels, &sample_format);

    pa_channel_map map;
    pa_channel_map_init_stereo(&map);

    stream_ = pa_stream_new(context_->context(), "Remote desktop sound", &sample_format, &map);
    if (!stream_)
    {
        LOG(ERROR) << "pa_stream_new failed: " << pa_strerror(context_->lastError());
        return false;
    }

    stream_ready_ = false;

    pa_stream_set_state_callback(stream_, [](pa_stream*, void* userdata)
    {
        static_cast<AudioOutputPulse*>(userdata)->handleStateChange();
    }, this);

    pa_stream_set_write_callback(stream_, [](pa_stream*, size_t bytes, void* userdata)
    {
        static_cast<AudioOutputPulse*>(userdata)->handleDataRequest(bytes);
    }, this);

    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(kTargetChunks * kChunkBytes);
    attributes.prebuf = static_cast<uint32_t>(-1);
    // handleDataRequest() rounds anything below one chunk down to nothing, so the server is asked
    // for requests of at least that size.
    attributes.minreq = static_cast<uint32_t>(kChunkBytes);
    attributes.fragsize = static_cast<uint32_t>(-1);

    pa_stream_flags_t flags = PA_STREAM_ADJUST_LATENCY;
    if (corked)
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);

    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0)
    {
        LOG(ERROR) << "pa_stream_connect_playback failed: "
                   << pa_strerror(context_->lastError());
        destroyStream();
        return false;
    }

    if (!corked)
        return true; // On the event thread: the state callback reports the outcome.

    // The wait releases the lock, and handleStateChange() signals each change. Reading the state
    // before waiting keeps a change that has already happened from being missed. During init()
    // is_active_ is still false, so handleStateChange() leaves a failed stream to this loop
    // instead of replacing it.
    while (true)
    {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD(state))
        {
            LOG(ERROR) << "Playback stream failed: " << pa_strerror(context_->lastError());
            destroyStream();
            return false;
        }
        pa_threaded_mainloop_wait(context_->mainloop());
    }
}

void AudioOutputPulse::destroyStream()
{
    if (!stream_)
        return;

    // The callbacks go first: disconnecting changes the state too, which would call
    // handleStateChange() for a stream that is being taken down.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

bool AudioOutputPulse::start()
{
    if (!is_initialized_)
        return false;

    PulseAudioContext::ScopedLock lock(*context_);

    if (is_active_)
        return true;
    // The stream is gone if it was lost while playing and could not be replaced.
    if (!stream_)
        return false;

    struct Result
    {
        const PulseAudioContext* context;
        bool success = false;
    } result{ context_.get() };

    // Set before the wait, during which the event thread runs: handleStateChange() does not act on
    // a lost stream while this is false.
    is_active_ = true;

    pa_operation* operation = pa_stream_cork(stream_, 0, [](pa_stream*, int success, void* userdata)
    {
        Result* result = static_cast<Result*>(userdata);
        result->success = success != 0;
        result->context->signal();
    }, &result);

    if (!operation || !context_->waitForOperation(operation) || !result.success)
    {
        LOG(ERROR) << "Unable to start the playback stream: " << pa_strerror(context_->lastError());
        is_active_ = false;
        return false;
    }

    return true;
}

bool AudioOutputPulse::stop()
{
    if (!is_initialized_)
        return true;

    // Under the lock no request is being served, and none comes after the stream is gone.
    PulseAudioContext::ScopedLock lock(*context_);
    is_active_ = false;
    destroyStream();
    is_initialized_ = false;
    return true;
}

int AudioOutputPulse::restartCount() const
{
    if (!context_)
        return 0;
    // The count is raised on the event thread, hence the lock even for reading.
    PulseAudioContext::ScopedLock lock(*context_);
    return restart_count_;
}

// Works in steps of 1920 bytes: a request for 5000 is cut to 3840, and if the server then offers
// only 3000, 1920 are written.
void AudioOutputPulse::handleDataRequest(size_t bytes)
{
    // Only whole chunks: the rest of the request is asked again with the next one.
    size_t size = (bytes / kChunkBytes) * kChunkBytes;
    if (!size || !stream_)
        return;

    void* data = nullptr;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data)
    {
        LOG(ERROR) << "pa_stream_begin_write failed: " << pa_strerror(context_->lastError());
        return;
    }

    // The server may offer a smaller buffer than asked for.
    size = (size / kChunkBytes) * kChunkBytes;
    if (!size)
    {
        // Gives back the buffer obtained from pa_stream_begin_write(), since nothing will be
        // written to it.
        pa_stream_cancel_write(stream_);
        return;
    }

    // Fills PulseAudio's own buffer in place. When the callback has no sound this gives silence,
    // so the stream still receives data.
    fillBuffer(static_cast<uint8_t*>(data), size);

    if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        LOG(ERROR) << "pa_stream_write failed: " << pa_strerror(context_->lastError());
}

void AudioOutputPulse::handleStateChange()
{
    // Comes before every return, because createStream() sleeps until it is signalled, whatever the
    // new state is.
    context_->signal();

    if (!stream_)
        return;

    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY)
    {
        stream_ready_ = true;
        return;
    }

    if (PA_STREAM_IS_GOOD(state) || !is_active_)
        return;

    LOG(WARNING) << "Playback stream lost: " << pa_strerror(context_->lastError());

    const bool was_ready = stream_ready_;
    destroyStream();

    // A stream that ended before it ever played would fail again at once.
    if (!was_ready || !createStream(false))
    {
        LOG(ERROR) << "Audio streaming failed";
        is_active_ = false;
        return;
    }

    // Counts replacements that were requested: createStream(false) returns before the stream is
    // ready, and a later failure arrives through this method again.
    ++restart_count_;
    LOG(INFO) << "Playback stream restarted";
}

} // namespace base
