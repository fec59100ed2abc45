#include "base/win/process_util.h"

#include "base/logging.h"
#include "base/win/user_token.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
// The header of linux-libc-dev 6.1.194 names a parameter "class", which C++ does not take.
#define class ioprio_class
#include <linux/ioprio.h>
#undef class
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

extern char** environ;

namespace base::win {

namespace {

std::mutex& launcherLock()
{
    static std::mutex lock;
    return lock;
}

std::filesystem::path& launcherForTesting()
{
    static std::filesystem::path launcher;
    return launcher;
}

struct Credentials
{
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

// Everything the child needs is built before fork(): after it only async-signal-safe calls run.
struct LaunchPlan
{
    std::vector<std::string> argv;
    std::optional<std::vector<std::string>> environment;
    std::optional<Credentials> credentials;
    std::string working_dir;
    // Started through an intermediate process that ends at once, so nobody has to wait for it.
    bool detached = false;
    // Handed to the program as descriptor 3 (the one thing it inherits); -1 for none.
    int inherited_descriptor = -1;
};

[[noreturn]] void failChild(int error_fd)
{
    const int error = errno;
    (void)!write(error_fd, &error, sizeof(error));
    _exit(127);
}

// Marks every descriptor from 3 up close-on-exec. Kernels before 5.11 refuse the flag of
// close_range(), so the open descriptors are then walked one by one.
bool markDescriptorsCloseOnExec()
{
    if (syscall(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return true;

    const int folder = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        // Raw linux_dirent64 records: the record length at offset 16, the name at 19.
        alignas(8) char buffer[4096];
        long size;
        while ((size = syscall(SYS_getdents64, folder, buffer, sizeof(buffer))) > 0)
        {
            for (long offset = 0; offset < size;)
            {
                unsigned short record_length;
                memcpy(&record_length, buffer + offset + 16, sizeof(record_length));
                const char* name = buffer + offset + 19;
                int fd = 0;
                bool number = *name != '\0';
                for (; *name; ++name)
                {
                    if (*name < '0' || *name > '9')
                        number = false;
                    else
                        fd = fd * 10 + (*name - '0');
                }
                if (number && fd >= 3 && fd != folder && fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 &&
                    errno != EBADF)
                {
                    close(folder);
                    return false;
                }
                offset += record_length;
            }
        }
        close(folder);
        if (size == 0)
            return true;
    }

    // Without /proc every number below the descriptor limit is tried.
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    constexpr rlim_t kMaxDescriptors = 1 << 20;
    const rlim_t count = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kMaxDescriptors
                             ? kMaxDescriptors
                             : limit.rlim_cur;
    for (rlim_t fd = 3; fd < count; ++fd)
    {
        if (fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0 && errno != EBADF)
            return false;
    }
    return true;
}

// The program's standard descriptors read and write nothing: it never holds the service's
// own output.
bool attachStandardDescriptorsToNull()
{
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0)
        return false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    {
        if (fd != null_fd && dup2(null_fd, fd) < 0)
            return false;
    }
    if (null_fd > STDERR_FILENO)
        close(null_fd);
    return true;
}

// The service may run at a raised priority or under another scheduling class; its programs
// start from the defaults. Giving up priority never needs rights; a process already below the
// defaults may lack the right to come back up and stays where it is.
bool resetScheduling()
{
    sched_param param = {};
    sched_setscheduler(0, SCHED_OTHER, &param);
    setpriority(PRIO_PROCESS, 0, 0);
    syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, 0, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_NONE, 0));

    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    const int nice = getpriority(PRIO_PROCESS, 0);
    const long io_priority = syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, 0);
    return policy >= 0 && policy != SCHED_FIFO && policy != SCHED_RR &&
           policy != SCHED_DEADLINE && nice >= 0 &&
           io_priority >= 0 && IOPRIO_PRIO_CLASS(io_priority) != IOPRIO_CLASS_RT;
}

