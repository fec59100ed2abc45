/*
 * Runs the real host service as a child process in a mount namespace of its own, for tests to
 * drive and inspect. start() installs into a temporary folder if none exists, forks, and waits on
 * a datagram socket for READY=1. That folder ties the rest together: programs, settings, logs and
 * captured output lie there, and a process counts as left over when its executable does. stop()
 * and spawn() do their work only while pid_ is positive, so pid_ is reset wherever the child is
 * reaped.
 */
#include "host/service_process_test_util.h"

#include "base/files/base_paths.h"
#include "base/peer/user.h"
#include "base/peer/user_list.h"
#include "base/crypto/random.h"
#include "host/host_settings.h"
#include "proto/common.pb.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// POSIX names no header that declares this, so the program does it itself.
extern char** environ;

namespace host::test {

namespace {

constexpr std::chrono::seconds kReadyTimeout{ 60 };
// Installed under these same names from the build folder. The interface program is not listed,
// since the options choose it and it gets a fixed name.
constexpr const char* kPrograms[] = { "ravlin_host_service", "ravlin_desktop_agent" };
// The session's user: "nobody", an ordinary account of every Debian system.
constexpr uid_t kSessionUid = 65534;

// Binds |port| (0: any) on the loopback address and returns the port bound, 0 when it is taken.
uint16_t bindablePort(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof(address);
    uint16_t bound = 0;
    // For port 0 the kernel picks the number at bind, and getsockname() reads it back; for another
    // port it gives the same number again.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    {
        bound = ntohs(address.sin_port);
    }
    close(fd);
    return bound;
}

// A TCP port nobody listens on now, taken below the range the kernel hands out to outgoing
// connections and other tests' port-0 listeners: such a port stays free until the service binds
// it, even while other test programs run beside this one.
uint16_t freePort()
{
    // The file holds the low and the high end of the range, and only the first is read. If it
    // cannot be opened, the failed read leaves 32768 in place.
    int ephemeral_low = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> ephemeral_low;
    // With a low end of 32768 the draw is from 10000 to 32767. A range starting at 11000 or below
    // leaves too few ports under it, and the kernel chooses instead.
    if (ephemeral_low > 11000)
    {
        std::random_device random;
        std::uniform_int_distribution<int> pick(10000, ephemeral_low - 1);
        // Random draws keep test programs that run side by side from trying the same ports in the
        // same order.
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            if (const uint16_t port = bindablePort(static_cast<uint16_t>(pick(random))))
                return port;
        }
    }
    return bindablePort(0);
}

// A link where the file system allows one: the programs are large in sanitizer builds.
bool installProgram(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code error_code;
    std::filesystem::create_hard_link(from, to, error_code);
    // Hard links cannot cross file systems. The copy sets the error code anew, so the result tells
    // how the last attempt went.
    if (error_code)
        std::filesystem::copy_file(from, to, error_code);
    return !error_code;
}

// "NAME=value" strings for execve: ours, without what a service manager sets and without what
// would name another user of the display than this account, plus |extra|.
std::vector<std::string> serviceEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> result;
    for (char** item = environ; *item; ++item)
    {
        const std::string_view entry(*item);
        if (entry.starts_with("NOTIFY_SOCKET=") || entry.starts_with("INVOCATION_ID=") ||
            entry.starts_with("RAVLIN_LOG_LEVEL=") || entry.starts_with("XAUTHORITY=") ||
            entry.starts_with("SUDO_UID=") || entry.starts_with("SUDO_GID="))
        {
            continue;
        }
        result.emplace_back(entry);
    }
    // Appending replaces nothing: an inherited entry of the same name would stay beside the new
    // one. That is why names start() supplies are dropped above and why the callers filter PATH
    // themselves.
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// Makes the null-terminated array execve() takes. The pointers lead into the strings themselves,
// so |strings| must outlive the result and stay unchanged while it is used.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& item : strings)
        result.push_back(item.data());
    result.push_back(nullptr);
    return result;
}

