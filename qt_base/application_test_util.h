#ifndef QT_BASE_APPLICATION_TEST_UTIL_H
#define QT_BASE_APPLICATION_TEST_UTIL_H

#include "qt_base/application.h"

#include <QTemporaryDir>

#include <memory>

namespace qt_base {

// An Application for tests: offscreen platform and a private runtime folder of its own, so that
// the lock file and the socket never meet those of a real program. Child processes started by
// the test inherit both through the environment.
class TestApplication
{
public:
    TestApplication();
    ~TestApplication();

    Application* app() const { return app_.get(); }
    void destroyApp() { app_.reset(); }
    QString runtimeDir() const { return runtime_dir_.path(); }

private:
    QTemporaryDir runtime_dir_;
    std::unique_ptr<Application> app_;
};

} // namespace qt_base

#endif // QT_BASE_APPLICATION_TEST_UTIL_H
