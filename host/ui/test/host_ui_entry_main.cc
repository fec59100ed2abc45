#include "host/ui/host_main.h"

int main(int argc, char* argv[])
{
    return hostMain(argc, argv);
}

// Qt's offscreen platform plugin never frees its screen; the program's own memory is checked.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libQt5Gui.so\nleak:libdbus-1.so\n";
}
