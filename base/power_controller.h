#ifndef BASE_POWER_CONTROLLER_H
#define BASE_POWER_CONTROLLER_H

#include <memory>

namespace base {

class PowerBackend;

// The power actions a remote user may ask for. shutdown and reboot act on the computer at once,
// applications forced closed; logoff and lock act on the session of the calling process, so they
// are called in the user's session. A true result says the system accepted the request.
class PowerController
{
public:
    static bool shutdown();
    static bool reboot();
    static bool logoff();
    static bool lock();

    // The backend every action goes to. Until an installed program sets the login manager's, the
    // requests are only recorded. Returns the previous backend.
    static std::shared_ptr<PowerBackend> setBackend(std::shared_ptr<PowerBackend> backend);

private:
    PowerController() = delete;
};

} // namespace base

#endif // BASE_POWER_CONTROLLER_H
