#include "base/files/scoped_temp_dir.h"
#include "base/scoped_environment_test_util.h"
#include "base/system_bus.h"
#include "base/win/private_bus_test_util.h"
#include "base/win/session_enumerator.h"
#include "base/win/session_info.h"
#include "base/win/session_source_logind.h"
#include "base/win/session_source_simulated.h"
#include "base/win/session_source_x_display.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>
#include <systemd/sd-daemon.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace base::win {

namespace {

// The console flag also decides the name: "seat0" for a console session, "remote" for another.
// Fields not set here, such as uid and display, keep their defaults.
SessionRecord makeSession(SessionId id, ConnectState state, std::string user, bool console)
{
    SessionRecord record;
    record.id = id;
    record.state = state;
    record.user_name = std::move(user);
    record.console = console;
    record.name = console ? "seat0" : "remote";
    record.domain = "box";
    return record;
}

// The test keeps its own pointer to the simulated source, so it can change the sessions after the
// source was installed. Clearing the current source afterwards keeps it from reaching later tests.
class SessionInfoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        source_ = std::make_shared<SessionSourceSimulated>();
        SessionSource::setCurrent(source_);
    }
    void TearDown() override { SessionSource::setCurrent(nullptr); }

    std::shared_ptr<SessionSourceSimulated> source_;
};

TEST_F(SessionInfoTest, NamesOfStatesAndCodes)
{
    // The same number is read once as a state and once as a status: 4 is DISCONNECTED as the one
    // and REMOTE_DISCONNECT as the other. The ends of both ranges are covered, as 0 has no status
    // name, 10 is past the last state and 12 is past both.
    const struct { uint32_t value; const char* state; const char* status; } cases[] = {
        { 0, "ACTIVE", "UNKNOWN" },          { 1, "CONNECTED", "CONSOLE_CONNECT" },
        { 4, "DISCONNECTED", "REMOTE_DISCONNECT" }, { 5, "IDLE", "SESSION_LOGON" },
        { 9, "INIT", "SESSION_REMOTE_CONTROL" },    { 10, "UNKNOWN", "SESSION_CREATE" },
        { 11, "UNKNOWN", "SESSION_TERMINATE" },     { 12, "UNKNOWN", "UNKNOWN" },
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(SessionInfo::connectStateToString(static_cast<ConnectState>(c.value)), c.state);
        EXPECT_STREQ(sessionStatusToString(static_cast<SessionStatus>(c.value)), c.status);
    }
}

TEST_F(SessionInfoTest, ReadsOneSessionAndMissesUnknownOnes)
{
    source_->setSessions({ makeSession(2, ConnectState::ACTIVE, "anna", true),
                           makeSession(5, ConnectState::DISCONNECTED, "", false) });

    SessionInfo info(2);
    ASSERT_TRUE(info.isValid());
    EXPECT_EQ(info.connectState(), ConnectState::ACTIVE);
    EXPECT_EQ(info.userName(), "anna");
    EXPECT_EQ(info.userNameW(), u"anna");
    EXPECT_EQ(info.domain(), "box");
    EXPECT_EQ(info.winStationName(), "seat0");

    // No session has the id 77. The object stays usable and answers with its fallbacks.
    SessionInfo missing(77);
    EXPECT_FALSE(missing.isValid());
    EXPECT_STREQ(SessionInfo::connectStateToString(missing.connectState()), "DISCONNECTED");
    EXPECT_TRUE(missing.userName().empty());
    EXPECT_TRUE(missing.domainW().empty());
}

