// The desktop agent's handling of its appearance changes, without its service channel:
//   desktop_settings_test_agent [--restore-only]
// Undoes what an agent of this display left in its journal, as the agent does at its start.
// Without the switch it then switches wallpaper, font smoothing and effects off through the
// desktop of its environment (XDG_CURRENT_DESKTOP, DBUS_SESSION_BUS_ADDRESS, DISPLAY), writes
// "ready" on its standard output and runs until a signal or a lost X server ends it; a shutdown
// the login manager announces puts everything back.

#include "base/desktop/desktop_environment_win.h"
#include "base/desktop/session_end_watcher.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"

#include <unistd.h>

#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    base::DesktopEnvironmentWin::restoreLeftChanges();
    if (argc == 2 && strcmp(argv[1], "--restore-only") == 0)
        return 0;

    base::MessageLoop loop(base::MessageLoop::TYPE_ASIO);
    auto environment = std::make_unique<base::DesktopEnvironmentWin>();
    base::SessionEndWatcher session_end(
        loop.pumpAsio()->ioContext(),
        [&]()
        {
            environment.reset();
            loop.quit();
        },
        [&]()
        {
            if (environment)
                environment->revertAll();
        });

    environment->setWallpaper(false);
    environment->setFontSmoothing(false);
    environment->setEffects(false);

    const char kReady[] = "ready\n";
    if (write(STDOUT_FILENO, kReady, sizeof(kReady) - 1) != sizeof(kReady) - 1)
        return 1;

    loop.run();
    return 0;
}
