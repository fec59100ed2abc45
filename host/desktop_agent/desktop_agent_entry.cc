/*
 * Runs the desktop agent to its end, exiting with 0 even after an early return.
 */
#include "host/desktop_agent_main.h"

int main()
{
    desktopAgentMain(0, nullptr);
    return 0;
}
