#ifndef BASE_AUDIO_PULSE_AUDIO_SERVER_TEST_UTIL_H
#define BASE_AUDIO_PULSE_AUDIO_SERVER_TEST_UTIL_H

#include "base/files/scoped_temp_dir.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace base {

// A private sound server for one test: its own folder for socket, state and cookie, no devices
// until the test adds them, never the session's server. Clients of this process reach it while
// the object lives (PULSE_SERVER). A missing daemon binary fails the test.
class PulseAudioServerForTest
{
public:
    PulseAudioServerForTest();
    ~PulseAudioServerForTest();

    PulseAudioServerForTest(const PulseAudioServerForTest&) = delete;
    PulseAudioServerForTest& operator=(const PulseAudioServerForTest&) = delete;

    bool isRunning() const { return running_; }
    const std::string& address() const { return address_; }

    // A null sink and its monitor; returns the module index, or -1.
    int addNullSink(const std::string& name, int rate, int channels,
                    const std::string& format = "s16le");
    bool removeModule(int index);
    bool setDefaultSink(const std::string& name);
    bool setSinkVolume(const std::string& name, const std::string& volume);
    bool setSinkMute(const std::string& name, bool mute);

    // Plays interleaved samples into |sink| at the pace of the sink and returns once they have
    // been played.
    bool play(const std::string& sink, int rate, int channels, const std::vector<int16_t>& samples);

    // Records |frames| frames from |source| (a sink's monitor is "<sink>.monitor"); returns once
    // they have arrived, or earlier once |done| holds for what has arrived (checked every tenth
    // of a second), so that a busy machine's late sound is waited for and not cut off.
    bool record(const std::string& source, int rate, int channels, size_t frames,
                std::vector<int16_t>* samples,
                const std::function<bool(const std::vector<int16_t>&)>& done = {});

    // The daemon's own log, for failure messages.
    std::string daemonLog() const;

private:
    bool pactl(const std::vector<std::string>& args, std::string* output = nullptr);

    ScopedTempDir temp_;
    std::string address_;
    pid_t pid_ = -1;
    bool running_ = false;
};

// Points the sound clients of this process at a socket where no server listens.
class ScopedNoPulseAudioServer
{
public:
    ScopedNoPulseAudioServer();
    ~ScopedNoPulseAudioServer();

private:
    ScopedTempDir temp_;
};

} // namespace base

#endif // BASE_AUDIO_PULSE_AUDIO_SERVER_TEST_UTIL_H
