/*
 * Records the monitor of the default PulseAudio sink and passes it on as raw 16-bit packets.
 * start() connects once and arms a timer; each tick reads the waiting fragments, runs them through
 * the volume filter, calls the callback and arms the timer again. initialize() and deinitialize()
 * build and tear down the connection, detector, stream and filter as one set, and a tick uses the
 * same pair to start over after a lost stream or a changed sink. The failure streak flag is shared
 * by these methods to keep repeated retries out of the log.
 */
#include "base/audio/audio_capturer_pulse.h"

#include "base/audio/audio_channel_layout.h"
#include "base/audio/default_audio_device_change_detector.h"
#include "base/audio/pulse_audio_context.h"
#include "base/audio/pulse_audio_stream.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"

#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/sample.h>

#include <asio/error.hpp>

namespace base {

namespace {

constexpr int kBytesPerSample = 2;
// A 10 ms device period therefore still gives a 30 ms timer.
constexpr std::chrono::milliseconds kMinTimerInterval{ 30 };

// Integer PCM in any width or float: the server converts those to 16 bits. Companded formats are
// not linear samples.
bool isLinearSampleFormat(int format)
{
    switch (format)
    {
        case PA_SAMPLE_U8:
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE:
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S24BE:
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE:
        case PA_SAMPLE_S32LE:
        case PA_SAMPLE_S32BE:
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_FLOAT32BE:
            return true;
        // A-law and mu-law end up here, and so does an unknown format.
        default:
            return false;
    }
}

// What connecting says when nothing serves sound where the session looks for it.
bool isNoServerError(int error)
{
    // These codes make initialize() log a warning instead of an error; the attempt fails either
    // way.
    return error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_NOENTITY ||
           error == PA_ERR_INVALIDSERVER || error == PA_ERR_TIMEOUT;
}

bool isSupportedSamplingRate(int rate)
{
    // The rate is later cast to the packet's enum, so a rate added here needs a matching enum
    // value.
    return rate == 44100 || rate == 48000 || rate == 96000 || rate == 192000;
}

uint32_t bytesFor(std::chrono::milliseconds duration, int sampling_rate, int block_align)
{
    // Dividing before multiplying by the frame size keeps the result at whole frames: 60 ms at
    // 48000 Hz with 4-byte frames is 2880 frames, or 11520 bytes.
    return static_cast<uint32_t>(static_cast<int64_t>(sampling_rate) * duration.count() / 1000 *
                                 block_align);
}

} // namespace

// Ties the timer to the current thread's loop, so ticks and packets arrive on that thread. No
// connection is made before start().
AudioCapturerPulse::AudioCapturerPulse()
    : capture_timer_(MessageLoop::current()->pumpAsio()->ioContext()),
      volume_filter_(kSilenceThreshold)
{
}

AudioCapturerPulse::~AudioCapturerPulse()
{
    capture_timer_.cancel();
    deinitialize();
}

// static
std::chrono::milliseconds AudioCapturerPulse::devicePeriodMs(int64_t default_period)
{
    // Rounds up to whole milliseconds: 400001 gives 41, while 100000 gives 10 and is raised to 30.
    const std::chrono::milliseconds period((default_period + 9999) / 10000);
    return std::max(period, kMinTimerInterval);
}

// static
std::chrono::milliseconds AudioCapturerPulse::bufferDuration(std::chrono::milliseconds device_period)
{
    return device_period + std::chrono::milliseconds(30);
}

// A failure here arms no timer, so nothing is retried. Once this has succeeded, later failures are
// retried by the ticks.
bool AudioCapturerPulse::start(const PacketCapturedCallback& callback)
{
    packet_callback_ = callback;

    if (!initialize())
    {
        // Capture never begins: keep no idle connection to the server.
        deinitialize();
        return false;
    }

    armTimer();
    return true;
}

void AudioCapturerPulse::armTimer()
{
    // The period is never zero here, because start() arms the timer after a successful
    // initialize(), and a failed restart keeps a usable period for the next try.
    capture_timer_.expires_after(device_period_);
    capture_timer_.async_wait([this](const std::error_code& error_code)
    {
        // Cancelled only by the destructor: nothing of this object may be touched then.
        if (error_code == asio::error::operation_aborted)
            return;
        onCaptureTimeout(error_code);
    });
}

void AudioCapturerPulse::onCaptureTimeout(const std::error_code& error_code)
{
    if (error_code)
    {
        // The timer is not armed again, so capture stops after such an error.
        LOG(ERROR) << "Timer error: " << error_code.message();
        return;
    }

    captureAvailablePackets();
    // Armed after the work is done, so ticks cannot overlap and a slow read delays the next one.
    armTimer();
}

// The detector is not tested for null: initialize() creates it before the stream, and
// deinitialize() resets both, so a stream implies a detector.
void AudioCapturerPulse::captureAvailablePackets()
{
    // A lost stream (its sink or the server went away) and a new default sink both mean starting
    // over; a failed start is retried on the next tick.
    if (!stream_ || !stream_->isReady() || device_change_detector_->getAndReset())
    {
        deinitialize();
        if (!initialize())
        {
            // Runs before the flag is set, so the teardown of the first failure is still logged.
            deinitialize();
            // Retried every tick: the failure is logged once until a start succeeds again.
            in_failure_streak_ = true;
            return;
        }
    }

    int error = 0;
    size_t readable = 0;
    // Skips this tick; the next one checks again whether the stream is ready.
    if (!stream_->readableSize(&readable, &error))
        return;

    while (readable > 0)
    {
        const void* data = nullptr;
        size_t bytes = 0;
        if (!stream_->peek(&data, &bytes, &error) || !bytes)
            break;

        // 1920 bytes of 4-byte frames make 480 frames. Bytes beyond the last whole frame are not
        // copied.
        const int frames = static_cast<int>(bytes / static_cast<size_t>(block_align_));

        // A hole (samples the server lost) carries no data and is only dropped.
        if (data && frames > 0)
        {
            auto packet = std::make_unique<proto::AudioPacket>();
            std::string* samples = packet->add_data();
            samples->assign(static_cast<const char*>(data),
                            static_cast<size_t>(frames) * static_cast<size_t>(block_align_));

            // Scaled in our copy: the server's memory may be mapped read-only.
            if (volume_filter_.apply(reinterpret_cast<int16_t*>(samples->data()), frames))
            {
                // Reached when the filter wants the samples sent; otherwise the packet is
                // discarded here and its fragment is still dropped below.
                packet->set_encoding(proto::AUDIO_ENCODING_RAW);
                packet->set_sampling_rate(static_cast<proto::AudioPacket::SamplingRate>(sampling_rate_));
                packet->set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
                packet->set_channels(static_cast<proto::AudioPacket::Channels>(channels_));
                // The receiver owns the packet. It runs inside the tick, so slow work there holds
                // up reading.
                packet_callback_(std::move(packet));
            }
        }

        // Done for holes and discarded packets as well: it releases the peeked fragment so that
        // the loop can move on to the next.
        if (!stream_->drop(&error))
            break;
        if (!stream_->readableSize(&readable, &error))
            break;
    }
}

// May return false with some members already created; both callers then run deinitialize(). Log
// lines on the failure paths are skipped during a streak.
bool AudioCapturerPulse::initialize()
{
    if (!in_failure_streak_)
        LOG(INFO) << "Audio capturer initializing";

    int error = 0;
    context_ = PulseAudioContext::connect(&error);
    if (!context_)
    {
        if (!in_failure_streak_)
        {
            if (isNoServerError(error))
            {
                LOG(WARNING) << "No sound server in this session: no audio is captured ("
                             << pa_strerror(error) << ")";
            }
            else
            {
                LOG(ERROR) << "Cannot connect to the sound server: " << pa_strerror(error)
                           << " (error " << error << ")";
            }
        }
        return false;
    }

    // Created before the default sink is read, so that it is already there if the sink changes
    // during the steps below.
    device_change_detector_ = std::make_unique<DefaultAudioDeviceChangeDetector>(context_);

    PulseAudioContext::SinkInfo sink;
    if (!context_->defaultSink(&sink, &error))
    {
        if (!in_failure_streak_)
            LOG(ERROR) << "Failed to get IMMDevice. Error " << error;
        return false;
    }

    stream_ = std::make_unique<PulseAudioStream>(context_);

    device_period_ = devicePeriodMs(kDefaultDevicePeriod);

    if (!isLinearSampleFormat(sink.sample_format))
    {
        if (!in_failure_streak_)
            LOG(ERROR) << "Failed to force 16-bit PCM";
        return false;
    }

    if (!isSupportedSamplingRate(sink.sampling_rate))
    {
        if (!in_failure_streak_)
            LOG(ERROR) << "Host sampling rate is neither 44.1 kHz nor 48 kHz. " << sink.sampling_rate;
        return false;
    }

    if (sink.channels < 1 || sink.channels > kMaxAudioChannels)
    {
        if (!in_failure_streak_)
            LOG(ERROR) << "Unsupported channels " << sink.channels;
        return false;
    }

    LOG(INFO) << "Audio device period: " << device_period_.count();
    LOG(INFO) << "Audio device sample rate: " << sink.sampling_rate;
    LOG(INFO) << "Audio device channels: " << sink.channels;

    sampling_rate_ = sink.sampling_rate;
    channels_ = sink.channels;
    // Stereo gives 4 bytes per frame.
    block_align_ = channels_ * kBytesPerSample;

    // For 48 kHz stereo the buffer is 60 ms, or 11520 bytes, and a fragment 10 ms, or 1920 bytes.
    // A 30 ms tick thus has about three fragments to read.
    const uint32_t buffer_bytes = bytesFor(bufferDuration(device_period_), sampling_rate_, block_align_);
    const uint32_t fragment_bytes = bytesFor(
        std::chrono::milliseconds(kDefaultDevicePeriod / 10000), sampling_rate_, block_align_);

    if (!stream_->connectRecord(sink.monitor_source, sampling_rate_, channels_, buffer_bytes,
                                fragment_bytes, &error))
    {
        if (!in_failure_streak_)
            LOG(ERROR) << "Failed to initialize IAudioClient. Error " << error;
        return false;
    }

    if (!stream_->start(&error))
    {
        if (!in_failure_streak_)
            LOG(ERROR) << "Failed to start IAudioClient. Error " << error;
        return false;
    }

    // Uses the name, rate and channels of the sink being recorded, so it has to be activated again
    // after each restart.
    volume_filter_.activateBy(context_, sink.name, sampling_rate_, channels_);

    LOG(INFO) << "Audio capturer initialized";
    // Cleared after full success, so the next failure is logged again.
    in_failure_streak_ = false;
    return true;
}

// Works on a half-built or empty set too, since resetting a null pointer does nothing. The
// detector, stream and filter let go before this object gives up its share of the connection they
// were given.
void AudioCapturerPulse::deinitialize()
{
    if (!in_failure_streak_)
        LOG(INFO) << "Deinitialize audio capturer";

    device_change_detector_.reset();
    stream_.reset();
    volume_filter_.deactivate();
    context_.reset();
}

} // namespace base
