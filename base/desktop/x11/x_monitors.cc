/*
 * Turns what X reports about monitors into usable values: a geometry check, a density and UTF-8
 * text. The monitor list itself is kept by XDisplay; the query here makes it ask the server and
 * wait, and the other functions hold no state.
 */
#include "base/desktop/x11/x_monitors.h"

#include "base/desktop/x11/x_display.h"

#include <cmath>
#include <limits>

namespace base::x11 {

namespace {

constexpr int kDefaultDpi = 96;
constexpr int kMaxCoordinate = std::numeric_limits<int16_t>::max();

} // namespace

std::optional<std::vector<XMonitor>> queryMonitors(XDisplay* display)
{
    return display->monitors(XDisplay::MonitorQuery::ASK);
}

// The sums are made in 64 bits so that they cannot overflow: x 32000 with width 800 ends at 32800,
// above 32767, and is refused.
bool isUsableMonitorGeometry(int x, int y, int width, int height)
{
    return width > 0 && height > 0 && x >= -kMaxCoordinate && y >= -kMaxCoordinate &&
           static_cast<int64_t>(x) + width <= kMaxCoordinate &&
           static_cast<int64_t>(y) + height <= kMaxCoordinate;
}

int dpiFromPhysicalSize(int pixels, int millimetres)
{
    if (pixels <= 0 || millimetres <= 0)
        return kDefaultDpi;

    // 1920 pixels over 527 mm give 92.5, rounded to 93.
    const double dpi = std::round(pixels * 25.4 / millimetres);
    // Projectors and broken EDIDs report sizes that give no sensible density.
    if (dpi < 24 || dpi > 1200)
        return kDefaultDpi;

    return static_cast<int>(dpi);
}

std::string latin1ToUtf8(const char* text)
{
    std::string result;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    {
        if (*p < 0x80)
        {
            result.push_back(static_cast<char>(*p));
        }
        else
        {
            // Latin-1 codes equal Unicode code points, so two bytes suffice: 0xE9 becomes 0xC3
            // 0xA9.
            result.push_back(static_cast<char>(0xC0 | (*p >> 6)));
            result.push_back(static_cast<char>(0x80 | (*p & 0x3F)));
        }
    }
    return result;
}

} // namespace base::x11