TEST_F(SessionInfoTest, EnumeratesSnapshotInOrder)
{
    // The ids are given out of order, 3 before 1, to show that the enumerator keeps the source's
    // order and does not sort.
    source_->setSessions({ makeSession(3, ConnectState::ACTIVE, "anna", true),
                           makeSession(1, ConnectState::DISCONNECTED, "", false) });

    SessionEnumerator enumerator;
    // Later changes do not reach an existing snapshot.
    source_->setSessions({});

    std::vector<std::pair<SessionId, std::string>> seen;
    for (; !enumerator.isAtEnd(); enumerator.advance())
        seen.emplace_back(enumerator.sessionId(), enumerator.userName());
    EXPECT_EQ(seen, (std::vector<std::pair<SessionId, std::string>>{ { 3, "anna" }, { 1, "" } }));

    // A failing source gives an enumerator that is at its end from the start.
    source_->setFailing(true);
    SessionEnumerator failed;
    EXPECT_TRUE(failed.isAtEnd());
}

TEST(SessionSourceTest, XDisplayIsTheActiveConsoleSession)
{
    SessionSourceXDisplay source(":33", "/tmp/auth", geteuid());
    std::vector<SessionRecord> list;
    ASSERT_TRUE(source.sessions(&list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].display, ":33");
    EXPECT_EQ(list[0].xauthority, "/tmp/auth");
    EXPECT_EQ(list[0].uid, geteuid());
    // The source was given only the uid, so it has to find the account's name itself.
    EXPECT_FALSE(list[0].user_name.empty());
    EXPECT_EQ(source.activeConsoleSessionId(), SessionSourceXDisplay::kSessionId);

    // An empty display means no session, which is a successful answer with an empty list. The list
    // still holds the entry of the call before, so this also shows that sessions() replaces its
    // content and does not add to it.
    SessionSourceXDisplay none("", "", geteuid());
    ASSERT_TRUE(none.sessions(&list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(none.activeConsoleSessionId(), kInvalidSessionId);
}

namespace {

// The tables below spell this uid as the text "65534" for SUDO_UID, so the two have to stay equal.
constexpr uid_t kNobody = 65534;
// Another ordinary account of every Debian system.
constexpr uid_t kDaemon = 1;

// A real X server (Xvfb) on a display number of its own, run as |uid|: a display manager's
// server as root, or one a local account started itself. Stopped with the object.
class XServerAs
{
public:
    static std::unique_ptr<XServerAs> start(uid_t uid)
    {
        // A number with a lock or socket file is passed over. One that is taken between this look
        // and the server's start makes startOn() fail, and the next number is tried. After 5299
        // the result is null.
        for (int number = 5100; number < 5300; ++number)
        {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
                std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
            {
                continue;
            }
            if (std::unique_ptr<XServerAs> server = startOn(number, uid))
                return server;
        }
        return nullptr;
    }

    // A display number free of any server, lock or socket file.
    static int freeNumber()
    {
        // Begins above the range start() uses, so a server started there does not take this
        // number. The number is only looked up and not reserved.
        int number = 5300;
        while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
               std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
        {
            ++number;
        }
        return number;
    }

    ~XServerAs()
    {
        kill(pid_, SIGTERM);
        // Waiting for the process leaves no zombie and means that the server is gone when the
        // destructor returns, so a new one can be started on the same number.
        waitpid(pid_, nullptr, 0);
    }

    const std::string& display() const { return display_; }
    int number() const { return number_; }
    pid_t pid() const { return pid_; }

    // Returns only after the server has announced on a pipe that it takes clients, so a test can
    // connect at once. A server that fails to start, or to answer in time, gives null.
    static std::unique_ptr<XServerAs> startOn(int number, uid_t uid)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return nullptr;
        const std::string display = ":" + std::to_string(number);

        const pid_t pid = fork();
        if (pid < 0)
            return nullptr;
        if (pid == 0)
        {
            // It writes its display number here once it takes clients.
            const int fd = fcntl(fds[1], F_DUPFD, 10);
            // The copy made by F_DUPFD lacks the close-on-exec flag, so it survives execlp() while
            // the original pipe ends are closed there. Being 10 or higher, it stays clear of the
            // standard descriptors replaced below.
            const std::string fd_text = std::to_string(fd);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
            // Any account but root gets the group kNobody, kDaemon included; the tests look at the
            // uid alone.
            const gid_t gid = uid == 0 ? 0 : kNobody;
            // The order matters: groups and gid can be changed only while the process is still
            // root, so setuid() comes last. If one of them fails, the child ends rather than run
            // the server under the wrong account.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(126);
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd_text.c_str(), "-screen", "0",
                   "64x64x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            // Reached only when execlp() failed. _exit() skips the exit handlers and buffered
            // output that the child copied from the test process.
            _exit(127);
        }
        // With the parent's write end closed, the child's death ends the pipe and the read below
        // returns 0. Left open, it would make the parent wait out the full 30 s.
        close(fds[1]);

        std::string ready;
        for (;;)
        {
            pollfd item = { fds[0], POLLIN, 0 };
            char c = 0;
            // Takes one byte at a time up to the line's end, with 30 s for each byte. A timeout,
            // an error or the end of the pipe also leaves the loop, and the comparison below then
            // tells an unfinished answer.
            if (poll(&item, 1, 30000) != 1 || read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            ready.push_back(c);
        }
        close(fds[0]);
        // For display 5100 the text has to be exactly "5100". Anything else means there is no
        // usable server, so the child is stopped and reaped here, as no object exists yet to do
        // it.
        if (ready != std::to_string(number))
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            return nullptr;
        }
        // std::make_unique could not reach the private constructor.
        return std::unique_ptr<XServerAs>(new XServerAs(pid, display, number));
    }

private:
    XServerAs(pid_t pid, std::string display, int number)
        : pid_(pid), display_(std::move(display)), number_(number)
    {
    }

    const pid_t pid_;
    const std::string display_;
    const int number_;
};

// Waits for what a watched source tells, on its own thread.
class EventRecorder : public SessionSource::Listener
{
public:
    void onSessionEvent(SessionStatus status, SessionId session_id) override
    {
        std::lock_guard lock(lock_);
        events_.emplace_back(status, session_id);
        changed_.notify_all();
    }

    // The count is the total since the recorder was made and not the number of new events. The
    // result is false if it is not reached within 30 s.
    bool waitFor(size_t count)
    {
        std::unique_lock lock(lock_);
        // The condition is tested before the first wait, so events that arrived earlier are not
        // missed.
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&]() { return events_.size() >= count; });
    }

    std::vector<std::pair<SessionStatus, SessionId>> events()
    {
        std::lock_guard lock(lock_);
        return events_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<SessionStatus, SessionId>> events_;
};

} // namespace

