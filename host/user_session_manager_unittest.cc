/*
 * Tests the manager against a simulated list of sessions, with real processes, sockets and log
 * files. The fixture points settings, runtime directory and channel id at places of its own, and
 * describes a console session that belongs to the account running the test. Interfaces connect
 * either from the test process itself, through Ui, or from a forked process under another
 * identity, through ForeignUi. Since the manager checks the peer's executable, the tests name
 * their own binary as the interface program when a connection should be accepted, and a different
 * path when it should be refused.
 */
#include "host/user_session_manager.h"

#include "base/files/base_paths.h"
#include "base/files/scoped_temp_dir.h"
#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/logging.h"
#include "base/task_runner.h"
#include "base/win/session_source_simulated.h"
#include "base/win/user_account.h"
#include "host/client_session_test_util.h"
#include "host/host_settings.h"

#include "base/strings/unicode.h"
#include "proto/ui_internal.pb.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace host {

namespace {

// The first test uses the next number, 8, for its remote session.
constexpr uint32_t kConsoleId = 7;

// Notes what the manager reports. The fixture declares it before the manager, so it outlives the
// manager that points to it.
class Recorder final : public UserSessionManager::Delegate
{
public:
    void onHostIdRequest(const std::string& session_name) final { requests.push_back(session_name); }
    void onResetHostId(base::HostId host_id) final { resets.push_back(host_id); }
    void onUserListChanged() final { ++user_list_changed; }

    std::vector<std::string> requests;
    std::vector<base::HostId> resets;
    int user_list_changed = 0;
};

// The interface's end of a channel inside the test process. It must outlive the channel it listens
// to, so the tests declare it first.
class Ui final : public base::IpcChannel::Listener
{
public:
    void onDisconnected() final { disconnected = true; }
    void onMessageReceived(const base::ByteArray& buffer) final
    {
        // Counted before parsing, so any message shows that the service is talking to this
        // connection.
        ++received;
        proto::internal::ServiceToUi message;
        if (message.ParseFromArray(buffer.data(), static_cast<int>(buffer.size())) &&
            message.has_credentials())
        {
            // A later message replaces an earlier one, so the tests see the newest credentials.
            credentials = message.credentials();
        }
    }

    bool disconnected = false;
    int received = 0;
    std::optional<proto::internal::Credentials> credentials;
};

// Yields an empty string for a file that cannot be opened.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream stream;
    stream << file.rdbuf();
    return stream.str();
}

// A session's user interface in a process of its own, under another account or in a login session
// of its own, as the interfaces of other sessions are. The process connects to the interface
// channel and hands its end to the test, which reads what the service sends there; it stays
// alive (the service checks who it is) until this object goes.
class ForeignUi
{
public:
    // Forks the process; it waits for go() before it connects. With |new_login| it first enters
    // a login session of its own (loginSession() tells which).
    bool start(bool new_login)
    {
        int pair[2];
        // Close-on-exec keeps these ends out of interface programs that are started later; a copy
        // held there would stop the forked process from seeing the end of its control socket.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return false;

        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0)
        {
            // Without this the child would hold the test's end too, and its final read would not
            // end when the test closes its own.
            close(pair[0]);
            childMain(pair[1], new_login);
        }

