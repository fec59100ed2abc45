/*
 * Stands in for a real desktop in tests: each call is either counted or has its argument appended
 * to a list, and nothing else happens. The lists keep the order of calls within one kind, but the
 * order between different kinds is not recorded. Nothing is cleared or locked, so counts and lists
 * cover the object's whole life and should be read on the thread that makes the calls.
 */
#ifndef HOST_RECORDING_DESKTOP_SESSION_TEST_UTIL_H
#define HOST_RECORDING_DESKTOP_SESSION_TEST_UTIL_H

#include "host/desktop_session.h"
#include "proto/desktop_extensions.pb.h"
#include "proto/desktop_session.pb.h"

#include <vector>

namespace host {

// A desktop that records what reaches it through the proxy: the far end of the desktop clients'
// input and the user session's controls.
class RecordingDesktopSession final : public DesktopSession
{
public:
    void start() final { ++starts; }
    void stop() final { ++stops; }
    void control(Control action) final { controls.push_back(action); }
    void configure(const Config& config) final { configs.push_back(config); }
    void selectScreen(const proto::Screen& screen) final { screens.push_back(screen); }
    void captureScreen() final { ++captures; }
    void repeatCapture() final { ++repeats; }
    void injectKeyEvent(const proto::KeyEvent& event) final { keys.push_back(event); }
    void injectTextEvent(const proto::TextEvent& event) final { texts.push_back(event); }
    void injectMouseEvent(const proto::MouseEvent& event) final { mice.push_back(event); }
    void injectClipboardEvent(const proto::ClipboardEvent& event) final
    {
        clipboards.push_back(event);
    }

    int starts = 0;
    int stops = 0;
    int captures = 0;
    int repeats = 0;
    std::vector<Control> controls;
    // Holds every configuration in order of arrival, so the one in force is the last.
    std::vector<Config> configs;
    std::vector<proto::Screen> screens;
    std::vector<proto::KeyEvent> keys;
    std::vector<proto::TextEvent> texts;
    std::vector<proto::MouseEvent> mice;
    std::vector<proto::ClipboardEvent> clipboards;
};

} // namespace host

#endif // HOST_RECORDING_DESKTOP_SESSION_TEST_UTIL_H
