#ifndef CLIENT_UI_APPLICATION_H
#define CLIENT_UI_APPLICATION_H

#include "client/ui/client_settings.h"
#include "client/ui/device_list_storage.h"
#include "qt_base/application.h"

namespace client {

// The main program's application object: its identity and icon, the settings and the two lists
// of remembered computers that every window shares, the interface language, and the "activate"
// message by which a second start brings the running instance forward. Outlives every window.
class Application final : public qt_base::Application
{
    Q_OBJECT

public:
    Application(int& argc, char* argv[]);
    ~Application() override;

    // The running application object (null when there is none or it is of another kind).
    static Application* instance();

    // The language used when the stored one has no translations: the built-in texts.
    static const char kBuiltInLocale[];

    ClientSettings* settings() { return &settings_; }
    DeviceListStorage* recentDevices() { return &recent_devices_; }
    DeviceListStorage* favoriteDevices() { return &favorite_devices_; }

public slots:
    // From a second start: asks the running instance to come forward.
    void activate();

signals:
    // Another start of the program asked this one to come forward.
    void activated();

private slots:
    void onMessageReceived(const QByteArray& message);

private:
    void setupLocale();

    ClientSettings settings_;
    DeviceListStorage recent_devices_;
    DeviceListStorage favorite_devices_;

    Q_DISABLE_COPY(Application)
};

} // namespace client

#endif // CLIENT_UI_APPLICATION_H