        // With the child's end closed here, a child that dies early makes the read below return 0,
        // and start() reports failure instead of waiting.
        close(pair[1]);
        control_ = pair[0];
        return readAll(control_, &login_session_, sizeof(login_session_));
    }

    // Connects as |uid| to the socket at |path|; true once the test holds the connection.
    bool go(uid_t uid, gid_t gid, const std::string& path)
    {
        Request request;
        request.uid = uid;
        request.gid = gid;
        // A path that does not fit is refused, because a shortened one would name another socket.
        if (path.size() >= sizeof(request.path))
            return false;
        std::strncpy(request.path, path.c_str(), sizeof(request.path) - 1);
        // The structure can go over as raw bytes, since both ends run the same program after
        // fork().
        if (write(control_, &request, sizeof(request)) != static_cast<ssize_t>(sizeof(request)))
            return false;

        // A descriptor travels as ancillary data beside at least one ordinary byte; that byte is 1
        // on success. A child that failed has exited, so recvmsg() returns 0 and go() returns
        // false.
        char byte = 0;
        iovec data = { &byte, 1 };
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message = {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        if (recvmsg(control_, &message, MSG_CMSG_CLOEXEC) != 1 || byte != 1)
            return false;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (!header || header->cmsg_type != SCM_RIGHTS)
            return false;
        // Copied bytewise because the payload of a control message need not be aligned for an int.
        // From here on this object owns the descriptor. The connection still counts as the
        // child's, since the kernel records who called connect(), not who holds the socket.
        std::memcpy(&fd_, CMSG_DATA(header), sizeof(int));
        // Non-blocking, so that drain() stops when nothing more has arrived instead of holding up
        // the message loop.
        return fcntl(fd_, F_SETFL, O_NONBLOCK) == 0;
    }

    ~ForeignUi()
    {
        if (fd_ >= 0)
            close(fd_);
        // Must come before waitpid(), as the child stays until this end closes. A ForeignUi forked
        // later inherits a copy of this end, so it has to be gone first; locals are destroyed in
        // reverse order, which takes care of that.
        if (control_ >= 0)
            close(control_); // Ends the process.
        if (pid_ > 0)
        {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    uint32_t loginSession() const { return login_session_; }

    // Reads what arrived so far, message by message.
    void drain()
    {
        uint8_t buffer[4096];
        ssize_t count;
        // Ends at 0 when the service has closed, and at -1 when nothing is waiting.
        while (fd_ >= 0 && (count = read(fd_, buffer, sizeof(buffer))) > 0)
            bytes_.insert(bytes_.end(), buffer, buffer + count);

        while (bytes_.size() >= 4)
        {
            // Each message follows its length in four bytes, lowest first: 5, 1, 0, 0 means 5 +
            // 256 = 261 bytes. The top byte is cast before the shift because shifting it as an int
            // could reach the sign bit.
            const uint32_t size = bytes_[0] | (bytes_[1] << 8) | (bytes_[2] << 16) |
                                  (static_cast<uint32_t>(bytes_[3]) << 24);
            // An unfinished message stays in the buffer, and the next call completes it.
            if (bytes_.size() < 4 + size)
                break;
            proto::internal::ServiceToUi message;
            EXPECT_TRUE(message.ParseFromArray(bytes_.data() + 4, static_cast<int>(size)));
            messages.push_back(message);
            raw.append(reinterpret_cast<const char*>(bytes_.data() + 4), size);
            bytes_.erase(bytes_.begin(), bytes_.begin() + 4 + size);
        }
    }

    std::vector<proto::internal::ServiceToUi> messages;
    // Every byte of every message, to look for text that must never arrive.
    std::string raw;

private:
    // Has to stay plain data without pointers, since it is sent as bytes. The path field has the
    // size of sun_path on Linux, which the copy into the socket address in childMain() relies on.
    struct Request
    {
        uid_t uid;
        gid_t gid;
        char path[108];
    };

    static bool readAll(int fd, void* data, size_t size)
    {
        // A single read must bring everything; a short one counts as failure. That suits the small
        // records passed here, each sent with one write.
        return read(fd, data, size) == static_cast<ssize_t>(size);
    }

    // Only system calls from here: the test process has other threads.
    [[noreturn]] static void childMain(int control, bool new_login)
    {
        // This value stands for "no login session" and is what start() receives unless the steps
        // below succeed.
        uint32_t session = 0xFFFFFFFF;
        if (new_login)
        {
            int loginuid = open("/proc/self/loginuid", O_WRONLY);
            // On Linux, setting a process's login uid puts it into a new audit session, whose
            // number the next file shows. Writing it takes privileges, and where it fails the mark
            // above is kept.
            const bool entered = loginuid >= 0 && write(loginuid, "0", 1) == 1;
            if (loginuid >= 0)
                close(loginuid);
            int id = open("/proc/self/sessionid", O_RDONLY);
            char text[16] = {};
            if (entered && id >= 0 && read(id, text, sizeof(text) - 1) > 0)
            {
                // Parsed by hand to keep to system calls. For "42" the value goes from 0 to 4 to
                // 42; the line end stops the loop, and so would the zero byte that the read leaves
                // at the end of the buffer.
                session = 0;
                for (const char* digit = text; *digit >= '0' && *digit <= '9'; ++digit)
                    session = session * 10 + static_cast<uint32_t>(*digit - '0');
            }
            if (id >= 0)
                close(id);
        }
        // Sent in both modes, since start() waits for it.
        if (write(control, &session, sizeof(session)) != sizeof(session))
            _exit(1);

        Request request;
        if (!readAll(control, &request, sizeof(request)))
            _exit(1);
        // The user ID goes last: once root is given up, the process may no longer change its
        // groups.
        if (setgroups(0, nullptr) != 0 || setgid(request.gid) != 0 || setuid(request.uid) != 0)
            _exit(1);

        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, request.path, sizeof(request.path));
        // Connecting after the change of account is what makes the service see the new user as its
        // peer.
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            _exit(1);

        char byte = 1;
        iovec data = { &byte, 1 };
        alignas(cmsghdr) char buffer[CMSG_SPACE(sizeof(int))] = {};
        msghdr message = {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = buffer;
        message.msg_controllen = sizeof(buffer);
        // The header lies inside |buffer|, so filling it in prepares the control data that
        // sendmsg() passes on. The parent receives its own descriptor for the same connection.
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
        if (sendmsg(control, &message, 0) != 1)
            _exit(1);

        // Until the test lets go.
        while (read(control, &byte, 1) > 0) {}
        // Unlike exit(), this runs no exit handlers and flushes no stream buffers copied from the
        // test process.
        _exit(0);
    }

    pid_t pid_ = -1;
    int control_ = -1;
    int fd_ = -1;
    uint32_t login_session_ = 0xFFFFFFFF;
    std::vector<uint8_t> bytes_;
};

} // namespace

// Gives each test its own directory, channel id and session source, and a manager that the test
// creates itself. The manager is declared last, so it would also be destroyed before the loop
// whose task runner it uses.
class UserSessionManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        HostSettings::setDefaultFilePathForTesting(temp_.path() / "host.json");
        base::IpcChannel::setRuntimeDirectoryForTesting(temp_.path() / "run");
        channel_id_ = base::IpcServer::createUniqueId();
        UserSessionManager::setChannelIdForTesting(channel_id_);
        source_ = std::make_shared<base::win::SessionSourceSimulated>();
        base::win::SessionSource::setCurrent(source_);

        // The console belongs to whoever runs the tests, so most of them need no root: the
        // interface runs under the same account.
        ASSERT_TRUE(base::win::UserAccount::fromUid(geteuid(), &account_));
        console_.id = kConsoleId;
        console_.name = "console";
        console_.state = base::win::ConnectState::ACTIVE;
        console_.console = true;
        console_.user_name = account_.name;
        console_.uid = account_.uid;
        console_.gid = account_.gid;
        console_.home = account_.home;
        // Any recognisable value will do; the first test looks for it in the environment of the
        // started program.
        console_.display = ":4242";
        console_.runtime_dir = (temp_.path() / "run").string();
    }

    void TearDown() override
    {
        // The manager goes first, while its session source and the overrides are still in place.
        // The resets after it keep one test's settings out of the next.
        manager_.reset();
        base::win::SessionSource::setCurrent(nullptr);
        HostSettings::setDefaultFilePathForTesting({});
        base::IpcChannel::setRuntimeDirectoryForTesting({});
        UserSessionManager::setChannelIdForTesting({});
        UserSessionManager::setUiProgramForTesting({});
    }

    std::unique_ptr<base::IpcChannel> connectUi(Ui* ui)
    {
        auto channel = std::make_unique<base::IpcChannel>();
        // The listener is set before the connection exists and reading starts with resume(), so no
        // message can arrive unheard.
        channel->setListener(ui);
        // An EXPECT, as gtest's fatal assertions cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(channel->connect(channel_id_));
        channel->resume();
        return channel;
    }

    base::ScopedTempDir temp_;
    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    std::shared_ptr<base::TaskRunner> runner_ = loop_.taskRunner();
    std::shared_ptr<base::win::SessionSourceSimulated> source_;
    std::u16string channel_id_;
    base::win::UserAccount account_;
    base::win::SessionRecord console_;
    Recorder recorder_;
    std::unique_ptr<UserSessionManager> manager_;
};