// Only the display's X server, seen over a connection to it, and what root set up for the
// service name the session's user: a planted lock or socket file, an X server of another
// ordinary user, root and a display that is not up name nobody.
TEST(SessionSourceTest, TheDisplaysUserIsWhoTheDisplayNames)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Files and X servers of other accounts need root";

    ScopedTempDir temp;
    const std::filesystem::path authority = temp.path() / "Xauthority";
    // Holds one zero byte and no usable cookie; the cases that name a user by this file expect its
    // owner, kNobody.
    std::ofstream(authority).put('\0');
    ASSERT_EQ(chown(authority.c_str(), kNobody, kNobody), 0);
    const std::filesystem::path link = temp.path() / "link";
    std::filesystem::create_symlink(authority, link);

    std::unique_ptr<XServerAs> root_server = XServerAs::start(0);
    ASSERT_TRUE(root_server);
    std::unique_ptr<XServerAs> user_server = XServerAs::start(kNobody);
    ASSERT_TRUE(user_server);

    // A display that is not up, with a lock file and a socket file another account planted.
    const int number = XServerAs::freeNumber();
    const std::filesystem::path lock = "/tmp/.X" + std::to_string(number) + "-lock";
    const std::filesystem::path socket_file = "/tmp/.X11-unix/X" + std::to_string(number);
    // An X lock file holds the server's process id in a field ten characters wide. This one has
    // the right form, but the test starts no server on that number.
    std::ofstream(lock) << "      4242\n";
    std::ofstream(socket_file).put('\0');
    // A shared_ptr calls its deleter even for a null pointer, so this works as a scope guard. It
    // is set up before the assertions that follow, so that a failing one still removes the files.
    std::shared_ptr<void> remove_planted(nullptr, [&](void*)
    {
        std::filesystem::remove(lock);
        std::filesystem::remove(socket_file);
    });
    ASSERT_EQ(chown(lock.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(socket_file.c_str(), kNobody, kNobody), 0);
    // Some displays are named with the screen suffix ".0" and user_display without it, so both
    // spellings are covered.
    const std::string down = ":" + std::to_string(number) + ".0";

    const std::string root_display = root_server->display() + ".0";
    const std::string user_display = user_server->display();
    const std::string daemon = std::to_string(kDaemon);
    // A uid of nullopt means that nobody may be named, and source is then null and not read. The
    // rows also fix the precedence: with an authority file of kNobody and SUDO_UID of kDaemon the
    // file wins, while SUDO_UID of kDaemon alone contradicts the server of kNobody and names
    // nobody.
    const struct
    {
        const char* what;
        std::string display;
        const char* xauthority;
        const char* sudo_uid;
        std::optional<uid_t> uid;
        const char* source;
    } cases[] = {
        { "planted files only", down, nullptr, nullptr, std::nullopt, nullptr },
        { "not up yet", down, authority.c_str(), "65534", std::nullopt, nullptr },
        // A display manager's server: the user root named for the service.
        { "authority file", root_display, authority.c_str(), "0", kNobody, "XAUTHORITY" },
        { "sudo", root_display, "/nonexistent/Xauthority", "65534", kNobody, "SUDO_UID" },
        { "root's own server", root_display, nullptr, nullptr, std::nullopt, nullptr },
        { "root by sudo", root_display, nullptr, "0", std::nullopt, nullptr },
        // A link counts as its own owner's (root here), not as the file's it names.
        { "root's link", root_display, link.c_str(), nullptr, std::nullopt, nullptr },
        // An ordinary account's own server.
        { "the server's user", user_display, nullptr, nullptr, kNobody, "X server" },
        { "the same user by sudo", user_display, nullptr, "65534", kNobody, "SUDO_UID" },
        { "another user's server", user_display, nullptr, daemon.c_str(), std::nullopt, nullptr },
        { "authority file first", user_display, authority.c_str(), daemon.c_str(), kNobody,
          "XAUTHORITY" },
        { "another computer", "otherhost:0", authority.c_str(), nullptr, std::nullopt, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Set for one round only, so that a row does not inherit the sudo values of the row
        // before.
        test::ScopedEnvironment environment({ { "SUDO_UID", c.sudo_uid }, { "SUDO_GID", c.sudo_uid } });
        std::optional<SessionSourceXDisplay::DisplayUser> user =
            SessionSourceXDisplay::findDisplayUser(c.display, c.xauthority ? c.xauthority : "");
        // Ends the test on a mismatch, so both optionals hold a value when they are read below.
        ASSERT_EQ(user.has_value(), c.uid.has_value());
        if (!user)
            continue;
        EXPECT_EQ(user->uid, *c.uid);
        // Looks for a part of the text, as the source may say more than the keyword.
        EXPECT_NE(user->source.find(c.source), std::string::npos) << user->source;
    }
}

// A socket file at a display's place names the display's user only when it is the listener's
// own socket: a link to another program's socket of root (or a second name of one, also once it
// is the only name left), or a socket whose file belongs to another user than its listener's,
// names nobody.
TEST(SessionSourceTest, ADisplaySocketThatLeadsElsewhereNamesNobody)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Files of other accounts need root";

    ScopedTempDir temp;
    // The authority file names kNobody in all cases, so what decides them is the socket file
    // alone.
    const std::filesystem::path authority = temp.path() / "Xauthority";
    std::ofstream(authority).put('\0');
    ASSERT_EQ(chown(authority.c_str(), kNobody, kNobody), 0);

    // Any program of root listening on a socket of its own.
    auto listenAt = [](const std::filesystem::path& path)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The address was zeroed and one byte is left out of the copy, so the path stays
        // terminated.
        strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        // Nothing here accepts connections. A client's connect() still succeeds while there is
        // room in the backlog of 8, so a lookup can reach the listener without an X server behind
        // it.
        EXPECT_EQ(listen(fd, 8), 0);
        // The socket listens for as long as the returned pointer is kept. Closing it does not
        // delete the file that bind() made.
        return std::shared_ptr<void>(nullptr, [fd](void*) { close(fd); });
    };
    const std::filesystem::path root_socket = temp.path() / "service.socket";
    std::shared_ptr<void> root_listener = listenAt(root_socket);

    const int number = XServerAs::freeNumber();
    const std::filesystem::path place = "/tmp/.X11-unix/X" + std::to_string(number);
    const std::string display = ":" + std::to_string(number);

    enum class Kind { LINK, SECOND_NAME, NAME_LEFT, GIVEN_AWAY, OWN };
    const struct
    {
        const char* what;
        Kind kind;
        bool named;
    } cases[] = {
        { "a link to root's socket", Kind::LINK, false },
        { "a second name of root's socket", Kind::SECOND_NAME, false },
        { "the name left of root's socket after its own went", Kind::NAME_LEFT, false },
        { "root's socket whose file another user owns", Kind::GIVEN_AWAY, false },
        { "root's own socket file", Kind::OWN, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::shared_ptr<void> listener;
        // Runs at the end of the round, also after a continue, so the next kind finds the place
        // free. Declared after the listener, it removes the file before the listener is closed.
        std::shared_ptr<void> remove(nullptr, [&](void*) { std::filesystem::remove(place); });
        switch (c.kind)
        {
            case Kind::LINK:
                // Connecting to the place follows the link and does reach a listener of root, but
                // one bound to another path.
                std::filesystem::create_symlink(root_socket, place);
                break;
            case Kind::SECOND_NAME:
                // A hard link is the same file, with root as its owner, so neither the owner nor
                // the file type sets it apart from a socket made at the place.
                if (link(root_socket.c_str(), place.c_str()) != 0)
                {
                    ASSERT_EQ(errno, EXDEV);
                    continue; // The folders lie on different file systems here.
                }
                break;
            case Kind::NAME_LEFT:
            {
                const std::filesystem::path own_name = temp.path() / "gone.socket";
                listener = listenAt(own_name);
                if (link(own_name.c_str(), place.c_str()) != 0)
                {
                    ASSERT_EQ(errno, EXDEV);
                    continue;
                }
                // With its first name gone the file has a single name again, so a count of names
                // cannot give it away. The listener is still bound to the removed path.
                std::filesystem::remove(own_name);
                break;
            }
            case Kind::GIVEN_AWAY:
                listener = listenAt(place);
                // The listener is bound at the right place, but its process runs as root while the
                // file now belongs to kNobody.
                ASSERT_EQ(chown(place.c_str(), kNobody, kNobody), 0);
                break;
            case Kind::OWN:
                // The counterpart to the other kinds: path, listener and owner agree, so the
                // lookup goes on to the authority file.
                listener = listenAt(place);
                break;
        }

        std::optional<SessionSourceXDisplay::DisplayUser> user =
            SessionSourceXDisplay::findDisplayUser(display, authority.string());
        ASSERT_EQ(user.has_value(), c.named);
        if (user)
        {
            // The user comes from the authority file's owner, as the listener itself is root.
            EXPECT_EQ(user->uid, kNobody);
        }
    }
}

