#ifndef HOST_UI_HOST_SERVICE_CONTROL_H
#define HOST_UI_HOST_SERVICE_CONTROL_H

#include <QCoreApplication>

class QWidget;

namespace host {

// Starting and stopping the host service from a settings page; a failure is shown to the user
// as a warning over |parent|.
class HostServiceControl
{
    Q_DECLARE_TR_FUNCTIONS(HostServiceControl)

public:
    static bool isStarted(const char16_t* service_name);
    static bool start(const char16_t* service_name, QWidget* parent);
    static bool stop(const char16_t* service_name, QWidget* parent);
    // Stops, then starts; false (after the warning) when either step fails.
    static bool restart(const char16_t* service_name, QWidget* parent);

private:
    HostServiceControl() = delete;
};

} // namespace host

#endif // HOST_UI_HOST_SERVICE_CONTROL_H
