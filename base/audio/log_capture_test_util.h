#ifndef BASE_AUDIO_LOG_CAPTURE_TEST_UTIL_H
#define BASE_AUDIO_LOG_CAPTURE_TEST_UTIL_H

#include <string>

namespace base {

// Routes log lines of every level (from any thread) to standard error and captures them until
// text() is called; restores the previous routing when destroyed.
class ScopedLogCapture
{
public:
    ScopedLogCapture();
    ~ScopedLogCapture();

    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    // Ends the capture and returns what was written; later calls return the same text.
    const std::string& text();

    // Waits, while still capturing, until |needle| has been written; false after a generous
    // failure guard.
    bool waitFor(const std::string& needle) const;

private:
    const int saved_destination_;
    const int saved_level_;
    bool capturing_ = true;
    std::string text_;
};

} // namespace base

#endif // BASE_AUDIO_LOG_CAPTURE_TEST_UTIL_H
