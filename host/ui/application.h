#ifndef HOST_UI_APPLICATION_H
#define HOST_UI_APPLICATION_H

#include "qt_base/application.h"

#include <QSettings>

namespace host {

// The application object of the standalone host user interface: single-instance activation and
// the choice of translation kept in the user settings ("orvel"/"host", key "Locale").
class Application final : public qt_base::Application
{
    Q_OBJECT

public:
    Application(int& argc, char* argv[]);
    ~Application() final;

    static Application* instance();

    QSettings& settings() { return settings_; }
    QString locale() const;

    static const char kActivateMessage[];

public slots:
    void activate();

signals:
    void activated();

private:
    QSettings settings_;

    Q_DISABLE_COPY(Application)
};

} // namespace host

#endif // HOST_UI_APPLICATION_H
