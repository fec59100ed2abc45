#include "base/ipc/ipc_channel.h"
#include "base/ipc/private_run_folder_test_util.h"
#include "host/ui/host_main.h"

#include <cstdlib>

int main(int argc, char* argv[])
{
    // The IPC folder of the tests that started it, whose service double it is to meet.
    const char* folder = getenv(base::test::kIpcFolderVariable);
    if (folder && folder[0] == '/')
        base::IpcChannel::setRuntimeDirectoryForTesting(folder);

    return hostMain(argc, argv);
}

// Qt's offscreen platform plugin never frees its screen; the program's own memory is checked.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libQt5Gui.so\nleak:libdbus-1.so\n";
}
