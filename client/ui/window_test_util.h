#ifndef CLIENT_UI_WINDOW_TEST_UTIL_H
#define CLIENT_UI_WINDOW_TEST_UTIL_H

#include <functional>

namespace qt_base {
class Application;
} // namespace qt_base

namespace client::test {

// The program's application object for all tests of this binary (the one the binary made
// already, if any), made on first use: on the display in DISPLAY when there is one (an Xvfb),
// offscreen otherwise; runtime and settings folders of its own.
qt_base::Application* testApplication();

// Processes Qt events until |done| holds; false after |seconds|.
bool waitFor(const std::function<bool()>& done, int seconds = 60);

} // namespace client::test

#endif // CLIENT_UI_WINDOW_TEST_UTIL_H
