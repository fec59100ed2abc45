/*
 * Runs a private pulseaudio daemon in a temporary folder and drives it for tests. The constructor
 * spawns the daemon, polls until it answers, and only then points this process's clients at it
 * through the environment. Sinks, volumes and mutes are changed by running pactl as a child
 * process, while play and record open blocking streams with the simple API; both routes name the
 * server through address_. The running_ flag tells the destructor that the environment was changed
 * and lets pactl report commands that fail. A second, smaller class points clients at a socket
 * path inside its own folder instead.
 */
#include "base/audio/pulse_audio_server_test_util.h"

#include "base/audio/pulse_audio_context.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace base {

namespace {

// Returns the first executable match in PATH order, or an empty string. The full path is needed
// because posix_spawn, unlike posix_spawnp, does not search PATH.
std::string findProgram(const std::string& name)
{
    const char* path = getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
    {
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Starts |args| with exactly |environment|, its output going to |output_file|.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            const std::string& output_file)
{
    // The arrays only borrow the strings' memory, so both vectors must outlive the posix_spawn
    // call. Each array ends in a null pointer, as exec requires.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order they were added: standard output must already be the file when
    // standard error is duplicated from it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

// Failures here are recorded without stopping the test, so a test has to check isRunning() before
// relying on the server. The -n option skips the default startup script, which leaves only the
// module given with -L, and the idle time of -1 keeps the daemon alive while no client is
// connected.
PulseAudioServerForTest::PulseAudioServerForTest()
{
    const std::string daemon = findProgram("pulseaudio");
    if (daemon.empty())
    {
        ADD_FAILURE() << "The pulseaudio daemon is not installed (tools/install_deps.sh installs it)";
        return;
    }

    const std::string folder = temp_.path().string();
    const std::string socket = folder + "/native";
    address_ = "unix:" + socket;

    // Nothing of the machine's or the user's own sound setup is read or written: home, runtime
    // and state are this folder, and the session bus is off.
    const std::vector<std::string> environment = {
        "HOME=" + folder,
        "XDG_RUNTIME_DIR=" + folder,
        "XDG_CONFIG_HOME=" + folder + "/config",
        "PULSE_RUNTIME_PATH=" + folder + "/runtime",
        "PULSE_STATE_PATH=" + folder + "/state",
        "DBUS_SESSION_BUS_ADDRESS=disabled:",
        "PATH=/usr/bin:/bin",
    };

    // Tests run as root; the daemon warns about that and runs as a per-user instance anyway.
    pid_ = spawn({ daemon, "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                   "--log-target=stderr", "--log-level=warning",
                   "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1" },
                 environment, folder + "/daemon.log");
    if (pid_ <= 0)
    {
        ADD_FAILURE() << "Cannot start " << daemon;
        return;
    }

    // The daemon is ready once it answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // The cheap check for the socket comes first, so no pactl process is started before there
        // is something to connect to.
        if (access(socket.c_str(), F_OK) == 0 && pactl({ "info" }))
        {
            running_ = true;
            break;
        }
        // Notices a daemon that has already exited instead of polling until the deadline. This
        // call also reaps it, so pid_ is cleared: the destructor must not signal a process id that
        // the system may have reused.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
        {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    if (!running_)
    {
        ADD_FAILURE() << "The private pulseaudio daemon did not come up:\n" << daemonLog();
        return;
    }

    // Changes this process only. Children started by spawn get an explicit environment and do not
    // inherit these variables.
    setenv("PULSE_SERVER", address_.c_str(), 1);
    // Keeps the clients of this process away from the home folder's cookie.
    setenv("PULSE_COOKIE", (folder + "/client-cookie").c_str(), 1);
}

PulseAudioServerForTest::~PulseAudioServerForTest()
{
    if (running_)
    {
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_COOKIE");
    }

    // The daemon gets 10 seconds to end after SIGTERM, then SIGKILL and a blocking wait. Either
    // way it is normally reaped before temp_ is destroyed, which happens after this body, so it no
    // longer writes into the folder by then.
    if (pid_ > 0)
    {
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid_, nullptr, WNOHANG) != pid_)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

int PulseAudioServerForTest::addNullSink(const std::string& name, int rate, int channels,
                                         const std::string& format)
{
    std::string output;
    if (!pactl({ "load-module", "module-null-sink", "sink_name=" + name,
                 "rate=" + std::to_string(rate), "channels=" + std::to_string(channels),
                 "format=" + format },
               &output))
    {
        return -1;
    }
    // On success pactl prints the index of the loaded module; atoi ignores the newline after it.
    // The index is what removeModule takes.
    return atoi(output.c_str());
}

bool PulseAudioServerForTest::removeModule(int index)
{
    return pactl({ "unload-module", std::to_string(index) });
}

bool PulseAudioServerForTest::setDefaultSink(const std::string& name)
{
    return pactl({ "set-default-sink", name });
}

bool PulseAudioServerForTest::setSinkVolume(const std::string& name, const std::string& volume)
{
    // The volume is passed through as text, so pactl's own notations apply. "50%" is on the cubic
    // scale and is read back as a linear gain of 0.125 by PulseAudioContext::sinkInfo.
    return pactl({ "set-sink-volume", name, volume });
}

bool PulseAudioServerForTest::setSinkMute(const std::string& name, bool mute)
{
    return pactl({ "set-sink-mute", name, mute ? "1" : "0" });
}

bool PulseAudioServerForTest::play(const std::string& sink, int rate, int channels,
                                   const std::vector<int16_t>& samples)
{
    pa_sample_spec sample_format;
    setS16SampleFormat(static_cast<uint32_t>(rate), static_cast<uint8_t>(channels),
                       &sample_format);

    int error = 0;
    // Names the server explicitly rather than relying on PULSE_SERVER, so the stream reaches this
    // daemon even if the variable has been changed since.
    pa_simple* stream = pa_simple_new(address_.c_str(), "test", PA_STREAM_PLAYBACK, sink.c_str(),
                                      "tone", &sample_format, nullptr, nullptr, &error);
    if (!stream)
    {
        ADD_FAILURE() << "Cannot play into " << sink << ": " << pa_strerror(error);
        return false;
    }

    // Writing returns once the data is queued; draining waits until it has been played. The drain
    // is skipped after a failed write, so error still describes the first failure.
    const bool played =
        pa_simple_write(stream, samples.data(), samples.size() * sizeof(int16_t), &error) == 0 &&
        pa_simple_drain(stream, &error) == 0;
    if (!played)
        ADD_FAILURE() << "Playing into " << sink << " failed: " << pa_strerror(error);

    pa_simple_free(stream);
    return played;
}

bool PulseAudioServerForTest::record(const std::string& source, int rate, int channels,
                                     size_t frames, std::vector<int16_t>* samples,
                                     const std::function<bool(const std::vector<int16_t>&)>& done)
{
    pa_sample_spec sample_format;
    setS16SampleFormat(static_cast<uint32_t>(rate), static_cast<uint8_t>(channels),
                       &sample_format);

    int error = 0;
    pa_simple* stream = pa_simple_new(address_.c_str(), "test", PA_STREAM_RECORD, source.c_str(),
                                      "recorder", &sample_format, nullptr, nullptr, &error);
    if (!stream)
    {
        ADD_FAILURE() << "Cannot record from " << source << ": " << pa_strerror(error);
        return false;
    }

    // Sizes are in samples, not frames. At 48000 Hz in stereo a chunk is 4800 * 2 = 9600 samples,
    // so a request for 12000 frames (24000 samples) is read as 9600, 9600 and 4800.
    const size_t total = frames * static_cast<size_t>(channels);
    const size_t chunk = static_cast<size_t>(rate / 10) * static_cast<size_t>(channels);
    samples->clear();
    bool recorded = true;
    while (recorded && samples->size() < total)
    {
        const size_t offset = samples->size();
        samples->resize(std::min(total, offset + chunk));
        // Blocks until the whole chunk has arrived. After a failed read the vector keeps its grown
        // size, so its last chunk is not valid audio.
        recorded = pa_simple_read(stream, samples->data() + offset,
                                  (samples->size() - offset) * sizeof(int16_t), &error) == 0;
        // The predicate sees everything recorded so far, not just the newest chunk. Stopping early
        // counts as success, with fewer samples than requested.
        if (recorded && done && done(*samples))
            break;
    }
    if (!recorded)
        ADD_FAILURE() << "Recording from " << source << " failed: " << pa_strerror(error);

    pa_simple_free(stream);
    return recorded;
}

// The log holds both output streams of the daemon, because spawn sends them to one file. It can be
// read while the daemon is running.
std::string PulseAudioServerForTest::daemonLog() const
{
    return readFile(temp_.path().string() + "/daemon.log");
}

bool PulseAudioServerForTest::pactl(const std::vector<std::string>& args, std::string* output)
{
    // Looked up once per process, so later changes to PATH have no effect, and a failed lookup is
    // remembered too.
    static const std::string program = findProgram("pactl");
    if (program.empty())
    {
        ADD_FAILURE() << "pactl is not installed (tools/install_deps.sh installs it)";
        return false;
    }

    const std::string output_file = temp_.path().string() + "/pactl.out";
    // Calls on one object share this file and spawn opens it for appending. Without the removal,
    // addNullSink would read the output of an earlier command and return the wrong index. For the
    // same reason, calls on one object must not overlap.
    unlink(output_file.c_str());

    std::vector<std::string> command = { program, "--server=" + address_ };
    command.insert(command.end(), args.begin(), args.end());

    const pid_t pid = spawn(command,
                            { "HOME=" + temp_.path().string(),
                              "PULSE_COOKIE=" + temp_.path().string() + "/client-cookie" },
                            output_file);
    int status = 0;
    pid_t waited = -1;
    if (pid > 0)
    {
        do
            waited = waitpid(pid, &status, 0);
        while (waited < 0 && errno == EINTR);
    }
    if (waited != pid)
    {
        ADD_FAILURE() << "Cannot run " << program;
        return false;
    }

    const std::string text = readFile(output_file);
    if (output)
        *output = text;
    // Being killed by a signal counts as failure, just like a nonzero exit code. The message shows
    // the raw wait status, in which exit code 1 appears as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        // Reported only once the daemon is up: before, failures are expected while it starts.
        if (running_)
            ADD_FAILURE() << "pactl " << args.front() << " failed (" << status << "): " << text;
        return false;
    }
    return true;
}

ScopedNoPulseAudioServer::ScopedNoPulseAudioServer()
{
    // With PULSE_SERVER set, libpulse tries the address given there instead of the session's
    // default server. The path lies in this object's own folder, where nothing here creates a
    // socket, so connecting fails.
    setenv("PULSE_SERVER", ("unix:" + (temp_.path() / "no-server").string()).c_str(), 1);
}

ScopedNoPulseAudioServer::~ScopedNoPulseAudioServer()
{
    unsetenv("PULSE_SERVER");
}

} // namespace base
