/*
 * Remembers the default sink's name and raises a flag when a report carries a different one;
 * getAndReset() polls that flag. Reports and polls may come from different threads, so both take
 * the lock.
 */
#include "base/audio/default_audio_device_change_detector.h"

#include "base/audio/pulse_audio_context.h"
#include "base/logging.h"

namespace base {

DefaultAudioDeviceChangeDetector::DefaultAudioDeviceChangeDetector(
    std::shared_ptr<PulseAudioContext> context)
    : context_(std::move(context))
{
    // The server only says that its defaults changed; compare against the sink of now.
    PulseAudioContext::SinkInfo info;
    int error = 0;
    if (context_->defaultSink(&info, &error))
        default_sink_ = info.name;

    registered_ = context_->watchDefaultSink(
        [this](const std::string& name) { onDefaultSinkReported(name); }, &error);
    if (!registered_)
    {
        LOG(WARNING) << "Failed to register IMMNotificationClient, we may not be able to detect "
                        "the new default audio device. Error " << error;
    }
}

DefaultAudioDeviceChangeDetector::~DefaultAudioDeviceChangeDetector()
{
    // The context is shared and may outlive this object, while the callback holds this, so the
    // watch is replaced before the members go.
    if (registered_)
    {
        int error = 0;
        context_->watchDefaultSink(nullptr, &error);
    }
}

bool DefaultAudioDeviceChangeDetector::getAndReset()
{
    // Reading and clearing under one lock keeps a report in between from being lost. Changes since
    // the last call merge into one: A to B and back to A still returns true.
    std::lock_guard<std::mutex> guard(lock_);
    const bool changed = changed_;
    changed_ = false;
    return changed;
}

void DefaultAudioDeviceChangeDetector::onDefaultSinkReported(const std::string& name)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (name != default_sink_)
    {
        default_sink_ = name;
        changed_ = true;
    }
}

} // namespace base