TEST_F(UserSessionManagerTest, StartsInterfaceAsSessionUser)
{
    // The interface double writes down how it was started.
    const std::filesystem::path out = temp_.path() / "ui.out";
    // The space in the name shows that the path reaches the new process in one piece.
    const std::filesystem::path program = temp_.path() / "ui with space";
    {
        std::ofstream script(program);
        // The script writes to a temporary name and then renames it, so the output file appears
        // only when it is complete, and waiting for it to exist is enough.
        script << "#!/bin/sh\n"
               << "{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done; id -u; env; } > '"
               << out.string() << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string()
               << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    UserSessionManager::setUiProgramForTesting(program);

    base::win::SessionRecord services;
    // Has a user name as well, so nothing but its number 0 keeps an interface from being started
    // there.
    services.id = 0;
    services.name = "services";
    services.user_name = account_.name;
    base::win::SessionRecord inactive_remote = console_;
    inactive_remote.id = kConsoleId + 1;
    inactive_remote.name = "remote";
    // A session that is neither the console nor active, which start() passes over.
    inactive_remote.state = base::win::ConnectState::DISCONNECTED;
    // Set before start(), which goes through the sessions once while it runs.
    source_->setSessions({ services, console_, inactive_remote });

    manager_ = std::make_unique<UserSessionManager>(runner_);
    ASSERT_TRUE(manager_->start(&recorder_));
    EXPECT_FALSE(manager_->start(&recorder_));

    ASSERT_TRUE(runUntil(&loop_, [&]() { return std::filesystem::exists(out); }));
    const std::string text = readFile(out);
    // The three lines are searched for as one piece, which fixes the number of arguments, the
    // argument itself and the account together.
    EXPECT_NE(text.find("argc=1\narg=--hidden\n" + std::to_string(account_.uid) + "\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("DISPLAY=:4242\n"), std::string::npos) << text;
    EXPECT_NE(text.find("HOME=" + account_.home + "\n"), std::string::npos) << text;
    // An interface is started, not a user session: that comes with its connection.
    EXPECT_TRUE(manager_->userSessions().empty());
}

TEST_F(UserSessionManagerTest, AcceptsOnlyTheInterfaceProgram)
{
    manager_ = std::make_unique<UserSessionManager>(runner_);
    ASSERT_TRUE(manager_->start(&recorder_));
    // Set after start() has gone through the sessions, so no interface program is launched for the
    // console and the connections below are the test's own.
    source_->setSessions({ console_ });

    // Another program of the same account is refused.
    UserSessionManager::setUiProgramForTesting(temp_.path() / "ravlin");
    Ui stranger;
    auto stranger_channel = connectUi(&stranger);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return stranger.disconnected; }));
    EXPECT_TRUE(manager_->userSessions().empty());

    // The interface program gets its session; connecting again restarts that same session.
    std::filesystem::path self;
    // The interfaces connect from this process, so its own executable is what the manager must
    // expect.
    ASSERT_TRUE(base::BasePaths::currentExecFile(&self));
    UserSessionManager::setUiProgramForTesting(self);
    // The second round uses a new Ui whose counter starts at 0, so the wait proves that the new
    // connection is being served and not just that the old session still exists.
    for (int round = 0; round < 2; ++round)
    {
        Ui ui;
        auto channel = connectUi(&ui);
        ASSERT_TRUE(runUntil(&loop_, [&]()
        {
            return manager_->userSessions().size() == 1 &&
                   manager_->userSessions()[0]->hasChannel() && ui.received > 0;
        }));
        // A peer without a login session is placed by its account, which has one session here: the
        // console.
        EXPECT_EQ(manager_->userSessions()[0]->sessionId(), kConsoleId);
        EXPECT_FALSE(ui.disconnected);
    }
    EXPECT_EQ(manager_->userSessions().size(), 1u);
}

