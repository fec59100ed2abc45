/*
 * Wraps libpulse's asynchronous, callback-driven API in blocking calls. A threaded main loop runs
 * the connection; a caller takes its lock, starts an operation and sleeps in waitForOperation
 * until a callback on the event thread calls signal(). Waiting releases the lock, and the event
 * thread holds it while it dispatches callbacks, so results can be handed over through plain
 * structs on the caller's stack. Default sink changes travel the other way: a server event
 * triggers a query whose answer goes to the stored callback.
 */
#include "base/audio/pulse_audio_context.h"

#include "base/logging.h"

#include <pulse/pulseaudio.h>

namespace base {

namespace {

// The answer of one sink query, filled on the event thread.
struct SinkQuery
{
    const PulseAudioContext* context;
    PulseAudioContext::SinkInfo* info;
    bool found = false;
};

void onSinkInfo(pa_context* /* context */, const pa_sink_info* sink, int eol, void* userdata)
{
    SinkQuery* query = static_cast<SinkQuery*>(userdata);
    // A sink arrives with eol at zero; the end of the list (positive) or an error (negative) comes
    // with no sink. An unknown name therefore leaves found false.
    if (!eol && sink)
    {
        PulseAudioContext::SinkInfo* info = query->info;
        info->name = sink->name ? sink->name : "";
        info->monitor_source = sink->monitor_source_name ? sink->monitor_source_name : "";
        info->sample_format = sink->sample_spec.format;
        info->sampling_rate = static_cast<int>(sink->sample_spec.rate);
        info->channels = sink->sample_spec.channels;
        info->hardware_volume = (sink->flags & PA_SINK_HW_VOLUME_CTRL) != 0;
        // PulseAudio volumes follow a cubic scale, so a sink at 50% yields 0.5 * 0.5 * 0.5 = 0.125
        // here, and one at 100% yields 1.0.
        info->volume = pa_sw_volume_to_linear(pa_cvolume_max(&sink->volume));
        info->muted = sink->mute != 0;
        query->found = true;
    }
    query->context->signal();
}

} // namespace

PulseAudioContext::ScopedLock::ScopedLock(const PulseAudioContext& context)
    : mainloop_(context.mainloop())
{
    // libpulse forbids taking this lock on the event thread, so methods that use ScopedLock must
    // not be called from a callback, including the one given to watchDefaultSink.
    pa_threaded_mainloop_lock(mainloop_);
}

PulseAudioContext::ScopedLock::~ScopedLock()
{
    pa_threaded_mainloop_unlock(mainloop_);
}

PulseAudioContext::PulseAudioContext() = default;

PulseAudioContext::~PulseAudioContext()
{
    if (!mainloop_)
        return;

    // Once the event thread has stopped, nothing else touches the connection.
    pa_threaded_mainloop_stop(mainloop_);
    // The context uses the main loop's API, so it has to be released before the loop is freed. It
    // is null when connect() gave up before creating it.
    if (context_)
    {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(mainloop_);
}

// static
std::shared_ptr<PulseAudioContext> PulseAudioContext::connect(int* error, const char* name)
{
    std::shared_ptr<PulseAudioContext> self(new PulseAudioContext());

    self->mainloop_ = pa_threaded_mainloop_new();
    if (!self->mainloop_)
    {
        *error = PA_ERR_INTERNAL;
        return nullptr;
    }

    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, name);
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
    self->context_ = pa_context_new_with_proplist(
        pa_threaded_mainloop_get_api(self->mainloop_), name, properties);
    pa_proplist_free(properties);
    if (!self->context_)
    {
        *error = PA_ERR_INTERNAL;
        return nullptr;
    }

    // Installed before connecting, so that no state change goes by without a wake-up. The raw
    // pointer avoids a reference cycle; the destructor stops the event thread before the object
    // goes away.
    pa_context_set_state_callback(self->context_, [](pa_context*, void* userdata)
    {
        static_cast<PulseAudioContext*>(userdata)->signal();
    }, self.get());

    // A capture must never start a sound server of its own.
    if (pa_context_connect(self->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    {
        *error = pa_context_errno(self->context_);
        return nullptr;
    }

    if (pa_threaded_mainloop_start(self->mainloop_) < 0)
    {
        *error = PA_ERR_INTERNAL;
        return nullptr;
    }

    // Declared after self, so an early return unlocks before the destructor stops the loop;
    // stopping with the lock held would deadlock. The state is read before each wait, so a change
    // that happened before the lock was taken is still seen.
    ScopedLock lock(*self);
    while (true)
    {
        const pa_context_state_t state = pa_context_get_state(self->context_);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
        {
            *error = pa_context_errno(self->context_);
            // Keeps a failure from being reported as PA_OK when the connection ended without an
            // error code.
            if (*error == PA_OK)
                *error = PA_ERR_CONNECTIONREFUSED;
            return nullptr;
        }
        pa_threaded_mainloop_wait(self->mainloop_);
    }

    return self;
}

bool PulseAudioContext::isConnected() const
{
    ScopedLock lock(*this);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseAudioContext::defaultSink(SinkInfo* info, int* error) const
{
    // The server resolves this name to its current default sink.
    return sinkInfo("@DEFAULT_SINK@", info, error);
}

bool PulseAudioContext::sinkInfo(const std::string& name, SinkInfo* info, int* error) const
{
    ScopedLock lock(*this);

    // Both the query and the caller's info are written by the event thread; they stay valid
    // because waitForOperation does not return while the operation can still call back.
    SinkQuery query{ this, info };
    pa_operation* operation =
        pa_context_get_sink_info_by_name(context_, name.c_str(), &onSinkInfo, &query);
    // The order matters: waitForOperation needs a non-null operation, and found has its final
    // value only after the wait.
    if (!operation || !waitForOperation(operation) || !query.found)
    {
        *error = lastError();
        if (*error == PA_OK)
            *error = PA_ERR_NOENTITY;
        return false;
    }

    return true;
}

bool PulseAudioContext::watchDefaultSink(std::function<void(const std::string&)> callback,
                                         int* error)
{
    ScopedLock lock(*this);

    // Replaced under the lock, which the event thread holds while it runs the old callback, so the
    // swap waits for a running call to finish. The server subscription is made once and outlives
    // an empty callback; later events then find nothing to call.
    default_sink_callback_ = std::move(callback);
    if (!default_sink_callback_ || subscribed_)
        return true;

    pa_context_set_subscribe_callback(context_, [](pa_context* context,
                                                   pa_subscription_event_type_t event,
                                                   uint32_t /* index */, void* userdata)
    {
        // An event packs its facility and its kind (new, change, remove) into one value, so the
        // facility must be masked out before comparing.
        if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER)
            return;

        // The event does not say what changed; ask for the defaults.
        pa_operation* operation = pa_context_get_server_info(context, [](pa_context*,
                                                                         const pa_server_info* server,
                                                                         void* userdata)
        {
            PulseAudioContext* self = static_cast<PulseAudioContext*>(userdata);
            if (self->default_sink_callback_)
            {
                // Runs with the loop's lock held, so a slow callback stalls every other user of
                // this connection. The name may equal the previous one.
                self->default_sink_callback_(
                    server && server->default_sink_name ? server->default_sink_name : "");
            }
        }, userdata);
        if (operation)
            pa_operation_unref(operation);
    }, this);

    struct Result
    {
        const PulseAudioContext* self;
        bool success = false;
    } result{ this };

    pa_operation* operation = pa_context_subscribe(
        context_, PA_SUBSCRIPTION_MASK_SERVER, [](pa_context*, int success, void* userdata)
    {
        Result* result = static_cast<Result*>(userdata);
        result->success = success != 0;
        result->self->signal();
    }, &result);

    if (!operation || !waitForOperation(operation) || !result.success)
    {
        *error = lastError();
        if (*error == PA_OK)
            *error = PA_ERR_UNKNOWN;
        // Leaves nothing registered after a failure; subscribed_ is still false, so a later call
        // tries to subscribe again.
        default_sink_callback_ = nullptr;
        return false;
    }

    subscribed_ = true;
    return true;
}

bool PulseAudioContext::waitForOperation(pa_operation* operation) const
{
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
    {
        // A broken connection would never complete the operation. Cancelling it also ensures that
        // its callback no longer runs with a pointer to the caller's stack.
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        {
            pa_operation_cancel(operation);
            break;
        }
        // Gives up the lock while asleep and holds it again on return. Any signal() on this loop
        // ends the wait, whichever operation it was for, hence the loop around it.
        pa_threaded_mainloop_wait(mainloop_);
    }

    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

void PulseAudioContext::signal() const
{
    pa_threaded_mainloop_signal(mainloop_, 0);
}

int PulseAudioContext::lastError() const
{
    return pa_context_errno(context_);
}

void setS16SampleFormat(uint32_t rate, uint8_t channels, pa_sample_spec* sample_format)
{
    sample_format->format = PA_SAMPLE_S16LE;
    sample_format->rate = rate;
    sample_format->channels = channels;
}

} // namespace base
