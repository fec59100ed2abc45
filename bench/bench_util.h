#ifndef BENCH_BENCH_UTIL_H
#define BENCH_BENCH_UTIL_H

// Helpers shared by the benchmarks: CPU clocks and the statistics of repeated rounds. A stage is
// compared with its bare form in rounds that alternate between the two inside one benchmark run,
// so both see the same machine load; the ratio is reported as the median over the rounds with the
// lowest and highest round beside it.

#include <benchmark/benchmark.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline double clockSeconds(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU time of every thread of the process, those of libraries included.
inline double processCpuSeconds() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }
inline double threadCpuSeconds() { return clockSeconds(CLOCK_THREAD_CPUTIME_ID); }
inline double wallSeconds() { return clockSeconds(CLOCK_MONOTONIC); }

// User and system CPU seconds in a stat file of /proc (a process's or a thread's); 0 once it is
// gone.
inline double cpuSecondsOfStat(const std::string& path)
{
    std::ifstream stat(path);
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(end + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i)
        fields >> skip;
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// User and system CPU seconds of process |pid| (every thread); 0 once it is gone.
inline double cpuSecondsOf(pid_t pid)
{
    return pid > 0 ? cpuSecondsOfStat("/proc/" + std::to_string(pid) + "/stat") : 0;
}

// Resident memory of process |pid| in MiB; 0 once it is gone.
inline double residentMiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// The one-minute load average of the computer.
inline double loadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// Wall and process CPU seconds of one measured stretch.
struct Cost
{
    double wall = 0;
    double cpu = 0;
};

template <typename Function>
Cost measure(Function&& function)
{
    const double wall = wallSeconds();
    const double cpu = processCpuSeconds();
    function();
    return Cost{ wallSeconds() - wall, processCpuSeconds() - cpu };
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    if (values.size() % 2)
        return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

// Sets |name| to the median of |values| and |name|_min / |name|_max to their extremes.
inline void reportSpread(benchmark::State& state, const std::string& name,
                         const std::vector<double>& values)
{
    if (values.empty())
        return;
    state.counters[name] = median(values);
    state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
    state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
}

// What BENCHMARK_MAIN() does, for a main() that prepares something first: runs the benchmarks the
// command line names. 1 for an argument the library does not know.
inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench

#endif // BENCH_BENCH_UTIL_H
