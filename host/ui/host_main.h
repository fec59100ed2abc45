#ifndef HOST_UI_HOST_MAIN_H
#define HOST_UI_HOST_MAIN_H

// The whole standalone host user-interface program: the tray window, or one of the one-shot
// modes chosen by the command line (import, export, update, version, help, config).
int hostMain(int argc, char* argv[]);

#endif // HOST_UI_HOST_MAIN_H
