#ifndef CLIENT_UI_HOST_HOST_MAIN_INIT_H
#define CLIENT_UI_HOST_HOST_MAIN_INIT_H

#include <chrono>

// What the start-up before the application object found.
enum class HostMainInitResult
{
    READY,
    NO_INPUT_DESKTOP,
    CHECK_FAILED
};

// The main program's early start-up, before any Qt object exists: the log header that describes
// the computer, the session and the process; with "hidden" (the host service's start in a user
// session) the wait for the session's display; then the component check. Shows no widget: the
// caller shows the check's warning once it has an application object.
HostMainInitResult hostMainInit(int argc, char* argv[]);

// Attaches the thread to the display of the session at the console; false after the last attempt.
bool waitForValidInputDesktop();

// Test seam: how often and how far apart waitForValidInputDesktop() tries. Zero attempts restores
// the default (600 attempts 100 ms apart).
void setInputDesktopWaitForTesting(int attempts, std::chrono::milliseconds interval);

// Shows the warning that the component check failed; needs the application object.
void showIntegrityCheckWarning();

#endif // CLIENT_UI_HOST_HOST_MAIN_INIT_H