TEST_F(UserSessionManagerTest, RefusedConnectionsFloodOnlyASummaryIntoTheLog)
{
    const std::filesystem::path log_dir = temp_.path() / "logs";
    base::LoggingSettings settings;
    settings.destination = base::LOG_TO_FILE;
    // Leaves out the informational lines, such as the one for every new connection, which would
    // otherwise grow with the number of attempts.
    settings.min_log_level = base::LOG_WARNING;
    settings.log_dir = log_dir;
    ASSERT_TRUE(base::initLogging(settings));
    auto logText = [&]() {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(log_dir))
            text += readFile(entry.path());
        return text;
    };

    // Much shorter than the default minute, so the last summary comes while the test is still
    // waiting, yet long enough for many attempts to fall into one interval.
    constexpr std::chrono::milliseconds kInterval{ 2000 };
    UserSessionManager::setRefusalLogIntervalForTesting(kInterval);
    UserSessionManager::setUiProgramForTesting(temp_.path() / "ravlin");
    manager_ = std::make_unique<UserSessionManager>(runner_);
    ASSERT_TRUE(manager_->start(&recorder_));
    source_->setSessions({ console_ });

    // A program that is not the interface connects again and again.
    constexpr int kAttempts = 300;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kAttempts; ++i)
    {
        Ui stranger;
        auto channel = connectUi(&stranger);
        // Waiting for each refusal makes sure that every attempt has been handled before the next
        // begins.
        ASSERT_TRUE(runUntil(&loop_, [&]() { return stranger.disconnected; }));
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(manager_->userSessions().empty());

    // Every refusal is either a line of its own or in a summary's count, once the last interval
    // has ended.
    auto accounted = [&]() {
        std::istringstream lines(logText());
        int own_lines = 0, counted = 0;
        for (std::string line; std::getline(lines, line);)
        {
            if (line.find("An attempt was made to connect from an unknown application") !=
                std::string::npos)
            {
                ++own_lines;
            }
            const size_t summary = line.find(" more connections to the user interface channel");
            // |summary| is the space after the number, so the search backwards finds the space
            // before it: from "295 more connections" this reads 295.
            if (summary != std::string::npos)
                counted += std::stoi(line.substr(line.rfind(' ', summary - 1) + 1));
        }
        return std::pair(own_lines, counted);
    };
    // The loop has to keep running here, as the last interval's count is written only when its
    // timer fires.
    ASSERT_TRUE(runUntil(&loop_, [&]() {
        const auto [own_lines, counted] = accounted();
        return own_lines + counted >= kAttempts;
    }));
    // The wait accepts too many as well; this check shows that no refusal was counted twice.
    EXPECT_EQ(accounted().first + accounted().second, kAttempts);

    // Puts logging back before the checks below, so a failure there does not leave later tests
    // writing into this directory. The files stay readable until the fixture goes.
    base::shutdownLogging();
    base::LoggingSettings restored;
    restored.destination = base::LOG_NONE;
    restored.min_log_level = base::LOG_WARNING;
    base::initLogging(restored);
    UserSessionManager::setRefusalLogIntervalForTesting({});

    // A few lines and a summary per interval, whatever the number of attempts. (The test's own
    // client ends of the channels log their closing too; only the service's lines count.)
    const int intervals = static_cast<int>(elapsed / kInterval) + 2;
    std::istringstream lines(logText());
    int written = 0;
    for (std::string line; std::getline(lines, line);)
    {
        // Matches the source file's name in the log prefix; after a rename these lines would no
        // longer be counted and the limits below would hold without proving anything.
        if (line.find(" user_session_manager.cc:") != std::string::npos ||
            line.find(" ipc_server.cc:") != std::string::npos)
        {
            ++written;
        }
    }
    // Six lines per interval are the five single refusals and one summary.
    EXPECT_LE(written, intervals * 6) << logText();
    EXPECT_LT(written, kAttempts / 10) << logText();
}

