#include "base/desktop/x11/x_connection_check.h"

#include "base/audio/log_capture_test_util.h"
#include "base/desktop/x11/foreign_x_listener_test_util.h"
#include "base/desktop/x11/stalled_x_listener_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/scoped_environment_test_util.h"

#include <gtest/gtest.h>

#include <X11/Xauth.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>
#include <string>

namespace base::x11 {

namespace {

constexpr uid_t kNobody = 65534;

// An authority file with one cookie for every display, as a display manager writes one.
void writeAuthority(const std::filesystem::path& path, bool with_cookie)
{
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    if (with_cookie)
    {
        char name[] = "MIT-MAGIC-COOKIE-1";
        char data[16];
        std::random_device random;
        for (char& byte : data)
            byte = static_cast<char>(random());
        char empty[] = "";
        Xauth entry = {};
        entry.family = FamilyWild;
        entry.address = empty;
        entry.number = empty;
        entry.name_length = sizeof(name) - 1;
        entry.name = name;
        entry.data_length = sizeof(data);
        entry.data = data;
        EXPECT_EQ(XauWriteAuth(file, &entry), 1);
    }
    fclose(file);
}

bool opens(const std::string& how, const std::string& display)
{
    if (how == "xcb")
    {
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        const bool connected = !xcb_connection_has_error(connection);
        xcb_disconnect(connection);
        return connected;
    }
    Display* connection = XOpenDisplay(how == "DISPLAY" ? nullptr : display.c_str());
    if (connection)
        XCloseDisplay(connection);
    return connection != nullptr;
}

// A display number that no server has now.
std::string unservedNumber(int from)
{
    while (std::filesystem::exists("/tmp/.X" + std::to_string(from) + "-lock") ||
           std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(from)))
    {
        ++from;
    }
    return std::to_string(from);
}

} // namespace

// The display's X server asks for the cookie and holds no abstract socket name; another account
// listens on that name, which the X library tries first. With the check on, Xlib (and so every
// library on it) and xcb reach the server through its socket file with the user's cookie, by any
// form of the display's name, and never greet the other account's listener; a display with no
// server of its own but that listener is not opened at all.
TEST(XConnectionCheckTest, OnlyTheDisplaysOwnServerIsGreeted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Processes of other accounts need root";

    ScopedTempDir temp;
    const std::filesystem::path cookie = temp.path() / "Xauthority";
    const std::filesystem::path no_cookie = temp.path() / "empty";
    writeAuthority(cookie, true);
    writeAuthority(no_cookie, false);
    test::ScopedEnvironment environment({ { "XAUTHORITY", cookie.c_str() } });

    checkXConnections();
    std::unique_ptr<test::XvfbServer> server = test::XvfbServer::start(
        Size(320, 240), { "-nolisten", "local", "-auth", cookie.string() });
    ASSERT_TRUE(server);
    const std::string number = server->displayName().substr(1);

    // A display number no server has: only the other account listens there.
    const std::string unserved = unservedNumber(std::stoi(number) + 1);

    std::unique_ptr<test::ForeignXListener> listener =
        test::ForeignXListener::start(kNobody, std::string(1, '\0') + "/tmp/.X11-unix/X" + number);
    ASSERT_TRUE(listener);
    std::unique_ptr<test::ForeignXListener> lone_listener = test::ForeignXListener::start(
        kNobody, std::string(1, '\0') + "/tmp/.X11-unix/X" + unserved);
    ASSERT_TRUE(lone_listener);

    const struct
    {
        const char* how;
        std::string display;
        const char* authority;
        bool opened;
    } cases[] = {
        { "Xlib", ":" + number, cookie.c_str(), true },
        { "Xlib", "unix:" + number + ".0", cookie.c_str(), true },
        { "DISPLAY", "", cookie.c_str(), true },
        { "xcb", ":" + number, cookie.c_str(), true },
        // The server does ask for the cookie.
        { "Xlib", ":" + number, no_cookie.c_str(), false },
        { "Xlib", ":" + unserved, cookie.c_str(), false },
        { "xcb", ":" + unserved, cookie.c_str(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.how) + " " + c.display + " " + c.authority);
        test::ScopedEnvironment authority({ { "XAUTHORITY", c.authority } });
        EXPECT_EQ(opens(c.how, c.display), c.opened);
    }

    EXPECT_EQ(listener->stopAndCountClients(), 0);
    EXPECT_EQ(lone_listener->stopAndCountClients(), 0);
}

