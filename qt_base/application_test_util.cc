#include "qt_base/application_test_util.h"

#include <QFile>

#include <cstdlib>

namespace qt_base {

namespace {

int g_argc = 1;
char g_argv0[] = "qt_base_unittests";
char* g_argv[] = { g_argv0, nullptr };

} // namespace

TestApplication::TestApplication()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // A child process of the test keeps the folder of its parent.
    if (!std::getenv("ORVEL_TEST_CHILD_MODE"))
    {
        QFile::setPermissions(runtime_dir_.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("XDG_RUNTIME_DIR", runtime_dir_.path().toLocal8Bit().constData(), 1);
    }

    app_ = std::make_unique<Application>(g_argc, g_argv);
}

TestApplication::~TestApplication()
{
    app_.reset();
}

} // namespace qt_base

// Qt's offscreen platform plugin never frees its screens; every application object of the tests
// leaves one behind. Full stacks let the suppression name the plugin instead of generic frames.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
