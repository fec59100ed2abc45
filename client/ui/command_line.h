#ifndef CLIENT_UI_COMMAND_LINE_H
#define CLIENT_UI_COMMAND_LINE_H

#include "proto/desktop_session.pb.h"

#include <QString>

class QCommandLineParser;

namespace client {

// The main program's command line. clientMain builds the parser with setupCommandLineParser,
// processes the arguments and, when "address" is set, hands over to runCommandLineSession.
//
// Options: "address", "port" (7050), "username", "password", "session-type" (desktop-manage,
// desktop-view, file-transfer, system-info, text-chat), "codec" (vp8, vp9, zstd), "color-depth"
// (3, 6, 8, 16, 32), "compress-ratio" (1-22), the 0/1 switches "audio", "cursor-shape",
// "cursor-position", "clipboard", "desktop-effects", "desktop-wallpaper", "font-smoothing",
// "clear-clipboard", "lock-at-disconnect", "block-remote-input", and "hidden" (no value).

// Adds the description, the help and version options and the 19 options, in this order.
void setupCommandLineParser(QCommandLineParser* parser);

// Value parsers: an empty value is accepted and changes nothing; a known value changes
// |config| and is accepted; anything else is reported with showIncorrectValue and refused.
bool parseCodec(const QString& value, proto::DesktopConfig* config);
bool parseColorDepth(const QString& value, proto::DesktopConfig* config);
bool parseCompressRatio(const QString& value, proto::DesktopConfig* config);
bool parseAudio(const QString& value, proto::DesktopConfig* config);
bool parseCursorShape(const QString& value, proto::DesktopConfig* config);
bool parseCursorPosition(const QString& value, proto::DesktopConfig* config);
bool parseClipboard(const QString& value, proto::DesktopConfig* config);
bool parseDesktopEffects(const QString& value, proto::DesktopConfig* config);
bool parseDesktopWallpaper(const QString& value, proto::DesktopConfig* config);
bool parseFontSmoothing(const QString& value, proto::DesktopConfig* config);
bool parseClearClipboard(const QString& value, proto::DesktopConfig* config);
bool parseLockAtDisconnect(const QString& value, proto::DesktopConfig* config);
bool parseBlockRemoteInput(const QString& value, proto::DesktopConfig* config);

// A modal warning: 'Incorrect value for "<option>". Possible values: <values>.'
void showIncorrectValue(const QString& option, const QString& values);

// The session started from the command line (the parser holds "address"): opens one session
// window of the requested type, connects it and runs the event loop until it closes. Returns
// the program's exit code: 1 for a wrong option value, an invalid address or port, or a host
// ID without a configured router (each after a warning); 0 when the session window refused to
// start (the user cancelled the credentials dialog); otherwise the event loop's result.
int runCommandLineSession(const QCommandLineParser& parser);

} // namespace client

#endif // CLIENT_UI_COMMAND_LINE_H
