/*
 * Starts the host service program; its result is the exit code.
 */
#include "host/host_service_main.h"

int main(int argc, char** argv)
{
    return host::hostServiceMain(argc, argv);
}
