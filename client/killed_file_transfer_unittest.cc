// A copy whose writing process is killed half-way leaves no partial file behind: the client
// process killed while it downloads, and the host's file worker killed while it takes an upload,
// both against the real host service.

#include "base/audio/pulse_audio_server_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "base/task_runner.h"
#include "client/client_file_transfer.h"
#include "client/client_test_util.h"
#include "client/file_control_proxy.h"
#include "client/file_manager_window_proxy.h"
#include "client/file_session_test_util.h"
#include "client/file_transfer_window_proxy.h"
#include "client/status_window_proxy.h"
#include "host/service_process_test_util.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace client {

namespace {

namespace fs = std::filesystem;

constexpr char16_t kUser[] = u"operator";
constexpr char16_t kPassword[] = u"end to end secret 1";
constexpr char kFileName[] = "big.bin";
// Large enough that the copy is far from its end at its first progress report.
constexpr size_t kFileSize = 48 * 1024 * 1024;

// The child's environment: the service's port and the folders of its download.
constexpr char kPortVariable[] = "ORVEL_TEST_KILLED_COPY_PORT";
constexpr char kSourceVariable[] = "ORVEL_TEST_KILLED_COPY_SOURCE";
constexpr char kTargetVariable[] = "ORVEL_TEST_KILLED_COPY_TARGET";
constexpr char kChildTest[] = "KilledFileTransferChild.DISABLED_DownloadAndWait";

constexpr std::chrono::seconds kHangGuard{ 60 };

Config hostConfig(uint16_t port)
{
    Config config;
    config.address_or_id = u"127.0.0.1";
    config.port = port;
    config.username = kUser;
    config.password = kPassword;
    config.session_type = proto::SESSION_TYPE_FILE_TRANSFER;
    config.computer_name = u"desk";
    return config;
}

// A process other than this one that holds a file in |folder| open with data in it, named or
// not; -1 when there is none.
pid_t writerIn(const fs::path& folder)
{
    const std::string prefix = folder.native() + "/";
    std::error_code error_code;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error_code))
    {
        const std::string name = process.path().filename().native();
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(name) == getpid())
        {
            continue;
        }
        std::error_code gone;
        for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", gone))
        {
            std::error_code unread;
            const fs::path target = fs::read_symlink(fd.path(), unread);
            if (unread || !target.native().starts_with(prefix))
                continue;
            struct stat st = {};
            if (stat(fd.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
                return std::stoi(name);
        }
    }
    return -1;
}

// Whether |pid| has ended (its files are closed once it is a zombie).
bool hasEnded(pid_t pid)
{
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat_line;
    if (!std::getline(stat_file, stat_line))
        return true;
    const size_t name_end = stat_line.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= stat_line.size() ||
        stat_line[name_end + 2] == 'Z' || stat_line[name_end + 2] == 'X';
}

bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// This test program again, running only the child test with |variables| added.
pid_t startChild(const std::vector<std::string>& variables)
{
    const std::string program = fs::read_symlink("/proc/self/exe").native();
    std::vector<std::string> arguments = { program, "--gtest_also_run_disabled_tests",
                                           std::string("--gtest_filter=") + kChildTest };
    std::vector<std::string> environment = variables;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);

    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0)
    {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// One file transfer session of the client core on a loop of the calling thread.
class FileClient
{
public:
    explicit FileClient(uint16_t port)
        : runner_(loop_.taskRunner()),
          status_proxy_(std::make_shared<StatusWindowProxy>(runner_, &status_)),
          window_proxy_(std::make_shared<FileManagerWindowProxy>(runner_, &window_)),
          transfer_window_(runner_),
          transfer_proxy_(std::make_shared<FileTransferWindowProxy>(runner_, &transfer_window_)),
          client_(std::make_unique<ClientFileTransfer>(runner_))
    {
        client_->setStatusWindow(status_proxy_);
        client_->setFileManagerWindow(window_proxy_);
        client_->start(hostConfig(port));
    }

    ~FileClient()
    {
        client_.reset();
        transfer_proxy_->dettach();
        window_proxy_->dettach();
        status_proxy_->dettach();
    }

    // Starts the copy of the big file and runs until it reports its first progress.
    bool copyUntilFirstProgress(FileTransfer::Type type, const fs::path& source,
                                const fs::path& target)
    {
        if (!test::runUntil(&loop_, [&]() { return window_.control != nullptr; }))
            return false;
        window_.control->transfer(transfer_proxy_, type, source.native(), target.native(),
                                  { FileTransfer::Item(kFileName, false, kFileSize) });
        return test::runUntil(&loop_, [&]()
        {
            return !transfer_window_.progress.empty() || transfer_window_.stops > 0;
        }) && transfer_window_.stops == 0;
    }

    std::vector<std::string> statusEvents() const { return status_.events; }

private:
    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    std::shared_ptr<base::TaskRunner> runner_;
    test::RecordingStatusWindow status_;
    std::shared_ptr<StatusWindowProxy> status_proxy_;
    test::RecordingFileManagerWindow window_;
    std::shared_ptr<FileManagerWindowProxy> window_proxy_;
    test::RecordingTransferWindow transfer_window_;
    std::shared_ptr<FileTransferWindowProxy> transfer_proxy_;
    std::unique_ptr<ClientFileTransfer> client_;
};

std::vector<std::string> listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The client process of the test below: downloads and, once part of the file has arrived, waits
// with the copy half done until it is killed.
TEST(KilledFileTransferChild, DISABLED_DownloadAndWait)
{
    const char* port = getenv(kPortVariable);
    const char* source = getenv(kSourceVariable);
    const char* target = getenv(kTargetVariable);
    if (!port || !source || !target)
        GTEST_SKIP() << "run by KilledFileTransferTest only";

    FileClient client(static_cast<uint16_t>(std::atoi(port)));
    ASSERT_TRUE(client.copyUntilFirstProgress(FileTransfer::DOWNLOAD, source, target))
        << testing::PrintToString(client.statusEvents());
    for (;;)
        pause();
}

TEST(KilledFileTransferTest, KilledWriterLeavesNoPartialFile)
{
    const std::string reason = host::test::ServiceProcess::unsupportedReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;

    // The session's sound goes nowhere: never to a sound server of this machine.
    base::ScopedNoPulseAudioServer no_sound;

    std::unique_ptr<base::test::XvfbServer> xvfb =
        base::test::XvfbServer::start(base::Size(640, 480));
    ASSERT_TRUE(xvfb);

    host::test::ServiceProcess::Options options;
    options.ui_program =
        host::test::ServiceProcess::buildFolder() / "host_ui_double_test_program";
    options.user_name = kUser;
    options.password = kPassword;
    host::test::ServiceProcess service(options);
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    ASSERT_TRUE(service.waitForSessionInterface()) << service.log("ravlin_host_service");

    const std::string data = test::testData(kFileSize, 7);

    enum class Killed { CLIENT, WORKER };
    struct Case
    {
        const char* name;
        FileTransfer::Type type;
        Killed killed;
    } cases[] = {
        { "client killed while it downloads", FileTransfer::DOWNLOAD, Killed::CLIENT },
        { "worker killed while it takes an upload", FileTransfer::UPLOAD, Killed::WORKER },
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        test::TempTree client_side;
        test::TempTree host_side;
        // The host's side is the session user's, an ordinary account.
        fs::permissions(host_side.path(), fs::perms::all | fs::perms::sticky_bit);
        const fs::path client_folder = fs::canonical(client_side.path());
        const fs::path host_folder = fs::canonical(host_side.path());
        const bool download = test.type == FileTransfer::DOWNLOAD;
        (download ? host_side : client_side).write(kFileName, data);
        const fs::path source = download ? host_folder : client_folder;
        const fs::path target = download ? client_folder : host_folder;

        std::unique_ptr<FileClient> client;
        pid_t child = -1;
        if (test.killed == Killed::CLIENT)
        {
            child = startChild({ std::string(kPortVariable) + "=" + std::to_string(service.port()),
                                 std::string(kSourceVariable) + "=" + source.native(),
                                 std::string(kTargetVariable) + "=" + target.native() });
            ASSERT_GT(child, 0);
        }
        else
        {
            // Stops running at the first progress report: the upload waits half done.
            client = std::make_unique<FileClient>(service.port());
            ASSERT_TRUE(client->copyUntilFirstProgress(test.type, source, target))
                << testing::PrintToString(client->statusEvents());
        }

        pid_t writer = -1;
        ASSERT_TRUE(waitFor([&]()
        {
            writer = writerIn(target);
            return writer != -1 || (child > 0 && waitpid(child, nullptr, WNOHANG) == child);
        }));
        ASSERT_NE(writer, -1) << "the copy ended before it was half done";
        if (child > 0)
            EXPECT_EQ(writer, child);
        else
            EXPECT_NE(writer, service.pid());

        ASSERT_EQ(kill(writer, SIGKILL), 0);
        if (child > 0)
            EXPECT_EQ(waitpid(child, nullptr, 0), child);
        else
            EXPECT_TRUE(waitFor([&]() { return hasEnded(writer); }));

        EXPECT_EQ(listing(target), std::vector<std::string>{});
        client.reset();
    }

    EXPECT_EQ(service.stop(), 0) << service.errorOutput();
    EXPECT_TRUE(service.waitNoProcessLeft(std::chrono::seconds(30)))
        << testing::PrintToString(service.processesLeft());
}

} // namespace client
