/*
 * Checks detection as a plain function of two strings, then create() under four process
 * environments. The blocks of the second test share one runtime folder and depend on their order:
 * the folder must hold no socket in the first, while the third binds one there.
 */
#include "base/desktop/settings/desktop_settings_store.h"

#include "base/files/scoped_temp_dir.h"
#include "base/scoped_environment_test_util.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace base {

using Desktop = DesktopSettingsStore::Desktop;

TEST(DesktopSettingsStoreTest, DesktopComesFromTheSessionsEnvironment)
{
    struct Case
    {
        const char* current_desktop;
        const char* session;
        Desktop expected;
    };
    const Case kCases[] = {
        { "GNOME", "", Desktop::GNOME },
        { "ubuntu:GNOME", "ubuntu", Desktop::GNOME },
        { "Budgie:GNOME", "", Desktop::GNOME },
        { "X-Cinnamon", "cinnamon", Desktop::CINNAMON },
        { "MATE", "", Desktop::MATE },
        { "XFCE", "xfce", Desktop::XFCE },
        { "KDE", "plasma", Desktop::KDE },
        // The first name the list holds that we know counts.
        { "X-Generic:XFCE:GNOME", "", Desktop::XFCE },
        // Without XDG_CURRENT_DESKTOP the session's name tells.
        { "", "gnome-xorg", Desktop::GNOME },
        { "", "cinnamon2d", Desktop::CINNAMON },
        { "", "mate", Desktop::MATE },
        { "", "xfce", Desktop::XFCE },
        { "", "plasmawayland", Desktop::KDE },
        { "LXQt", "lxqt", Desktop::NONE },
        { "", "", Desktop::NONE },
        { "", "matey", Desktop::NONE },
    };
    for (const Case& c : kCases)
    {
        // The rows have no names, so a failure prints both inputs to identify its row.
        EXPECT_EQ(DesktopSettingsStore::detect(c.current_desktop, c.session), c.expected)
            << c.current_desktop << " / " << c.session;
    }
}

TEST(DesktopSettingsStoreTest, StoreOnlyWithADesktopAndItsSessionBus)
{
    ScopedTempDir runtime;
    {
        // Xfce's session, but no bus to reach its settings daemon: none is started on demand.
        test::ScopedEnvironment environment({ { "XDG_CURRENT_DESKTOP", "XFCE" },
                                              { "DBUS_SESSION_BUS_ADDRESS", nullptr },
                                              { "XDG_RUNTIME_DIR", runtime.path().c_str() } });
        // XFCE is a known desktop, so null can only come from the missing bus. This has to run
        // while the runtime folder is still empty.
        EXPECT_EQ(DesktopSettingsStore::create(), nullptr);
    }
    {
        test::ScopedEnvironment environment(
            { { "XDG_CURRENT_DESKTOP", "XFCE" },
              { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent" } });
        // Nothing exists at this path, yet a store is expected: create() asks only for a non-empty
        // address and leaves connection failures to later calls.
        std::unique_ptr<DesktopSettingsStore> store = DesktopSettingsStore::create();
        ASSERT_NE(store, nullptr);
        EXPECT_STREQ(store->name(), "xfconf");
    }
    {
        // The user's bus socket in the runtime folder serves as well.
        const std::string socket_path = (runtime.path() / "bus").string();
        // bind() creates the socket file, and that is enough here: the test never calls listen(),
        // so nobody could connect to it.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // copy() adds no terminator. The zeroed structure supplies it, as at most all but the last
        // byte is filled.
        socket_path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        // Also catches a failed socket(), because bind() rejects the descriptor -1.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        test::ScopedEnvironment environment({ { "XDG_CURRENT_DESKTOP", "GNOME" },
                                              { "DBUS_SESSION_BUS_ADDRESS", nullptr },
                                              { "XDG_RUNTIME_DIR", runtime.path().c_str() } });
        std::unique_ptr<DesktopSettingsStore> store = DesktopSettingsStore::create();
        ASSERT_NE(store, nullptr);
        EXPECT_STREQ(store->name(), "GSettings");
        close(fd);
    }
    {
        test::ScopedEnvironment environment({ { "XDG_CURRENT_DESKTOP", nullptr },
                                              { "XDG_SESSION_DESKTOP", nullptr },
                                              { "DESKTOP_SESSION", "lxqt" },
                                              { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/x" } });
        // With a bus address given, null must come from the desktop name. Both XDG names are
        // cleared so that the desktop of the machine running the test cannot win over "lxqt".
        EXPECT_EQ(DesktopSettingsStore::create(), nullptr);
    }
}

} // namespace base