// The process's source takes the display as it is whenever asked: nobody before its server
// starts, then the server's user, and again another when the display starts anew; a watcher
// hears of each change.
TEST(SessionSourceTest, TheDisplaysUserIsDecidedAgainWhenItStartsAnew)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "X servers of other accounts need root";
    // On a system run by systemd the process's source would be the login manager's and not the X
    // display's.
    if (sd_booted() > 0)
        GTEST_SKIP() << "The system's login manager is the session source here";

    const int number = XServerAs::freeNumber();
    const std::string display = ":" + std::to_string(number);
    test::ScopedEnvironment environment({ { "DISPLAY", display.c_str() }, { "XAUTHORITY", nullptr },
                                          { "SUDO_UID", nullptr }, { "SUDO_GID", nullptr } });
    // Drops any source set before, so that current() chooses one anew from the environment
    // prepared above. It is dropped again right after, so later tests do not get it, while the
    // local pointer keeps it alive.
    SessionSource::setCurrent(nullptr);
    std::shared_ptr<SessionSource> source = SessionSource::current();
    SessionSource::setCurrent(nullptr);
    auto* x_display = dynamic_cast<SessionSourceXDisplay*>(source.get());
    ASSERT_TRUE(x_display);
    // A short interval makes the watcher notice a change soon; it is set before watching starts.
    x_display->setWatchIntervalForTesting(std::chrono::milliseconds(20));

    EventRecorder recorder;
    ASSERT_TRUE(source->startWatching(&recorder));
    EXPECT_EQ(source->activeConsoleSessionId(), kInvalidSessionId);

    SessionRecord record;
    // Each start and each end of a server adds one event, so the waits below are for totals of 1,
    // 2, 3 and 4.
    size_t events = 0;
    for (uid_t uid : { kNobody, kDaemon })
    {
        SCOPED_TRACE(uid);
        // Both rounds use the same number, so the display's name stays the same and only its
        // server's account changes. A user remembered from the first round would fail the second.
        std::unique_ptr<XServerAs> server = XServerAs::startOn(number, uid);
        ASSERT_TRUE(server);
        ASSERT_TRUE(recorder.waitFor(++events));
        EXPECT_EQ(recorder.events().back(),
                  std::make_pair(SessionStatus::SESSION_LOGON, SessionSourceXDisplay::kSessionId));
        ASSERT_TRUE(source->session(source->activeConsoleSessionId(), &record));
        EXPECT_EQ(record.uid, uid);
        EXPECT_EQ(record.display, display);

        server.reset();
        ASSERT_TRUE(recorder.waitFor(++events));
        EXPECT_EQ(recorder.events().back(),
                  std::make_pair(SessionStatus::SESSION_LOGOFF, SessionSourceXDisplay::kSessionId));
        EXPECT_EQ(source->activeConsoleSessionId(), kInvalidSessionId);
    }
    // The recorder is declared after the source and destroyed before it, so watching has to end
    // first.
    source->stopWatching();
}

