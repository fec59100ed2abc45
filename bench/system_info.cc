// Build time of every category of the system-information report on this machine, against a bare
// read of one kernel file (/proc/self/stat). The event-log category pages 1000 records of a
// generated journal of 100000 entries (this machine may have none of its own).

#include "base/files/scoped_temp_dir.h"
#include "base/files/sysfs_util.h"
#include "host/system_info/system_info.h"
#include "proto/system_info.pb.h"
#include "proto/system_info_constants.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace si = proto::system_info;

// Sizes the generated journal and, halved, sets the start record of the second BM_EventLogs run,
// so changing it moves both.
constexpr int kJournalEntries = 100000;

void BM_BareProcRead(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(base::readFileToString("/proc/self/stat"));
}
BENCHMARK(BM_BareProcRead)->Unit(benchmark::kMicrosecond);

// The request is built once, but each pass fills a new, empty reply, so the timing covers
// creating, filling, measuring and destroying the message.
void buildCategory(benchmark::State& state, const char* category)
{
    si::SystemInfoRequest request;
    request.set_category(category);
    size_t size = 0;
    for (auto _ : state)
    {
        si::SystemInfo reply;
        host::createSystemInfo(request, &reply);
        // Walks the whole message, which also makes the built content count as used; the size from
        // the last pass becomes the counter.
        size = reply.ByteSizeLong();
        benchmark::DoNotOptimize(size);
    }
    state.counters["reply_bytes"] = static_cast<double>(size);
}

// CATEGORY_BENCHMARK(Summary, kSummary) defines BM_Summary and registers it. The last line has no
// semicolon because the use supplies it.
#define CATEGORY_BENCHMARK(name, id)                                                  \
    void BM_##name(benchmark::State& state) { buildCategory(state, si::id); }         \
    BENCHMARK(BM_##name)->Unit(benchmark::kMillisecond)

CATEGORY_BENCHMARK(Summary, kSummary);
CATEGORY_BENCHMARK(Devices, kDevices);
CATEGORY_BENCHMARK(VideoAdapters, kVideoAdapters);
CATEGORY_BENCHMARK(Monitors, kMonitors);
CATEGORY_BENCHMARK(Printers, kPrinters);
CATEGORY_BENCHMARK(PowerOptions, kPowerOptions);
CATEGORY_BENCHMARK(Drivers, kDrivers);
CATEGORY_BENCHMARK(Services, kServices);
CATEGORY_BENCHMARK(EnvironmentVariables, kEnvironmentVariables);
CATEGORY_BENCHMARK(NetworkAdapters, kNetworkAdapters);
CATEGORY_BENCHMARK(Routes, kRoutes);
CATEGORY_BENCHMARK(Connections, kConnections);
CATEGORY_BENCHMARK(NetworkShares, kNetworkShares);
CATEGORY_BENCHMARK(Licenses, kLicenses);
CATEGORY_BENCHMARK(Applications, kApplications);
CATEGORY_BENCHMARK(OpenFiles, kOpenFiles);

// A fixture root whose journal holds |kJournalEntries| daemon messages.
class JournalFixture
{
public:
    // Writes the entries as text in the journal export format, then has a child process convert
    // them into a journal file under the fixture root. A failure in the child or in starting it
    // leaves ok() false.
    JournalFixture()
    {
        const std::filesystem::path dir = dir_.path() / "var/log/journal";
        std::filesystem::create_directories(dir);
        const std::filesystem::path input = dir_.path() / "entries.export";
        {
            // The inner scope closes the stream, so all entries are flushed to disk before the
            // child opens the file.
            std::ofstream out(input, std::ios::binary);
            for (int i = 0; i < kJournalEntries; ++i)
            {
                // Both stamps are in microseconds: entries lie one second apart in real time and
                // one millisecond apart in monotonic time. The ll suffix matters, as i * 1000000
                // would overflow an int from i = 2148. The blank line after MESSAGE ends each
                // entry.
                out << "__REALTIME_TIMESTAMP=" << (1700000000000000ll + i * 1000000ll) << "\n"
                    << "__MONOTONIC_TIMESTAMP=" << (i * 1000ll) << "\n"
                    << "_BOOT_ID=0123456789abcdef0123456789abcdef\n"
                    << "SYSLOG_FACILITY=3\nPRIORITY=" << (i % 8) << "\nSYSLOG_IDENTIFIER=bench\n"
                    << "MESSAGE=Benchmark message number " << i << " with some ordinary text\n\n";
            }
        }
        const std::string output = "--output=" + (dir / "system.journal").string();
        const pid_t pid = fork();
        if (pid == 0)
        {
            std::freopen("/dev/null", "w", stderr);
            execl("/lib/systemd/systemd-journal-remote", "systemd-journal-remote", output.c_str(),
                  "--split-mode=none", input.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit skips the exit handlers and stream buffers copied
            // from the parent, and 127 makes the parent see a failure.
            _exit(127);
        }
        int status = 0;
        // The order of the tests matters: a failed fork gives -1, which waitpid would take as "any
        // child", and status means something only once waitpid has returned this pid.
        ok_ = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool ok() const { return ok_; }
    const std::filesystem::path& root() const { return dir_.path(); }

private:
    base::ScopedTempDir dir_;
    bool ok_ = false;
};

void BM_EventLogs(benchmark::State& state)
{
    // Built on the first call and kept for the whole process, because the library calls this
    // function repeatedly and the 100000 entries should be converted just once, outside the timed
    // loop.
    static JournalFixture* fixture = new JournalFixture();
    if (!fixture->ok())
    {
        state.SkipWithError("systemd-journal-remote failed");
        return;
    }

    si::SystemInfoRequest request;
    request.set_category(si::kEventLogs);
    request.mutable_event_logs_data()->set_type(si::EventLogs::TYPE_SYSTEM);
    request.mutable_event_logs_data()->set_record_start(static_cast<uint32_t>(state.range(0)));
    request.mutable_event_logs_data()->set_record_count(1000);
    int events = 0;
    for (auto _ : state)
    {
        si::SystemInfo reply;
        host::createSystemInfo(request, &reply, fixture->root());
        events = reply.event_logs().event_size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = events;
}
// Asks for 1000 records from record 0 and from record 50000, to compare the start of the listing
// with its middle.
BENCHMARK(BM_EventLogs)->Arg(0)->Arg(kJournalEntries / 2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