[[noreturn]] void execChild(const LaunchPlan& plan, char* const* argv, char* const* envp,
                            int error_fd)
{
    constexpr int kInheritedDescriptor = 3;
    int inherited_descriptor = plan.inherited_descriptor;

    // The error pipe and the descriptor to hand over move out of the way of 0-3 first.
    if (error_fd <= kInheritedDescriptor)
    {
        error_fd = fcntl(error_fd, F_DUPFD_CLOEXEC, kInheritedDescriptor + 1);
        if (error_fd < 0)
            _exit(127);
    }
    if (inherited_descriptor >= 0 && inherited_descriptor < kInheritedDescriptor)
    {
        inherited_descriptor = fcntl(inherited_descriptor, F_DUPFD_CLOEXEC,
                                     kInheritedDescriptor + 1);
        if (inherited_descriptor < 0)
            failChild(error_fd);
    }

    if (!attachStandardDescriptorsToNull())
        failChild(error_fd);

    // Nothing else the service holds open reaches the new program.
    if (!markDescriptorsCloseOnExec())
        failChild(error_fd);

    if (inherited_descriptor >= 0)
    {
        if (inherited_descriptor == kInheritedDescriptor)
        {
            if (fcntl(kInheritedDescriptor, F_SETFD, 0) != 0)
                failChild(error_fd);
        }
        else if (dup2(inherited_descriptor, kInheritedDescriptor) < 0)
        {
            failChild(error_fd);
        }
    }

    if (!resetScheduling())
        failChild(error_fd);

    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        signal(signal_number, SIG_DFL);

    setsid();

    if (plan.credentials)
    {
        const Credentials& credentials = *plan.credentials;
        if (setgroups(credentials.groups.size(), credentials.groups.data()) != 0 ||
            setgid(credentials.gid) != 0 || setuid(credentials.uid) != 0)
        {
            failChild(error_fd);
        }
        // Dropping rights must be final.
        if (credentials.uid != 0 && setuid(0) == 0)
        {
            errno = EPERM;
            failChild(error_fd);
        }
    }

    if (!plan.working_dir.empty() && chdir(plan.working_dir.c_str()) != 0 && chdir("/") != 0)
        failChild(error_fd);

    execve(argv[0], argv, envp);
    failChild(error_fd);
}

// Starts the plan; |pid| receives the process unless it is detached. |error| gets the errno of a
// failed start (also one that happened in the child before the program ran).
bool launch(const LaunchPlan& plan, pid_t* pid, int* error)
{
    if (plan.argv.empty() || plan.argv[0].empty() || plan.argv[0][0] != '/')
    {
        *error = EINVAL;
        return false;
    }

    std::vector<char*> argv;
    for (const std::string& arg : plan.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    if (plan.environment)
    {
        for (const std::string& entry : *plan.environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    char* const* env = plan.environment ? envp.data() : environ;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
        *error = errno;
        return false;
    }

    const pid_t child = fork();
    if (child < 0)
    {
        *error = errno;
        close(fds[0]);
        close(fds[1]);
        return false;
    }

    if (child == 0)
    {
        close(fds[0]);
        if (plan.detached)
        {
            const pid_t grandchild = fork();
            if (grandchild < 0)
                failChild(fds[1]);
            if (grandchild > 0)
                _exit(0);
        }
        execChild(plan, argv.data(), env, fds[1]);
    }

    close(fds[1]);
    int child_error = 0;
    ssize_t size;
    do
    {
        size = read(fds[0], &child_error, sizeof(child_error));
    } while (size < 0 && errno == EINTR);
    close(fds[0]);

    if (plan.detached || size > 0)
    {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
            continue;
    }

    if (size > 0)
    {
        *error = child_error;
        return false;
    }

    if (pid)
        *pid = plan.detached ? 0 : child;
    return true;
}

} // namespace

bool isProcessElevated()
{
    return geteuid() == 0;
}

bool createProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    std::filesystem::path launcher;
    {
        std::lock_guard lock(launcherLock());
        launcher = launcherForTesting();
    }
    if (launcher.empty() && !isProcessElevated())
        launcher = "/usr/bin/pkexec";

    LaunchPlan plan;
    plan.detached = true;
    if (!launcher.empty())
        plan.argv.push_back(launcher.string());
    plan.argv.push_back(program.string());
    plan.argv.insert(plan.argv.end(), arguments.begin(), arguments.end());

    int error = 0;
    if (!launch(plan, nullptr, &error))
    {
        PLOG_CODE(WARNING, error) << "ShellExecuteExW failed";
        return false;
    }
    return true;
}

void setElevationLauncherForTesting(const std::filesystem::path& launcher)
{
    std::lock_guard lock(launcherLock());
    launcherForTesting() = launcher;
}

bool createProcessAsUser(const UserToken& token, const std::vector<std::string>& argv,
                         pid_t* pid)
{
    return createProcessAsUser(token, argv, pid, -1);
}

bool createProcessAsUser(const UserToken& token, const std::vector<std::string>& argv,
                         pid_t* pid, int inherited_descriptor)
{
    if (!token.isValid())
    {
        LOG(WARNING) << "CreateProcessAsUserW failed: invalid token";
        return false;
    }

    LaunchPlan plan;
    plan.argv = argv;
    plan.environment = token.environment();
    plan.working_dir = token.home().empty() ? std::string("/") : token.home();
    plan.inherited_descriptor = inherited_descriptor;
    if (isProcessElevated())
    {
        std::vector<gid_t> groups = token.groups();
        if (groups.empty())
            groups.push_back(token.gid());
        plan.credentials = Credentials{ token.uid(), token.gid(), std::move(groups) };
    }
    else if (token.uid() != geteuid())
    {
        PLOG_CODE(WARNING, EPERM) << "CreateProcessAsUserW failed";
        return false;
    }

    int error = 0;
    if (!launch(plan, pid, &error))
    {
        PLOG_CODE(WARNING, error) << "CreateProcessAsUserW failed";
        return false;
    }
    return true;
}

} // namespace base::win
