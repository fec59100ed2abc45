#ifndef CLIENT_UI_HOST_CLIENT_MAIN_H
#define CLIENT_UI_HOST_CLIENT_MAIN_H

// The whole main program: the installer switch, one session window opened from the command line
// ("--address"), the host settings of an elevated copy ("--config"), or the main window, which
// with "--hidden" is the host's tray user interface of the session. Returns the exit code.
int clientMain(int argc, char* argv[]);

#endif // CLIENT_UI_HOST_CLIENT_MAIN_H
