#ifndef COMMON_UI_INSTALLER_LAUNCHER_H
#define COMMON_UI_INSTALLER_LAUNCHER_H

#include <QString>

#include <functional>

namespace common {

// Starts a downloaded installer with administrator rights: through pkexec where it is present
// (the user is asked for the password), else as it is. Tests replace the launch.
class InstallerLauncher
{
public:
    using Launch = std::function<bool(const QString& program)>;

    // True when the program was started; it runs detached from this process.
    static bool launch(const QString& program);

    // An empty function restores the real launch.
    static void setLaunchForTesting(Launch launch);
};

} // namespace common

#endif // COMMON_UI_INSTALLER_LAUNCHER_H
