#include "common/ui/installer_launcher.h"

#include "base/logging.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace common {

namespace {

InstallerLauncher::Launch& testLaunch()
{
    static InstallerLauncher::Launch launch;
    return launch;
}

} // namespace

// static
bool InstallerLauncher::launch(const QString& program)
{
    if (testLaunch())
        return testLaunch()(program);

    // The installer is a program of its own; only its owner may run or change it.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    const bool started = pkexec.isEmpty()
        ? QProcess::startDetached(program, QStringList())
        : QProcess::startDetached(pkexec, QStringList() << program);

    if (!started)
        LOG(WARNING) << "Couldn't start the installer " << program.toStdString();
    return started;
}

// static
void InstallerLauncher::setLaunchForTesting(Launch launch)
{
    testLaunch() = std::move(launch);
}

} // namespace common
