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
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

namespace base::win {

namespace {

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

    SessionInfo missing(77);
    EXPECT_FALSE(missing.isValid());
    EXPECT_STREQ(SessionInfo::connectStateToString(missing.connectState()), "DISCONNECTED");
    EXPECT_TRUE(missing.userName().empty());
    EXPECT_TRUE(missing.domainW().empty());
}

TEST_F(SessionInfoTest, EnumeratesSnapshotInOrder)
{
    source_->setSessions({ makeSession(3, ConnectState::ACTIVE, "anna", true),
                           makeSession(1, ConnectState::DISCONNECTED, "", false) });

    SessionEnumerator enumerator;
    // Later changes do not reach an existing snapshot.
    source_->setSessions({});

    std::vector<std::pair<SessionId, std::string>> seen;
    for (; !enumerator.isAtEnd(); enumerator.advance())
        seen.emplace_back(enumerator.sessionId(), enumerator.userName());
    EXPECT_EQ(seen, (std::vector<std::pair<SessionId, std::string>>{ { 3, "anna" }, { 1, "" } }));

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
    EXPECT_FALSE(list[0].user_name.empty());
    EXPECT_EQ(source.activeConsoleSessionId(), SessionSourceXDisplay::kSessionId);

    SessionSourceXDisplay none("", "", geteuid());
    ASSERT_TRUE(none.sessions(&list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(none.activeConsoleSessionId(), kInvalidSessionId);
}

namespace {

constexpr uid_t kNobody = 65534;

} // namespace

TEST(SessionSourceTest, TheDisplaysUserIsWhoTheDisplayNames)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Files of another account need root";

    ScopedTempDir temp;
    const std::filesystem::path authority = temp.path() / "Xauthority";
    std::ofstream(authority).put('\0');
    ASSERT_EQ(chown(authority.c_str(), kNobody, kNobody), 0);
    const std::filesystem::path link = temp.path() / "link";
    std::filesystem::create_symlink(authority, link);

    // A display number nobody uses, with a lock file of another account.
    int number = 5000;
    while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
           std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
    {
        ++number;
    }
    const std::filesystem::path lock = "/tmp/.X" + std::to_string(number) + "-lock";
    std::ofstream(lock).put('\0');
    std::shared_ptr<void> remove_lock(nullptr, [&](void*) { std::filesystem::remove(lock); });
    ASSERT_EQ(chown(lock.c_str(), kNobody, 0), 0);
    const std::string display = ":" + std::to_string(number) + ".0";

    const struct
    {
        const char* xauthority;
        const char* sudo_uid;
        const char* display;
        std::optional<uid_t> uid;
        const char* source;
    } cases[] = {
        // The authority file's owner wins over who started the service.
        { authority.c_str(), "0", ":33", kNobody, "XAUTHORITY" },
        // A link counts as its own owner's, not as the file's it names.
        { link.c_str(), nullptr, ":33", 0, "XAUTHORITY" },
        { "/nonexistent/Xauthority", "65534", ":33", kNobody, "SUDO_UID" },
        { nullptr, "bad", display.c_str(), kNobody, "lock file" },
        { nullptr, nullptr, display.c_str(), kNobody, "lock file" },
        // Nothing names the user of another computer's display.
        { nullptr, nullptr, "otherhost:0", std::nullopt, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.xauthority ? c.xauthority : "-") + " " +
                     (c.sudo_uid ? c.sudo_uid : "-") + " " + c.display);
        test::ScopedEnvironment environment({ { "SUDO_UID", c.sudo_uid }, { "SUDO_GID", c.sudo_uid } });
        std::optional<SessionSourceXDisplay::DisplayUser> user =
            SessionSourceXDisplay::findDisplayUser(c.display, c.xauthority ? c.xauthority : "");
        ASSERT_EQ(user.has_value(), c.uid.has_value());
        if (!user)
            continue;
        EXPECT_EQ(user->uid, *c.uid);
        EXPECT_NE(user->source.find(c.source), std::string::npos) << user->source;
    }
}

TEST(SessionSourceTest, GivenDisplayIsNotTheServicesOwnUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Files of another account need root";
    if (sd_booted() > 0)
        GTEST_SKIP() << "The system's login manager is the session source here";

    ScopedTempDir temp;
    const std::filesystem::path authority = temp.path() / "Xauthority";
    std::ofstream(authority).put('\0');
    ASSERT_EQ(chown(authority.c_str(), kNobody, kNobody), 0);

    test::ScopedEnvironment environment({ { "DISPLAY", ":33" }, { "XAUTHORITY", authority.c_str() },
                                    { "SUDO_UID", nullptr }, { "SUDO_GID", nullptr } });
    SessionSource::setCurrent(nullptr);
    std::shared_ptr<SessionSource> source = SessionSource::current();
    SessionSource::setCurrent(nullptr);

    SessionRecord record;
    ASSERT_TRUE(source->session(source->activeConsoleSessionId(), &record));
    EXPECT_EQ(record.uid, kNobody);
    EXPECT_EQ(record.user_name, "nobody");
    EXPECT_EQ(record.xauthority, authority.string());
}

TEST(SessionSourceTest, LogindNamesBecomeIds)
{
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
    const SessionRecord greeter = makeSession(0x80000001u, ConnectState::ACTIVE, "", true);
    const SessionRecord anna = makeSession(2, ConnectState::ACTIVE, "anna", true);
    SessionRecord anna_background = anna;
    anna_background.state = ConnectState::DISCONNECTED;
    const SessionRecord remote = makeSession(7, ConnectState::ACTIVE, "bob", false);

    EXPECT_EQ(SessionSourceLogind::compare({ greeter }, { anna }),
              (Events{ { SessionStatus::CONSOLE_DISCONNECT, 0x80000001u },
                       { SessionStatus::SESSION_TERMINATE, 0x80000001u },
                       { SessionStatus::SESSION_CREATE, 2 },
                       { SessionStatus::CONSOLE_CONNECT, 2 },
                       { SessionStatus::SESSION_LOGON, 2 } }));
    EXPECT_EQ(SessionSourceLogind::compare({ anna }, { anna_background, remote }),
              (Events{ { SessionStatus::CONSOLE_DISCONNECT, 2 },
                       { SessionStatus::SESSION_CREATE, 7 },
                       { SessionStatus::REMOTE_CONNECT, 7 },
                       { SessionStatus::SESSION_LOGON, 7 } }));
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
        if (openSystemBus(address, &bus_) >= 0 &&
            sd_bus_add_object_vtable(bus_, &slot_, kPath, kInterface, kVtable, this) >= 0 &&
            sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0)
        {
            thread_ = std::thread([this]() {
                while (!stop_ && sd_bus_process(bus_, nullptr) >= 0)
                    sd_bus_wait(bus_, 50000);
            });
        }
    }

    ~LoginSessionDouble()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
    }

    bool isReady() const { return thread_.joinable(); }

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
    static int set(sd_bus_message* message, void* userdata, sd_bus_error* /* error */,
                   int LoginSessionDouble::*field, const char* property)
    {
        LoginSessionDouble* self = static_cast<LoginSessionDouble*>(userdata);
        int value = 0;
        sd_bus_message_read(message, "b", &value);
        // Like logind: only a change is announced.
        if (self->*field != value)
        {
            self->*field = value;
            sd_bus_emit_properties_changed(sd_bus_message_get_bus(message), kPath, kInterface,
                                           property, nullptr);
        }
        return sd_bus_reply_method_return(message, "");
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    int locked_hint_ = 0;
    int active_ = 1;
    std::thread thread_;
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
    source.stopWatching();
}

} // namespace

} // namespace base::win