// A listener at the display's abstract name that never takes a connection (its backlog full)
// holds nobody up: the connection passes it over, with a warning that names the display and the
// place passed over, and reaches the display's X server at its socket file; with no server there,
// the display is not opened once the deadline has passed. A socket file whose listener never
// takes a connection is given up after the deadline too.
TEST(XConnectionCheckTest, StalledListenerIsPassedOver)
{
    checkXConnections();
    std::unique_ptr<test::XvfbServer> server =
        test::XvfbServer::start(Size(320, 240), { "-nolisten", "local" });
    ASSERT_TRUE(server);
    const std::string served = server->displayName().substr(1);
    const std::string unserved = unservedNumber(std::stoi(served) + 1);
    const std::string no_file = unservedNumber(std::stoi(unserved) + 1);
    const auto file = [](const std::string& number) { return "/tmp/.X11-unix/X" + number; };

    const struct
    {
        std::string number;
        std::string stalled;
        bool opened;
        std::string warning;
    } cases[] = {
        { served, std::string(1, '\0') + file(served), true,
          "abstract socket name @" + file(served) + " of display ':" + served +
              "' takes no connection (its backlog is full): passed over for the socket file " +
              file(served) },
        { unserved, std::string(1, '\0') + file(unserved), false,
          "abstract socket name @" + file(unserved) + " of display ':" + unserved +
              "' took no connection within 2000 ms: not used" },
        { no_file, file(no_file), false,
          "socket file " + file(no_file) + " of display ':" + no_file +
              "' took no connection within 2000 ms: not used" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.warning);
        std::unique_ptr<test::StalledXListener> stalled = test::StalledXListener::start(c.stalled);
        ASSERT_TRUE(stalled);

        ScopedLogCapture log;
        std::future<bool> opened =
            std::async(std::launch::async, [&c]() { return opens("Xlib", ":" + c.number); });
        // The failure guard only; a connection that waits on lets go once the listener closes.
        const bool ended = opened.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        stalled->close();
        EXPECT_TRUE(ended);
        EXPECT_EQ(opened.get(), c.opened);
        EXPECT_NE(log.text().find(c.warning), std::string::npos) << log.text();
    }
}

// Root, as the host settings started from a user's tray, uses the X server of the account whose
// authority file it reads, and no other account's.
TEST(XConnectionCheckTest, RootGreetsOnlyTheServerOfItsAuthorityFilesOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Processes of other accounts need root";
    constexpr uid_t kNobody = 65534;

    ScopedTempDir temp;
    const std::filesystem::path own = temp.path() / "own";
    const std::filesystem::path nobodys = temp.path() / "nobodys";
    writeAuthority(own, true);
    writeAuthority(nobodys, true);
    ASSERT_EQ(chown(nobodys.c_str(), kNobody, kNobody), 0);

    checkXConnections();
    const std::string number = unservedNumber(5600);
    const struct
    {
        const char* authority;
        int greetings;
    } cases[] = {
        { own.c_str(), 0 },
        { nobodys.c_str(), 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.authority);
        std::unique_ptr<test::ForeignXListener> listener = test::ForeignXListener::start(
            kNobody, std::string(1, '\0') + "/tmp/.X11-unix/X" + number);
        ASSERT_TRUE(listener);
        test::ScopedEnvironment authority({ { "XAUTHORITY", c.authority } });
        // The listener lets every client go: the display is not opened either way.
        EXPECT_FALSE(opens("Xlib", ":" + number));
        EXPECT_EQ(listener->stopAndCountClients(), c.greetings);
    }
}

} // namespace base::x11
