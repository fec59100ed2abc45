#include "client/ui-host/client_main.h"

int main(int argc, char* argv[])
{
    return clientMain(argc, argv);
}

// Sanitizer builds only: Qt's offscreen platform plugin (used by the tests) never frees its
// screen; the program's own memory is still checked.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libQt5Gui.so\nleak:libdbus-1.so\n";
}
