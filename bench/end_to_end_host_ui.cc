// The host's user interface for the end-to-end benchmark, copied beside the service as "ravlin":
// the service starts it in the console session and serves desktop clients only once it is
// connected. It draws nowhere, so that the measured screen holds only the workload.

#include "host/ui/host_main.h"

#include <cstdlib>

int main(int argc, char* argv[])
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return hostMain(argc, argv);
}