TEST(SessionSourceTest, LogindNamesBecomeIds)
{
    // Plain numbers keep their value, and a leading "c" sets the top bit, so "c1" and "1" do not
    // collide. 4294967294 is still accepted and the next number is not. An empty name, a "c"
    // without digits, another letter and trailing letters are refused.
    const struct { const char* name; SessionId id; } cases[] = {
        { "2", 2 }, { "c1", 0x80000001u }, { "4294967294", 4294967294u },
        { "4294967295", kInvalidSessionId }, { "", kInvalidSessionId }, { "c", kInvalidSessionId },
        { "x7", kInvalidSessionId }, { "3a", kInvalidSessionId },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionSourceLogind::sessionIdFromName(c.name), c.id) << c.name;
}

TEST(SessionSourceTest, LogindChangesBecomeSessionEvents)
{
    using Events = std::vector<std::pair<SessionStatus, SessionId>>;
    // The greeter has no user name, so its going brings a disconnect and a termination but no
    // logoff.
    const SessionRecord greeter = makeSession(0x80000001u, ConnectState::ACTIVE, "", true);
    const SessionRecord anna = makeSession(2, ConnectState::ACTIVE, "anna", true);
    SessionRecord anna_background = anna;
    // The same session in the background: its id stays, so it counts as changed and not as ended.
    anna_background.state = ConnectState::DISCONNECTED;
    const SessionRecord remote = makeSession(7, ConnectState::ACTIVE, "bob", false);

    // What went is reported before what came, and within a new session creation comes before
    // connection and logon.
    EXPECT_EQ(SessionSourceLogind::compare({ greeter }, { anna }),
              (Events{ { SessionStatus::CONSOLE_DISCONNECT, 0x80000001u },
                       { SessionStatus::SESSION_TERMINATE, 0x80000001u },
                       { SessionStatus::SESSION_CREATE, 2 },
                       { SessionStatus::CONSOLE_CONNECT, 2 },
                       { SessionStatus::SESSION_LOGON, 2 } }));
    // Anna's session only leaves the console, so she gets no logoff and no termination. Bob's is
    // not a console session and connects as a remote one.
    EXPECT_EQ(SessionSourceLogind::compare({ anna }, { anna_background, remote }),
              (Events{ { SessionStatus::CONSOLE_DISCONNECT, 2 },
                       { SessionStatus::SESSION_CREATE, 7 },
                       { SessionStatus::REMOTE_CONNECT, 7 },
                       { SessionStatus::SESSION_LOGON, 7 } }));
    // The way back: the remote session runs through disconnect, logoff and termination, while Anna
    // is connected again without a second logon.
    EXPECT_EQ(SessionSourceLogind::compare({ anna_background, remote }, { anna }),
              (Events{ { SessionStatus::REMOTE_DISCONNECT, 7 },
                       { SessionStatus::SESSION_LOGOFF, 7 },
                       { SessionStatus::SESSION_TERMINATE, 7 },
                       { SessionStatus::CONSOLE_CONNECT, 2 } }));
    EXPECT_TRUE(SessionSourceLogind::compare({ anna }, { anna }).empty());
}

