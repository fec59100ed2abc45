#ifndef BASE_DESKTOP_X11_X_PAINTER_TEST_UTIL_H
#define BASE_DESKTOP_X11_X_PAINTER_TEST_UTIL_H

#include "base/desktop/geometry.h"

#include <cstdint>
#include <vector>

typedef struct _XDisplay Display;

namespace base::test {

// A separate X client of the display named by DISPLAY, as a user's program would be: draws on
// the root window, reads it back, and sets up monitors.
class Painter
{
public:
    Painter();
    ~Painter();

    Display* display() const { return display_; }
    unsigned long root() const;

    void fill(const Rect& rect, uint32_t rgb);
    // The screen as the server gives it to any client, 0x00RRGGBB per pixel.
    std::vector<uint32_t> pixels(const Rect& rect);
    // With |takes_output| the monitor is made of the screen's output, so the server's own monitor
    // for that output leaves the list.
    void addMonitor(const char* name, const Rect& rect, const Size& size_mm, bool primary,
                    bool takes_output = false);
    void removeMonitor(const char* name);

private:
    Display* display_;
};

} // namespace base::test

#endif // BASE_DESKTOP_X11_X_PAINTER_TEST_UTIL_H
