#ifndef HOST_DESKTOP_AGENT_MAIN_H
#define HOST_DESKTOP_AGENT_MAIN_H

// The whole body of the desktop agent program. The arguments are not read: the switches come from
// the process's own command line.
void desktopAgentMain(int argc, const char* const* argv);

#endif // HOST_DESKTOP_AGENT_MAIN_H
