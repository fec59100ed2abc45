#ifndef BASE_AUDIO_PULSE_AUDIO_CONTEXT_H
#define BASE_AUDIO_PULSE_AUDIO_CONTEXT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;
struct pa_sample_spec;

namespace base {

// A connection to the session's sound server with an event thread of its own. The calls here
// block their caller until the server has answered; callbacks of server events run on the event
// thread. Errors are the sound server's error codes (PA_ERR_*).
class PulseAudioContext
{
public:
    // What audio capture needs to know of a sink.
    struct SinkInfo
    {
        std::string name;
        std::string monitor_source;
        int sample_format = 0; // pa_sample_format_t
        int sampling_rate = 0;
        int channels = 0;
        // A sink with hardware volume scales after its monitor; a software sink scales before.
        bool hardware_volume = false;
        // Linear gain of the loudest channel's volume.
        double volume = 1.0;
        bool muted = false;
    };

    // Holds the event thread's lock: required around every use of mainloop() and context().
    class ScopedLock
    {
    public:
        explicit ScopedLock(const PulseAudioContext& context);
        ~ScopedLock();

        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

    private:
        pa_threaded_mainloop* const mainloop_;
    };

    ~PulseAudioContext();

    PulseAudioContext(const PulseAudioContext&) = delete;
    PulseAudioContext& operator=(const PulseAudioContext&) = delete;

    // Connects to the server of this session (PULSE_SERVER, else the user's runtime folder); never
    // starts one. Null, with the error, when none answers. |name| is what the server's mixer shows.
    static std::shared_ptr<PulseAudioContext> connect(int* error,
                                                      const char* name = "ravlin audio capture");

    bool isConnected() const;

    // PA_ERR_NOENTITY when the server has no sink.
    bool defaultSink(SinkInfo* info, int* error) const;
    bool sinkInfo(const std::string& name, SinkInfo* info, int* error) const;

    // Calls |callback| on the event thread with the name of the default sink (empty when there is
    // none) each time the server's defaults change. An empty callback ends the calls; once that
    // has returned, the old callback is not running and never runs again.
    bool watchDefaultSink(std::function<void(const std::string&)> callback, int* error);

    // With the lock held: waits until |operation| ends and releases it. False when it did not
    // complete (the connection failed).
    bool waitForOperation(pa_operation* operation) const;
    // With the lock held: wakes waitForOperation (and other waits on the event thread).
    void signal() const;

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }
    // With the lock held: the last error of the connection.
    int lastError() const;

private:
    PulseAudioContext();

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool subscribed_ = false;
    // Called under the event thread's lock only.
    std::function<void(const std::string&)> default_sink_callback_;
};

// The 16-bit little-endian sample format every stream of ours uses.
void setS16SampleFormat(uint32_t rate, uint8_t channels, pa_sample_spec* sample_format);

} // namespace base

#endif // BASE_AUDIO_PULSE_AUDIO_CONTEXT_H
