#ifndef BASE_DESKTOP_X11_XVFB_TEST_UTIL_H
#define BASE_DESKTOP_X11_XVFB_TEST_UTIL_H

#include "base/desktop/geometry.h"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace base::test {

// A private Xvfb of a given size (RANDR, DAMAGE, XFIXES, XTEST) on a free display number, so
// tests and benchmarks never disturb or depend on a shared screen. While it lives, DISPLAY
// names it; the previous value comes back when it is destroyed.
class XvfbServer
{
public:
    ~XvfbServer();

    // Null (with the reason on stderr) when the server does not come up. |arguments| are added
    // to the server's own (e.g. "-nolisten", "local": no abstract socket name).
    static std::unique_ptr<XvfbServer> start(const Size& size,
                                             const std::vector<std::string>& arguments = {});

    const std::string& displayName() const { return display_name_; }
    pid_t pid() const { return pid_; }

private:
    XvfbServer(pid_t pid, const std::string& display_name);
    static std::unique_ptr<XvfbServer> startOn(int number, const Size& size,
                                               const std::vector<std::string>& arguments);

    const pid_t pid_;
    const std::string display_name_;
    std::optional<std::string> previous_display_;
};

} // namespace base::test

#endif // BASE_DESKTOP_X11_XVFB_TEST_UTIL_H
