#ifndef HOST_WIN_SAS_INJECTOR_H
#define HOST_WIN_SAS_INJECTOR_H

#include <functional>

namespace host {

// The secure attention sequence of the session: Ctrl+Alt+Delete pressed on the session's display,
// so its own handler reacts as to the local keys. The policy value admitting it is raised for the
// duration of the call and put back afterwards.
class SasInjector
{
public:
    static void injectSas();

    // Test seam: called in place of the key sequence, while the policy is raised. Empty restores
    // the real sequence.
    static void setSendSasForTesting(std::function<void()> send_sas);
};

} // namespace host

#endif // HOST_WIN_SAS_INJECTOR_H