TEST(SessionSourceTest, RealLogindListsSessions)
{
    if (sd_booted() <= 0)
        GTEST_SKIP() << "systemd-logind does not run on this machine";

    SessionSourceLogind source;
    std::vector<SessionRecord> list;
    ASSERT_TRUE(source.sessions(&list));
    // A machine without any session passes too, as the list may be empty.
    for (const SessionRecord& record : list)
    {
        EXPECT_NE(record.id, kInvalidSessionId);
        EXPECT_FALSE(record.name.empty());
    }
}

// A stand-in of the login manager on a private bus with one session object whose LockedHint a
// screen locker sets through SetLockedHint, announced as logind announces it.
class LoginSessionDouble
{
public:
    explicit LoginSessionDouble(const std::string& address)
    {
        // sd-bus keeps a pointer to the table, hence static. With no getter given it reads a
        // property straight from the object at the given offset, and it takes a "b" as an int,
        // which is why the two fields are not bool.
        static const sd_bus_vtable kVtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("LockedHint", "b", nullptr,
                            offsetof(LoginSessionDouble, locked_hint_),
                            SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_PROPERTY("Active", "b", nullptr, offsetof(LoginSessionDouble, active_),
                            SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_METHOD("SetLockedHint", "b", "", &LoginSessionDouble::onSetLockedHint,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("SetActive", "b", "", &LoginSessionDouble::onSetActive,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END
        };
        // The name is requested last, so a client that finds it also finds the object. If a step
        // fails, no thread is started and isReady() stays false.
        if (openSystemBus(address, &bus_) >= 0 &&
            sd_bus_add_object_vtable(bus_, &slot_, kPath, kInterface, kVtable, this) >= 0 &&
            sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0)
        {
            // From here on the connection belongs to this thread alone. The wait is limited to
            // 50000 microseconds, so a stop is noticed within about 50 ms.
            thread_ = std::thread([this]() {
                while (!stop_ && sd_bus_process(bus_, nullptr) >= 0)
                    sd_bus_wait(bus_, 50000);
            });
        }
    }

    ~LoginSessionDouble()
    {
        stop_ = true;
        // The thread has to be gone before the slot and the connection are released, as it works
        // with both.
        if (thread_.joinable())
            thread_.join();
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
    }

    bool isReady() const { return thread_.joinable(); }

    // Object paths write a leading digit as an underscore and its hexadecimal character code, so
    // "_32" is session "2", the id the test expects in the events.
    static constexpr char kPath[] = "/org/freedesktop/login1/session/_32";
    static constexpr char kInterface[] = "org.freedesktop.login1.Session";

private:
    static int onSetLockedHint(sd_bus_message* message, void* userdata, sd_bus_error* error)
    {
        return set(message, userdata, error, &LoginSessionDouble::locked_hint_, "LockedHint");
    }
    static int onSetActive(sd_bus_message* message, void* userdata, sd_bus_error* error)
    {
        return set(message, userdata, error, &LoginSessionDouble::active_, "Active");
    }
    // Shared by both methods, with the field passed as a pointer to member. It runs on the
    // double's thread, from within sd_bus_process().
    static int set(sd_bus_message* message, void* userdata, sd_bus_error* /* error */,
                   int LoginSessionDouble::*field, const char* property)
    {
        LoginSessionDouble* self = static_cast<LoginSessionDouble*>(userdata);
        int value = 0;
        sd_bus_message_read(message, "b", &value);
        // Like logind: only a change is announced.
        if (self->*field != value)
        {
            // The new value is stored before the announcement, since sd-bus reads the property
            // from the field when it builds the signal.
            self->*field = value;
            sd_bus_emit_properties_changed(sd_bus_message_get_bus(message), kPath, kInterface,
                                           property, nullptr);
        }
        // The reply is sent for an unchanged value too; otherwise the caller would wait until its
        // call times out.
        return sd_bus_reply_method_return(message, "");
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    int locked_hint_ = 0;
    int active_ = 1;
    std::thread thread_;
    // Written by the destroying thread and read by the bus thread.
    std::atomic<bool> stop_{ false };
};

class RecordingListener final : public SessionSource::Listener
{
public:
    void onSessionEvent(SessionStatus status, SessionId session_id) override
    {
        // The machine's own sessions may change meanwhile; only locks are of interest here.
        if (status != SessionStatus::SESSION_LOCK && status != SessionStatus::SESSION_UNLOCK)
            return;
        std::lock_guard lock(lock_);
        events_.emplace_back(status, session_id);
        changed_.notify_all();
    }

    // Returns what has arrived even if the 30 s run out, so a missing event shows as a difference
    // in the caller's comparison.
    std::vector<std::pair<SessionStatus, SessionId>> waitFor(size_t count)
    {
        std::unique_lock lock(lock_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&]() { return events_.size() >= count; });
        return events_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<SessionStatus, SessionId>> events_;
};

TEST(SessionSourceTest, LockedHintBecomesLockAndUnlock)
{
    PrivateMessageBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not installed";
    LoginSessionDouble login(bus.address());
    ASSERT_TRUE(login.isReady());

    SessionSourceLogind source(bus.address());
    RecordingListener listener;
    // Watching starts before the first call, so that no change comes too early to be seen.
    ASSERT_TRUE(source.startWatching(&listener));

    // A screen locker of session 2 locks, another property changes, the locker unlocks.
    sd_bus* locker = nullptr;
    ASSERT_GE(openSystemBus(bus.address(), &locker), 0);
    const struct { const char* method; int value; } calls[] = {
        { "SetLockedHint", 1 }, { "SetActive", 0 }, { "SetLockedHint", 1 }, { "SetLockedHint", 0 },
    };
    for (const auto& call : calls)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        EXPECT_GE(sd_bus_call_method(locker, "org.freedesktop.login1", LoginSessionDouble::kPath,
                                     LoginSessionDouble::kInterface, call.method, &error,
                                     nullptr, "b", call.value), 0) << call.method;
        sd_bus_error_free(&error);
    }
    sd_bus_flush_close_unref(locker);

    using Events = std::vector<std::pair<SessionStatus, SessionId>>;
    EXPECT_EQ(listener.waitFor(2), (Events{ { SessionStatus::SESSION_LOCK, 2 },
                                            { SessionStatus::SESSION_UNLOCK, 2 } }));
    // The listener is destroyed before the source, so the source has to let go of it first.
    source.stopWatching();
}

} // namespace

} // namespace base::win
