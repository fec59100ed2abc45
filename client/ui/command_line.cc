/*
 * Turns the program's command line into one running session. setupCommandLineParser declares the
 * options; runCommandLineSession later reads them from the parsed arguments, fills a Config and,
 * for the two desktop session types, a DesktopConfig that starts from the ClientSettings defaults
 * and is then altered option by option. The first wrong value ends the start after a modal
 * warning, so the user sees one message per run. Once the values are accepted, a window for the
 * session type is created and connected, and the event loop runs until it is told to quit.
 */
#include "client/ui/command_line.h"

#include "base/logging.h"
#include "base/peer/host_id.h"
#include "client/config.h"
#include "client/router_config_storage.h"
#include "client/ui/client_settings.h"
#include "client/ui/qt_desktop_window.h"
#include "client/ui/qt_file_manager_window.h"
#include "client/ui/qt_system_info_window.h"
#include "client/ui/qt_text_chat_window.h"
#include "qt_base/application.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMessageBox>

#include <optional>

namespace client {

namespace {

// Registration, lookup and the warnings share these constants, because QCommandLineParser finds a
// value only by the exact registered name. A lookup under a name that was not registered yields an
// empty string, which the value parsers take as "not given".
const char kAddressOption[] = "address";
const char kPortOption[] = "port";
const char kUsernameOption[] = "username";
const char kPasswordOption[] = "password";
const char kSessionTypeOption[] = "session-type";
const char kCodecOption[] = "codec";
const char kColorDepthOption[] = "color-depth";
const char kCompressRatioOption[] = "compress-ratio";
const char kAudioOption[] = "audio";
const char kCursorShapeOption[] = "cursor-shape";
const char kCursorPositionOption[] = "cursor-position";
const char kClipboardOption[] = "clipboard";
const char kDesktopEffectsOption[] = "desktop-effects";
const char kDesktopWallpaperOption[] = "desktop-wallpaper";
const char kFontSmoothingOption[] = "font-smoothing";
const char kClearClipboardOption[] = "clear-clipboard";
const char kLockAtDisconnectOption[] = "lock-at-disconnect";
const char kBlockRemoteInputOption[] = "block-remote-input";
const char kHiddenOption[] = "hidden";

const char kSwitchValues[] = "0, 1";

// The texts of this file, in one context with the option help texts.
struct Texts
{
    // Gives the struct a static tr() bound to the context "Client". The help texts are marked with
    // QT_TRANSLATE_NOOP under that same context; if the two names differed, tr() would find no
    // translation and return the English source text.
    Q_DECLARE_TR_FUNCTIONS(Client)
};

void showWarning(const QString& text)
{
    QMessageBox message_box(QMessageBox::Warning, Texts::tr("Warning"), text, QMessageBox::Ok);
    message_box.setDefaultButton(QMessageBox::NoButton);
    message_box.exec();
}

// A 0/1 switch of one flag; |set_on_one| tells whether "1" sets the flag or clears it.
bool parseSwitch(const char* option, const QString& value, uint32_t flag, bool set_on_one,
                 proto::DesktopConfig* config)
{
    // An option that was not given reads as an empty string and must leave the flag at its
    // default, so this test comes before the comparison with "1" and "0".
    if (value.isEmpty())
        return true;

    // |set| is what happens to the bit, not what the user asked for. For desktop-effects the bit
    // is DISABLE_DESKTOP_EFFECTS and |set_on_one| is false: "1" gives set = false and clears the
    // bit, "0" gives set = true and sets it.
    bool set;
    if (value == QLatin1String("1"))
    {
        set = set_on_one;
    }
    else if (value == QLatin1String("0"))
    {
        set = !set_on_one;
    }
    else
    {
        showIncorrectValue(QString::fromLatin1(option), QString::fromLatin1(kSwitchValues));
        return false;
    }

    // Only the bits of |flag| change; the rest of the word keeps the defaults and what earlier
    // options wrote. With flags 271 and flag 4, clearing gives 267.
    if (set)
        config->set_flags(config->flags() | flag);
    else
        config->set_flags(config->flags() & ~flag);
    return true;
}

void setPixelFormat(proto::DesktopConfig* config, uint32_t bits_per_pixel, uint32_t red_max,
                    uint32_t green_max, uint32_t blue_max, uint32_t red_shift,
                    uint32_t green_shift, uint32_t blue_shift)
{
    proto::PixelFormat* format = config->mutable_pixel_format();
    format->set_bits_per_pixel(bits_per_pixel);
    format->set_red_max(red_max);
    format->set_green_max(green_max);
    format->set_blue_max(blue_max);
    format->set_red_shift(red_shift);
    format->set_green_shift(green_shift);
    format->set_blue_shift(blue_shift);
}

// A port is written in decimal digits and lies in 1..65535.
std::optional<uint16_t> parsePort(const QString& value)
{
    // Five digits are enough for 65535, and the limit keeps the number built below at 99999 at
    // most, so |port| cannot overflow. An empty value, as from "--port=", is refused here and not
    // read as the default.
    if (value.isEmpty() || value.size() > 5)
        return std::nullopt;

    uint32_t port = 0;
    for (QChar ch : value)
    {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
        // Each digit shifts the earlier ones up one decimal place: "7050" goes 7, 70, 705, 7050.
        port = port * 10 + static_cast<uint32_t>(ch.unicode() - u'0');
    }

    // Five digits can still exceed the range, as 70000 does, and "0" passes the digit test as
    // well. Leading zeros are accepted: "00080" gives 80.
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(port);
}

struct SessionTypeName
{
    const char* name;
    proto::SessionType type;
};

// The match in runCommandLineSession is exact and case-sensitive. A new row here also needs a case
// in that function's window switch, which otherwise returns 1 without a warning, and a place in
// the lists of possible values shown in the help and in the warning.
constexpr SessionTypeName kSessionTypes[] = {
    { "desktop-manage", proto::SESSION_TYPE_DESKTOP_MANAGE },
    { "desktop-view", proto::SESSION_TYPE_DESKTOP_VIEW },
    { "file-transfer", proto::SESSION_TYPE_FILE_TRANSFER },
    { "system-info", proto::SESSION_TYPE_SYSTEM_INFO },
    { "text-chat", proto::SESSION_TYPE_TEXT_CHAT },
};

// Runs the parsers of the desktop options in their order; false at the first refusal.
bool parseDesktopOptions(const QCommandLineParser& parser, proto::DesktopConfig* config)
{
    auto value = [&](const char* option) { return parser.value(QString::fromLatin1(option)); };

    // The codec goes first because the test below reads the encoding it may have set. Without
    // "--codec" the encoding of the defaults passed in decides.
    if (!parseCodec(value(kCodecOption), config))
        return false;

    // Colour depth and compression are settings of the zstd encoding only.
    if (config->video_encoding() == proto::VIDEO_ENCODING_ZSTD)
    {
        if (!parseColorDepth(value(kColorDepthOption), config) ||
            !parseCompressRatio(value(kCompressRatioOption), config))
        {
            return false;
        }
    }

    // The chain stops at the first parser that returns false, so one warning is shown even if
    // several values are wrong. By then |config| may hold the changes of earlier options; the
    // caller drops it on refusal.
    return parseAudio(value(kAudioOption), config) &&
           parseCursorShape(value(kCursorShapeOption), config) &&
           parseCursorPosition(value(kCursorPositionOption), config) &&
           parseClipboard(value(kClipboardOption), config) &&
           parseDesktopEffects(value(kDesktopEffectsOption), config) &&
           parseDesktopWallpaper(value(kDesktopWallpaperOption), config) &&
           parseFontSmoothing(value(kFontSmoothingOption), config) &&
           parseClearClipboard(value(kClearClipboardOption), config) &&
           parseLockAtDisconnect(value(kLockAtDisconnectOption), config) &&
           parseBlockRemoteInput(value(kBlockRemoteInputOption), config);
}

} // namespace

void setupCommandLineParser(QCommandLineParser* parser)
{
    struct Option
    {
        const char* name;
        const char* value_name;
        const char* help;
        const char* default_value;
    };

    // A null default leaves value() empty when the option is absent. Only "port" has a default, so
    // parsePort gets "7050" in that case. The second column appears in the help output, as in
    // "--port <port>", and because it is not empty Qt expects a value with the option.
    static const Option kOptions[] = {
        { kAddressOption, "address", QT_TRANSLATE_NOOP("Client", "Remote computer address."),
          nullptr },
        { kPortOption, "port", QT_TRANSLATE_NOOP("Client", "Remote computer port."), "7050" },
        { kUsernameOption, "username", QT_TRANSLATE_NOOP("Client", "Name of user."), nullptr },
        { kPasswordOption, "password", QT_TRANSLATE_NOOP("Client", "Password of user."), nullptr },
        { kSessionTypeOption, "desktop-manage",
          QT_TRANSLATE_NOOP("Client", "Session type. Possible values: desktop-manage, "
                                      "desktop-view, file-transfer, system-info, text-chat."),
          nullptr },
        { kCodecOption, "codec",
          QT_TRANSLATE_NOOP("Client", "Type of codec. Possible values: vp8, vp9, zstd."), nullptr },
        { kColorDepthOption, "color-depth",
          QT_TRANSLATE_NOOP("Client", "Color depth. Possible values: 3, 6, 8, 16, 32."), nullptr },
        { kCompressRatioOption, "compress-ratio",
          QT_TRANSLATE_NOOP("Client", "Compression ratio. Possible values: 1-22."), nullptr },
        { kAudioOption, "audio",
          QT_TRANSLATE_NOOP("Client", "Enable or disable audio. Possible values: 0 or 1."),
          nullptr },
        { kCursorShapeOption, "cursor-shape",
          QT_TRANSLATE_NOOP("Client", "Enable or disable cursor shape. Possible values: 0 or 1."),
          nullptr },
        { kCursorPositionOption, "cursor-position",
          QT_TRANSLATE_NOOP("Client",
                            "Enable or disable cursor position. Possible values: 0 or 1."),
          nullptr },
        { kClipboardOption, "clipboard",
          QT_TRANSLATE_NOOP("Client", "Enable or disable clipboard. Possible values: 0 or 1."),
          nullptr },
        { kDesktopEffectsOption, "desktop-effects",
          QT_TRANSLATE_NOOP("Client",
                            "Enable or disable desktop effects. Possible values: 0 or 1."),
          nullptr },
        { kDesktopWallpaperOption, "desktop-wallpaper",
          QT_TRANSLATE_NOOP("Client",
                            "Enable or disable desktop wallpaper. Possible values: 0 or 1."),
          nullptr },
        { kFontSmoothingOption, "font-smoothing",
          QT_TRANSLATE_NOOP("Client",
                            "Enable or disable font smoothing. Possible values: 0 or 1."),
          nullptr },
        { kClearClipboardOption, "clear-clipboard",
          QT_TRANSLATE_NOOP("Client", "Clear clipboard at disconnect. Possible values: 0 or 1."),
          nullptr },
        { kLockAtDisconnectOption, "lock-at-disconnect",
          QT_TRANSLATE_NOOP("Client", "Lock computer at disconnect. Possible values: 0 or 1."),
          nullptr },
        { kBlockRemoteInputOption, "block-remote-input",
          QT_TRANSLATE_NOOP("Client", "Block remote input. Possible values: 0 or 1."), nullptr },
    };

    parser->setApplicationDescription(Texts::tr("Orvel Client"));
    parser->addHelpOption();
    parser->addVersionOption();

    for (const Option& option : kOptions)
    {
        QCommandLineOption command_line_option(QString::fromLatin1(option.name),
                                               Texts::tr(option.help),
                                               QString::fromLatin1(option.value_name));
        if (option.default_value)
            command_line_option.setDefaultValue(QString::fromLatin1(option.default_value));
        parser->addOption(command_line_option);
    }

    // Without a value name Qt treats the option as a plain switch, so "--hidden" parses and
    // "--hidden=1" is a parse error.
    parser->addOption(QCommandLineOption(QString::fromLatin1(kHiddenOption)));
}

bool parseCodec(const QString& value, proto::DesktopConfig* config)
{
    if (value.isEmpty())
        return true;

    // The comparison is case-sensitive: "VP8" is refused. A refusal writes nothing to |config|,
    // which holds for the other value parsers too.
    if (value == QLatin1String("vp8"))
        config->set_video_encoding(proto::VIDEO_ENCODING_VP8);
    else if (value == QLatin1String("vp9"))
        config->set_video_encoding(proto::VIDEO_ENCODING_VP9);
    else if (value == QLatin1String("zstd"))
        config->set_video_encoding(proto::VIDEO_ENCODING_ZSTD);
    else
    {
        showIncorrectValue(QString::fromLatin1(kCodecOption), QStringLiteral("vp8, vp9, zstd"));
        return false;
    }
    return true;
}

bool parseColorDepth(const QString& value, proto::DesktopConfig* config)
{
    if (value.isEmpty())
        return true;

    // Each max is the largest value of a channel and each shift the position of its lowest bit.
    // For "16", 31 << 11 is 0xF800, 63 << 5 is 0x07E0 and 31 is 0x001F, which fill 16 bits without
    // overlap. "6" and "3" still use 8 bits per pixel: 2 bits per channel fill the low 6 bits, 1
    // bit per channel the low 3.
    if (value == QLatin1String("32"))
        setPixelFormat(config, 32, 255, 255, 255, 16, 8, 0);
    else if (value == QLatin1String("16"))
        setPixelFormat(config, 16, 31, 63, 31, 11, 5, 0);
    else if (value == QLatin1String("8"))
        setPixelFormat(config, 8, 7, 7, 3, 5, 2, 0);
    else if (value == QLatin1String("6"))
        setPixelFormat(config, 8, 3, 3, 3, 4, 2, 0);
    else if (value == QLatin1String("3"))
        setPixelFormat(config, 8, 1, 1, 1, 2, 1, 0);
    else
    {
        showIncorrectValue(QString::fromLatin1(kColorDepthOption),
                           QStringLiteral("3, 6, 8, 16, 32"));
        return false;
    }
    return true;
}

bool parseCompressRatio(const QString& value, proto::DesktopConfig* config)
{
    // Must precede the conversion, since an empty text would also read as 0 and be refused.
    if (value.isEmpty())
        return true;

    // A text that is not a number reads as 0 and is refused with the others out of range.
    const uint ratio = value.toUInt();
    if (ratio < 1 || ratio > 22)
    {
        showIncorrectValue(QString::fromLatin1(kCompressRatioOption), QStringLiteral("1-22"));
        return false;
    }

    config->set_compress_ratio(ratio);
    return true;
}

bool parseAudio(const QString& value, proto::DesktopConfig* config)
{
    if (value.isEmpty())
        return true;

    // Audio is a choice of encoding and not a flag bit, so parseSwitch does not fit. "0" selects
    // the UNKNOWN encoding, which serves as "disabled" here.
    if (value == QLatin1String("0"))
        config->set_audio_encoding(proto::AUDIO_ENCODING_UNKNOWN);
    else if (value == QLatin1String("1"))
        config->set_audio_encoding(proto::AUDIO_ENCODING_OPUS);
    else
    {
        showIncorrectValue(QString::fromLatin1(kAudioOption), QString::fromLatin1(kSwitchValues));
        return false;
    }
    return true;
}

bool parseCursorShape(const QString& value, proto::DesktopConfig* config)
{
    return parseSwitch(kCursorShapeOption, value, proto::DesktopConfig::ENABLE_CURSOR_SHAPE, true,
                       config);
}

bool parseCursorPosition(const QString& value, proto::DesktopConfig* config)
{
    return parseSwitch(kCursorPositionOption, value, proto::DesktopConfig::CURSOR_POSITION, true,
                       config);
}

bool parseClipboard(const QString& value, proto::DesktopConfig* config)
{
    return parseSwitch(kClipboardOption, value, proto::DesktopConfig::ENABLE_CLIPBOARD, true,
                       config);
}

bool parseDesktopEffects(const QString& value, proto::DesktopConfig* config)
{
    // The flag says "disable" but the option says "enable", hence false for |set_on_one|; passing
    // true would turn the effects off on "1". The next two options are inverted in the same way.
    return parseSwitch(kDesktopEffectsOption, value,
                       proto::DesktopConfig::DISABLE_DESKTOP_EFFECTS, false, config);
}

bool parseDesktopWallpaper(const QString& value, proto::DesktopConfig* config)
{
    return parseSwitch(kDesktopWallpaperOption, value,
                       proto::DesktopConfig::DISABLE_DESKTOP_WALLPAPER, false, config);
}

bool parseFontSmoothing(const QString& value, proto::DesktopConfig* config)
{
    return parseSwitch(kFontSmoothingOption, value, proto::DesktopConfig::DISABLE_FONT_SMOOTHING,
                       false, config);
}

bool parseClearClipboard(const QString& value, proto::DesktopConfig* config)
{
    return parseSwitch(kClearClipboardOption, value, proto::DesktopConfig::CLEAR_CLIPBOARD, true,
                       config);
}

bool parseLockAtDisconnect(const QString& value, proto::DesktopConfig* config)
{
    return parseSwitch(kLockAtDisconnectOption, value, proto::DesktopConfig::LOCK_AT_DISCONNECT,
                       true, config);
}

bool parseBlockRemoteInput(const QString& value, proto::DesktopConfig* config)
{
    return parseSwitch(kBlockRemoteInputOption, value, proto::DesktopConfig::BLOCK_REMOTE_INPUT,
                       true, config);
}

void showIncorrectValue(const QString& option, const QString& values)
{
    // Names such as "desktop-manage" must not be broken at their hyphen when the box wraps.
    const auto unbroken = [](QString text) { return text.replace(u'-', QChar(0x2011)); };
    // The two-argument arg() fills both places in one pass, so a percent sign inside |option|
    // would not be taken for a place marker.
    showWarning(Texts::tr("Incorrect value for \"%1\". Possible values: %2.")
                    .arg(unbroken(option), unbroken(values)));
}

int runCommandLineSession(const QCommandLineParser& parser)
{
    Config config;
    // Empty means "not a desktop session": the desktop options are then not read at all, not even
    // to report wrong values.
    std::optional<proto::DesktopConfig> desktop_config;

    config.address_or_id = parser.value(QString::fromLatin1(kAddressOption)).toStdU16String();
    if (config.address_or_id.empty())
    {
        showWarning(Texts::tr("An invalid computer address was entered."));
        return 1;
    }

    const std::optional<uint16_t> port = parsePort(parser.value(QString::fromLatin1(kPortOption)));
    if (!port)
    {
        showIncorrectValue(QString::fromLatin1(kPortOption), QStringLiteral("1-65535"));
        return 1;
    }
    config.port = *port;
    config.username = parser.value(QString::fromLatin1(kUsernameOption)).toStdU16String();
    config.password = parser.value(QString::fromLatin1(kPasswordOption)).toStdU16String();

    const QString session_type = parser.value(QString::fromLatin1(kSessionTypeOption));
    bool known_type = false;
    for (const SessionTypeName& entry : kSessionTypes)
    {
        // An absent "--session-type" gives an empty string that equals no entry, so the option is
        // in effect required and its absence ends in the warning after the loop.
        if (session_type != QLatin1String(entry.name))
            continue;

        known_type = true;
        config.session_type = entry.type;
        if (entry.type == proto::SESSION_TYPE_DESKTOP_MANAGE)
            desktop_config = ClientSettings::defaultDesktopManageConfig();
        else if (entry.type == proto::SESSION_TYPE_DESKTOP_VIEW)
            desktop_config = ClientSettings::defaultDesktopViewConfig();
        break;
    }

    if (!known_type)
    {
        showIncorrectValue(QString::fromLatin1(kSessionTypeOption),
                           QStringLiteral("desktop-manage, desktop-view, file-transfer, "
                                          "system-info, text-chat"));
        return 1;
    }

    if (desktop_config && !parseDesktopOptions(parser, &*desktop_config))
        return 1;

    // A host ID needs a router, so the stored router configuration is loaded and must be valid;
    // for any other address config.router_config is left as constructed. The test stands after the
    // option checks, so a wrong option value is reported before a missing router.
    if (base::isHostId(config.address_or_id))
    {
        LOG(INFO) << "Relay connection selected";

        RouterConfig router_config = RouterConfigStorage().routerConfig();
        if (!router_config.isValid())
        {
            showWarning(Texts::tr("A host ID was entered, but the router was not configured. "
                                  "You need to configure your router before connecting."));
            return 1;
        }
        config.router_config = std::move(router_config);
    }
    else
    {
        LOG(INFO) << "Direct connection selected";
    }

    SessionWindow* session_window = nullptr;
    // The windows are created without a parent, so no parent object deletes them; the attribute
    // set below does that. In the desktop cases |desktop_config| has been filled by the loop
    // above, which tests for the same two types.
    switch (config.session_type)
    {
        case proto::SESSION_TYPE_DESKTOP_MANAGE:
        case proto::SESSION_TYPE_DESKTOP_VIEW:
            session_window = new QtDesktopWindow(config.session_type, *desktop_config, nullptr);
            break;

        case proto::SESSION_TYPE_FILE_TRANSFER:
            session_window = new QtFileManagerWindow(nullptr);
            break;

        case proto::SESSION_TYPE_SYSTEM_INFO:
            session_window = new QtSystemInfoWindow(nullptr);
            break;

        case proto::SESSION_TYPE_TEXT_CHAT:
            session_window = new QtTextChatWindow(nullptr);
            break;

        default:
            return 1;
    }

    // Set before connectToHost so that the close() in the failure branch deletes the window too.
    // Once the window has been closed, |session_window| must not be used again.
    session_window->setAttribute(Qt::WA_DeleteOnClose);
    if (!session_window->connectToHost(config))
    {
        // The window stays with nobody to close it otherwise.
        session_window->close();
        return 0;
    }

    // The event loop below returns only when the program is to end. Clearing the locals first
    // releases this function's copies of the password and settings instead of holding them for all
    // that time.
    config = Config();
    desktop_config.reset();
    // The hidden main window and its tray icon must not keep the program alive.
    static_cast<qt_base::Application*>(QCoreApplication::instance())->quitOnLastWindowClosed();
    return QApplication::exec();
}

} // namespace client