// The exit code of a reaped process: 128 + the signal for a killed one.
int exitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A process killed by SIGKILL, signal 9, gives 137, as a shell reports it.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// The host's settings: the port, the router and one user with every session type.
bool writeSettings(const std::filesystem::path& file, const ServiceProcess::Options& options,
                   uint16_t port)
{
    HostSettings settings(file);
    settings.setTcpPort(port);
    settings.setRouterEnabled(options.router.has_value());
    if (options.router)
    {
        settings.setRouterAddress(options.router->address);
        settings.setRouterPort(options.router->port);
        settings.setRouterPublicKey(options.router->public_key);
    }

    base::UserList users;
    users.setSeedKey(base::generateBuffer(64));
    base::User user = base::User::create(options.user_name, options.password);
    user.sessions = proto::SESSION_TYPE_ALL;
    user.flags = base::User::ENABLED;
    users.add(user);
    settings.setUserList(users);
    // The object writes the file once more when it goes, before anyone else may write it.
    return settings.writeFile();
}

} // namespace

ServiceProcess::ServiceProcess(Options options)
    : options_(std::move(options))
{
    // Nothing.
}

// The service is stopped first, which lets it end its own programs. What remains is then killed,
// and the folder those programs write to goes last.
ServiceProcess::~ServiceProcess()
{
    if (pid_ > 0)
        stop();
    killLeftovers();
    if (notify_fd_ >= 0)
        close(notify_fd_);
    if (!folder_.empty())
    {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

// static
std::string ServiceProcess::unsupportedReason()
{
    if (geteuid() != 0)
        return "the host service runs as root; run the test as root to start it";

    // A throwaway child tries what start() does.
    const pid_t pid = fork();
    // unshare() changes its caller for good, so the trial is left to a child and the test program
    // keeps its own mounts.
    if (pid == 0)
    {
        const bool ok = unshare(CLONE_NEWNS) == 0 &&
                        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0;
        // _exit() skips the exit handlers and the unflushed stdio buffers inherited from the test
        // program, which would otherwise take effect twice.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || exitCode(status) != 0)
        return "no private mount namespace can be made here (unshare/mount refused)";
    return std::string();
}

// static
std::filesystem::path ServiceProcess::buildFolder()
{
    std::filesystem::path dir;
    base::BasePaths::currentExecDir(&dir);
    return dir;
}

// Builds the installation step by step and stops at the first failure it detects, with the reason
// in |error|. folder_ is set as soon as the folder exists, so the destructor removes a half-made
// one too.
bool ServiceProcess::install(std::string* error)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-service-XXXXXX").string();
    // mkdtemp() writes the chosen name over the X's, so |pattern| holds the real path afterwards.
    if (!mkdtemp(pattern.data()))
    {
        *error = "mkdtemp failed";
        return false;
    }
    folder_ = pattern;
    // The session's programs run as the session's user, an ordinary account: they start from
    // here and write their reports and logs here, as a user's programs write to /tmp.
    std::error_code perms_error;
    // mkdtemp() makes a folder only its owner may enter, hence the wider permissions. The sticky
    // bit keeps ordinary users from deleting or renaming files that belong to others.
    for (const std::filesystem::path& shared : { folder_, folder_ / "logs" })
    {
        std::filesystem::create_directories(shared, perms_error);
        std::filesystem::permissions(shared, std::filesystem::perms::all |
                                     std::filesystem::perms::sticky_bit, perms_error);
    }
    if (perms_error)
    {
        *error = "cannot open the installation folder to the session's user";
        return false;
    }

    const std::filesystem::path build = buildFolder();
    for (const char* program : kPrograms)
    {
        if (!installProgram(build / program, folder_ / program))
        {
            *error = std::string("cannot install ") + program + " from " + build.string();
            return false;
        }
    }
    if (!installProgram(options_.ui_program, folder_ / "ravlin"))
    {
        *error = "cannot install " + options_.ui_program.string() + " as ravlin";
        return false;
    }

    // Chosen before the settings are written, because the service learns its port from them.
    port_ = freePort();
    if (!port_)
    {
        *error = "no free TCP port";
        return false;
    }

    if (!writeSettings(folder_ / "etc" / "host.json", options_, port_))
    {
        *error = "cannot write the host settings";
        return false;
    }
    // The machine's firewall is never changed by a test: the service finds an inactive ufw.
    std::error_code error_code;
    std::filesystem::create_directories(folder_ / "bin", error_code);
    // The temporary stream closes at the end of this statement, so the script is written out
    // before it becomes executable.
    std::ofstream(folder_ / "bin" / "ufw") << "#!/bin/sh\necho 'Status: inactive'\n";
    std::filesystem::permissions(folder_ / "bin" / "ufw", std::filesystem::perms::owner_all,
                                 error_code);
    if (error_code)
    {
        *error = "cannot write the firewall stand-in";
        return false;
    }

    // Runs last, so that the hook finds the whole installation and can change it before the
    // service starts.
    if (options_.prepare)
        options_.prepare(folder_);
    return true;
}

// Returns true once the service has sent READY=1, otherwise false with |error| set. After a
// timeout the child still runs and pid_ stays set, so that stop() or the destructor can end it.
bool ServiceProcess::start(std::string* error)
{
    // A folder from an earlier install() is used as it is, with whatever the test changed in it.
    if (folder_.empty() && !install(error))
        return false;

    // The service manager's side of sd_notify.
    const std::string notify_path = (folder_ / "notify").string();
    // Bound before the fork, so even a message sent right after the start finds the socket and
    // waits in its queue. Datagrams keep each message separate.
    notify_fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero: Linux has 108 bytes here, so 107 characters
    // still fit.
    if (notify_path.size() >= sizeof(address.sun_path))
    {
        *error = "notification socket path too long";
        return false;
    }
    memcpy(address.sun_path, notify_path.c_str(), notify_path.size() + 1);
    if (notify_fd_ < 0 || bind(notify_fd_, reinterpret_cast<sockaddr*>(&address),
                               sizeof(address)) != 0)
    {
        *error = "cannot bind the notification socket";
        return false;
    }

    // Everything the child needs is made before the fork: it may only make system calls.
    std::string program = (folder_ / "ravlin_host_service").string();
    std::vector<std::string> argv_strings = { program };
    // The display is the test's (a root X server, as a display manager's): the service serves
    // it for the user it is told of, never for root.
    std::vector<std::string> extra_env = { "NOTIFY_SOCKET=" + notify_path, "RAVLIN_LOG_LEVEL=0",
                                           "SUDO_UID=" + std::to_string(kSessionUid),
                                           "SUDO_GID=" + std::to_string(kSessionUid) };
    extra_env.insert(extra_env.end(), options_.environment.begin(), options_.environment.end());
    std::vector<std::string> env_strings = serviceEnvironment(extra_env);
    // The firewall stand-in comes first on the PATH the service would otherwise get.
    std::string path = "/usr/bin:/bin";
    // The last PATH entry wins, and the options come after the inherited variables. With
    // PATH=/usr/bin inherited and PATH=/opt/bin in the options, the service gets the folder's bin
    // followed by /opt/bin.
    for (const std::string& entry : env_strings)
    {
        if (entry.starts_with("PATH="))
            path = entry.substr(5);
    }
    std::erase_if(env_strings, [](const std::string& entry) { return entry.starts_with("PATH="); });
    env_strings.push_back("PATH=" + (folder_ / "bin").string() + ":" + path);
    // Taken only after the last change to the strings: a later push_back could move them and leave
    // these pointers dangling.
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);
    const std::string out_path = (folder_ / "service.out").string();
    const std::string err_path = (folder_ / "service.err").string();
    const std::string cwd = folder_.string();
    // What the service's programs keep in this account's home stays inside the namespace.
    std::string home;
    if (passwd* entry = getpwuid(geteuid()))
        home = entry->pw_dir;
    // An empty |home| means no mount in the child. A tmpfs over the root would hide the programs,
    // and a missing folder cannot be mounted on.
    if (home.empty() || home == "/" || !std::filesystem::is_directory(home))
        home.clear();

    pid_ = fork();
    if (pid_ < 0)
    {
        *error = "fork failed";
        return false;
    }
    // The exit codes tell which step failed: 120 the namespace, 121 private propagation, 122 a
    // tmpfs, 123 the output files, 124 standard input or the working folder, 127 execve(). The
    // parent puts the code into |error|.
    if (pid_ == 0)
    {
        if (unshare(CLONE_NEWNS) != 0)
            _exit(120);
        // A new namespace inherits shared propagation from the old one. Without this step, the
        // mounts below could spread to the machine's own /run and home.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(121);
        if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            _exit(122);
        if (!home.empty() &&
            mount("tmpfs", home.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0)
        {
            _exit(122);
        }

        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
            _exit(123);
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 || chdir(cwd.c_str()) != 0)
            _exit(124);

        // A test that dies stops its service as the service manager would.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve() fails, since it does not return on success.
        _exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + kReadyTimeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        // The wait of up to 100 ms also paces the loop, which needs no sleep of its own.
        readNotifications(100);
        for (const std::string& message : notifications_)
        {
            // Searched for rather than compared, because one datagram may carry several lines,
            // such as a STATUS beside READY=1.
            if (message.find("READY=1") != std::string::npos)
                return true;
        }

        int status = 0;
        // Notices a service that dies early, so that its exit code and error output are reported
        // without waiting out the timeout.
        if (waitpid(pid_, &status, WNOHANG) == pid_)
        {
            // The child is reaped, and the kernel may give its number to another process, which
            // stop() must not signal.
            pid_ = -1;
            *error = "the service ended with " + std::to_string(exitCode(status)) +
                     " before it was ready: " + errorOutput();
            return false;
        }
    }

    *error = "the service did not tell it was ready";
    return false;
}

// Runs the installed service program once with |args|, seeing |units| as the systemd unit folder
// and |bin| first on PATH. Returns its exit code, or -1 if the fork failed or the run passed 60
// seconds; after a failed fork |out| and |err| are left untouched. install() must have made the
// folder.
int ServiceProcess::runCommand(const std::vector<std::string>& args,
                               const std::filesystem::path& units,
                               const std::filesystem::path& bin, std::string* out,
                               std::string* err)
{
    std::vector<std::string> argv_strings = { (folder_ / "ravlin_host_service").string() };
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    const char* path = getenv("PATH");
    std::vector<std::string> env_strings = serviceEnvironment({});
    std::erase_if(env_strings, [](const std::string& entry) { return entry.starts_with("PATH="); });
    env_strings.push_back("PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);
    const std::string out_path = (folder_ / "command.out").string();
    const std::string err_path = (folder_ / "command.err").string();
    const std::string units_path = units.string();

    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        // The machine's unit folder is never written: without the bind the program does not run.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(units_path.c_str(), "/etc/systemd/system", nullptr, MS_BIND, nullptr) != 0 ||
            mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        {
            // One code for all four steps above, so here 121 means the output files, unlike in
            // start().
            _exit(120);
        }
        const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out_fd < 0 || err_fd < 0 || dup2(out_fd, STDOUT_FILENO) < 0 ||
            dup2(err_fd, STDERR_FILENO) < 0)
        {
            _exit(121);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    const int code = waitProcess(pid, std::chrono::seconds(60));
    // Read after the child has been waited for, so that its output is complete.
    std::ifstream out_file(out_path);
    std::ifstream err_file(err_path);
    std::stringstream out_text;
    std::stringstream err_text;
    out_text << out_file.rdbuf();
    err_text << err_file.rdbuf();
    *out = out_text.str();
    *err = err_text.str();
    return code;
}

// Asks with SIGTERM first; waitProcess() kills a service that outlasts |timeout|. Returns the exit
// code, or -1 when no service ran or it had to be killed.
int ServiceProcess::stop(std::chrono::seconds timeout)
{
    if (pid_ <= 0)
        return -1;

    kill(pid_, SIGTERM);
    const int code = waitProcess(pid_, timeout);
    pid_ = -1;
    // Messages sent during the shutdown still wait in the socket, although their sender is gone.
    readNotifications(0);
    return code;
}

// Starts a program as the session's user inside the service's mount namespace, so that both see
// the same /run. |args| begins with the program's path, as execve() does not search PATH. The
// caller must reap the returned process; -1 means that none was started.
pid_t ServiceProcess::spawn(const std::vector<std::string>& args)
{
    if (pid_ <= 0)
        return -1;

    const std::string ns_path = "/proc/" + std::to_string(pid_) + "/ns/mnt";
    // The open descriptor keeps the namespace alive even if the service ends before the child
    // joins it.
    const int ns_fd = open(ns_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns_fd < 0)
        return -1;

    std::vector<std::string> argv_strings = args;
    std::vector<std::string> env_strings = serviceEnvironment({});
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);

    const pid_t pid = fork();
    if (pid == 0)
    {
        // Joining a mount namespace takes root's rights, so it precedes the change of user.
        if (setns(ns_fd, CLONE_NEWNS) != 0)
            _exit(120);
        // The user changes last: once setuid() has given up root, the two group calls would be
        // refused.
        if (setgroups(0, nullptr) != 0 || setgid(kSessionUid) != 0 || setuid(kSessionUid) != 0)
            _exit(121);
        const int null_fd = open("/dev/null", O_RDWR);
        // Standard error is left as inherited, so the program's complaints appear with the test's
        // own output.
        if (null_fd >= 0)
        {
            dup2(null_fd, STDIN_FILENO);
            dup2(null_fd, STDOUT_FILENO);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(ns_fd);
    return pid;
}

// static
int ServiceProcess::waitProcess(pid_t pid, std::chrono::seconds timeout)
{
    // waitpid() knows no timeout, so the child is polled every 20 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const pid_t result = waitpid(pid, &status, WNOHANG);
        if (result == pid)
            return exitCode(status);
        // There is no such child to wait for, for instance because it was reaped already.
        if (result < 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Killed and then reaped, so no zombie remains. The caller gets -1 rather than 137, which sets
    // a timeout apart from a kill by someone else.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

bool ServiceProcess::waitForSessionInterface(std::chrono::seconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Rereads the whole log each time and looks for the service's own words, so rewording that log
    // message makes this wait time out.
    while (log("ravlin_host_service").find("User session started WITH connection to UI") ==
           std::string::npos)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Finds processes by their executable rather than by parentage, so those that outlived the service
// are found too. An entry is the process number, a space and the path, a form killLeftovers()
// takes apart again.
std::vector<std::string> ServiceProcess::processesLeft() const
{
    std::vector<std::string> result;
    if (folder_.empty())
        return result;

    std::error_code error_code;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error_code))
    {
        const std::string name = entry.path().filename().string();
        // In /proc, only names made of digits alone are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code link_error;
        const std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe",
                                                                        link_error);
        // The process may have ended since the listing, and kernel threads have no executable to
        // link to.
        if (link_error)
            continue;
        const std::string exe_text = exe.string();
        // The added slash keeps out a folder whose name merely begins alike: /tmp/ab/x does not
        // match /tmp/a/.
        if (exe_text.starts_with(folder_.string() + "/"))
            result.push_back(name + " " + exe_text);
    }
    return result;
}

bool ServiceProcess::waitNoProcessLeft(std::chrono::seconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looks before it checks the clock, so even a timeout of zero gets one true answer.
    while (!processesLeft().empty())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::vector<std::string> ServiceProcess::notifications()
{
    readNotifications(0);
    return notifications_;
}

// Picks the headline of each report, not its stack. It reads the service's standard error alone,
// which programs it starts share only if they inherit it.
std::vector<std::string> ServiceProcess::sanitizerReports() const
{
    std::vector<std::string> result;
    std::istringstream lines(errorOutput());
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find("ERROR: AddressSanitizer") != std::string::npos ||
            line.find("ERROR: LeakSanitizer") != std::string::npos ||
            line.find("runtime error:") != std::string::npos)
        {
            result.push_back(line);
        }
    }
    return result;
}

// A missing file reads as empty text, so this also works before the first start. Each start()
// empties the file again.
std::string ServiceProcess::errorOutput() const
{
    std::ifstream file(folder_ / "service.err");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string ServiceProcess::log(const std::string& program) const
{
    std::string text;
    std::error_code error_code;
    // A program may leave several log files. They are joined in the order the directory lists
    // them, which need not be the order of writing.
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "logs", error_code))
    {
        const std::string name = entry.path().filename().string();
        // The hyphen ends the name: asking for "ravlin" does not bring in files of
        // "ravlin_desktop_agent".
        if (!name.starts_with(program + "-"))
            continue;
        std::ifstream file(entry.path());
        std::stringstream content;
        content << file.rdbuf();
        text += content.str();
    }
    return text;
}

// Waits up to |timeout_ms| for the first message only, then takes what else is queued without
// waiting. A timeout of 0 just empties the queue.
void ServiceProcess::readNotifications(int timeout_ms)
{
    if (notify_fd_ < 0)
        return;

    pollfd item = { notify_fd_, POLLIN, 0 };
    while (poll(&item, 1, timeout_ms) == 1)
    {
        // A datagram longer than this is cut off, and its rest is lost.
        char buffer[4096];
        const ssize_t size = recv(notify_fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (size <= 0)
            break;
        notifications_.emplace_back(buffer, static_cast<size_t>(size));
        timeout_ms = 0;
    }
}

void ServiceProcess::killLeftovers()
{
    // Only programs of this installation: whatever the service started and left.
    for (const std::string& entry : processesLeft())
    {
        // From "4711 /tmp/x/ravlin" this takes 4711, the part before the first space.
        const pid_t pid = static_cast<pid_t>(std::stol(entry.substr(0, entry.find(' '))));
        kill(pid, SIGKILL);
    }
}

} // namespace host::test
