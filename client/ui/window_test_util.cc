#include "client/ui/window_test_util.h"

#include "qt_base/application.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>

namespace client::test {

namespace {

int g_argc = 1;
char g_argv0[] = "client_ui_unittests";
char* g_argv[] = { g_argv0, nullptr };

} // namespace

qt_base::Application* testApplication()
{
    static qt_base::Application* application = []()
    {
        // A binary whose tests need the program's own application object made it already.
        if (auto* existing = qobject_cast<qt_base::Application*>(QCoreApplication::instance()))
            return existing;

        static QTemporaryDir runtime_dir;
        static QTemporaryDir config_dir;
        QFile::setPermissions(runtime_dir.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("XDG_RUNTIME_DIR", runtime_dir.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", config_dir.path().toLocal8Bit().constData(), 1);
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        else
            setenv("QT_QPA_PLATFORM", "xcb", 1);

        // Lives until the process ends: Qt's platform plugins do not survive a second one.
        return new qt_base::Application(g_argc, g_argv);
    }();
    return application;
}

bool waitFor(const std::function<bool()>& done, int seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done())
    {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Deletions asked for with deleteLater() wait for the event loop otherwise.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

} // namespace client::test

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libQt5XcbQpa.so\nleak:libxcb\nleak:libfontconfig\nleak:libdbus-1.so\n"
           "leak:client::test::testApplication\n";
}
