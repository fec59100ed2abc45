#ifndef BENCH_HOST_BENCH_UTIL_H
#define BENCH_HOST_BENCH_UTIL_H

// The real host service for the benchmarks that run the whole system: started as tools/run.sh
// starts it (as root, in a mount namespace of its own) on the X display of DISPLAY, with one
// account and the host interface the benchmarks install.

#include "base/password_generator.h"
#include "base/strings/unicode.h"
#include "bench/bench_util.h"
#include "host/service_process_test_util.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace bench {

// A password of 20 letters and digits.
inline std::u16string randomPassword()
{
    base::PasswordGenerator generator;
    generator.setLength(20);
    return base::utf16FromUtf8(generator.result());
}

// The service with |user_name| and |password|, once its session's interface is connected; null
// (with the reason on stderr, after |bench_name|) when it cannot run here or did not start.
// |prepare| sees the installation folder before the service starts.
inline std::unique_ptr<host::test::ServiceProcess> startHostService(
    const char* bench_name, const std::u16string& user_name, const std::u16string& password,
    std::function<void(const std::filesystem::path&)> prepare = {})
{
    const std::string unsupported = host::test::ServiceProcess::unsupportedReason();
    if (!unsupported.empty())
    {
        fprintf(stderr, "%s: %s\n", bench_name, unsupported.c_str());
        return nullptr;
    }

    host::test::ServiceProcess::Options options;
    options.ui_program = host::test::ServiceProcess::buildFolder() / "end_to_end_host_ui";
    options.user_name = user_name;
    options.password = password;
    options.prepare = std::move(prepare);
    auto service = std::make_unique<host::test::ServiceProcess>(std::move(options));
    std::string error;
    if (!service->start(&error))
    {
        fprintf(stderr, "%s: %s\n", bench_name, error.c_str());
        return nullptr;
    }
    if (!service->waitForSessionInterface())
    {
        fprintf(stderr, "%s: the session's interface did not connect to the service\n", bench_name);
        return nullptr;
    }
    return service;
}

// The desktop agent the service started for the console, or -1.
inline pid_t agentPid(const host::test::ServiceProcess& service)
{
    for (const std::string& process : service.processesLeft())
    {
        const size_t space = process.find(' ');
        if (space != std::string::npos && process.ends_with("/ravlin_desktop_agent"))
            return static_cast<pid_t>(std::stol(process.substr(0, space)));
    }
    return -1;
}

} // namespace bench

#endif // BENCH_HOST_BENCH_UTIL_H
