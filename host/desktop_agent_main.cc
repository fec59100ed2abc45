#include "host/desktop_agent_main.h"

void desktopAgentMain(int /* argc */, const char* const* /* argv */)
{
}