// A session's interface shows the console's one-time password only when the session belongs to the
// console's account: another user sees the console's host ID, never its password.
TEST_F(UserSessionManagerTest, ConsolePasswordStaysWithItsAccount)
{
    base::win::UserAccount other;
    // Root is needed to change accounts in the forked process and to give it a login session.
    if (geteuid() != 0 || !base::win::UserAccount::fromName("nobody", &other))
        GTEST_SKIP() << "needs root and the account \"nobody\"";

    // The account of another session must reach the interface channel.
    std::filesystem::permissions(temp_.path(), std::filesystem::perms::owner_all |
                                 std::filesystem::perms::others_exec |
                                 std::filesystem::perms::group_exec);

    // A second interface of the console's account needs a login session of its own, as the
    // login manager gives every login.
    ForeignUi same_account;
    ASSERT_TRUE(same_account.start(true));
    const bool own_login = same_account.loginSession() != 0xFFFFFFFF;
    // Login session numbers count up machine-wide: the other sessions take numbers beside it.
    if (own_login)
        console_.id = same_account.loginSession() + 1;

    std::filesystem::path self;
    ASSERT_TRUE(base::BasePaths::currentExecFile(&self));
    UserSessionManager::setUiProgramForTesting(self);
    manager_ = std::make_unique<UserSessionManager>(runner_);
    ASSERT_TRUE(manager_->start(&recorder_));

    base::win::SessionRecord foreign = console_;
    foreign.id = console_.id + 1;
    foreign.name = "remote";
    foreign.console = false;
    foreign.user_name = other.name;
    foreign.uid = other.uid;
    foreign.gid = other.gid;
    foreign.home = other.home;
    // The console account's second session is left out for now: with two sessions of one account,
    // the search by account would find no unique one, and the console's interface in this process
    // could not be placed.
    source_->setSessions({ console_, foreign });

    Ui console_ui;
    auto console_channel = connectUi(&console_ui);
    ForeignUi foreign_ui;
    // Started without a login session of its own, so the manager finds its session through the
    // account.
    ASSERT_TRUE(foreign_ui.start(false));
    ASSERT_TRUE(foreign_ui.go(other.uid, other.gid,
                              base::utf8FromUtf16(base::IpcChannel::channelName(channel_id_))));
    // Both must be placed before the list of sessions grows below.
    ASSERT_TRUE(runUntil(&loop_, [&]() { return manager_->userSessions().size() == 2; }));

    if (own_login)
    {
        base::win::SessionRecord second = console_;
        second.id = same_account.loginSession();
        second.name = "remote";
        second.console = false;
        // Adding the third session is possible now because the connection it is for carries its
        // own login session number and does not depend on the search by account.
        source_->setSessions({ console_, foreign, second });
        ASSERT_TRUE(same_account.go(account_.uid, account_.gid,
                                    base::utf8FromUtf16(base::IpcChannel::channelName(channel_id_))));
        ASSERT_TRUE(runUntil(&loop_, [&]() { return manager_->userSessions().size() == 3; }))
            << "login session " << same_account.loginSession();
    }

    auto session = [&](uint32_t id) -> UserSession*
    {
        for (const auto& user_session : manager_->userSessions())
        {
            if (user_session->sessionId() == id)
                return user_session.get();
        }
        return nullptr;
    };

    // The console registers first, then the other sessions under their own names.
    UserSession* console = session(console_.id);
    ASSERT_TRUE(console);
    // An empty password would make the comparisons below meaningless: equal values would prove
    // nothing, and a search for an empty string succeeds in any text.
    ASSERT_FALSE(console->password().empty());
    // The empty name stands for the console. It must come first, since each later call copies the
    // console's host ID as it is at that moment.
    manager_->onHostIdChanged("", 1001);
    ASSERT_TRUE(session(foreign.id)->sessionName().has_value());
    manager_->onHostIdChanged(*session(foreign.id)->sessionName(), 2002);
    if (own_login)
    {
        ASSERT_TRUE(session(same_account.loginSession())->sessionName().has_value());
        manager_->onHostIdChanged(*session(same_account.loginSession())->sessionName(), 3003);
    }

    // Polls the interface until some credentials have arrived and returns the last ones among its
    // messages. On a timeout the result is empty, which the callers check.
    auto credentialsOf = [&](ForeignUi* ui)
    {
        std::optional<proto::internal::Credentials> credentials;
        runUntil(&loop_, [&]()
        {
            ui->drain();
            for (const auto& message : ui->messages)
            {
                if (message.has_credentials())
                    credentials = message.credentials();
            }
            return credentials.has_value();
        });
        return credentials;
    };

    std::optional<proto::internal::Credentials> foreign_credentials = credentialsOf(&foreign_ui);
    ASSERT_TRUE(foreign_credentials.has_value());
    // The foreign session's own ID is 2002; what it shows is the console's.
    EXPECT_EQ(foreign_credentials->host_id(), 1001u);
    EXPECT_TRUE(foreign_credentials->password().empty());
    // Looks through the raw bytes of all messages so far, so the password would be found in any
    // other field too.
    EXPECT_EQ(foreign_ui.raw.find(console->password()), std::string::npos);

    // The console's own interface shows its password.
    ASSERT_TRUE(runUntil(&loop_, [&]() { return console_ui.credentials.has_value(); }));
    EXPECT_EQ(console_ui.credentials->host_id(), 1001u);
    EXPECT_EQ(console_ui.credentials->password(), console->password());

    if (!own_login)
        GTEST_SKIP() << "no login sessions of their own here: the same account was not tried";

    std::optional<proto::internal::Credentials> same_credentials = credentialsOf(&same_account);
    ASSERT_TRUE(same_credentials.has_value());
    EXPECT_EQ(same_credentials->host_id(), 1001u);
    // Same display as for the foreign session, but with the password, because this session's uid
    // is the console's.
    EXPECT_EQ(same_credentials->password(), console->password());
}

} // namespace host
