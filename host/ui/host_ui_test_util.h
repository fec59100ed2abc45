#ifndef HOST_UI_HOST_UI_TEST_UTIL_H
#define HOST_UI_HOST_UI_TEST_UTIL_H

#include "base/memory/byte_array.h"
#include "host/ui/service_messages.h"

#include <QHash>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QTemporaryDir;

class QWidget;

// Xlib stays out of the header: its macros (Bool, Status) clash with Qt and protobuf headers.
typedef struct _XDisplay Display;

namespace base::test {
class XvfbServer;
} // namespace base::test

namespace host {

// Runs the Qt event loop until |predicate| holds; false after a generous hang guard.
bool waitUntil(const std::function<bool()>& predicate);

// Keeps a picture of |widget| in $ORVEL_SCREENSHOT_DIR when that is set.
void saveScreenshot(QWidget* widget, const QString& name);

// An X server of the test's own, without a window manager, for the programs a test starts:
// start() puts its display and Qt's X11 platform into their |environment|; display() is the
// test's own connection, through which it sees their windows as a user would.
class ProgramXServer
{
public:
    ProgramXServer();
    ~ProgramXServer();

    bool start(QProcessEnvironment* environment);
    Display* display() const { return display_; }

private:
    std::unique_ptr<base::test::XvfbServer> xvfb_;
    Display* display_ = nullptr;
};

// A host settings file of the test's own, in a new folder, instead of the machine's: test
// binaries that run at once do not write or remove each other's settings.
class ScopedHostSettingsFile
{
public:
    ScopedHostSettingsFile();
    ~ScopedHostSettingsFile();

private:
    std::unique_ptr<QTemporaryDir> folder_;
};

// Stands in for the host service on "ipc_channel_for_ui": a real IPC server on a thread of its
// own that records every message from the user interface and sends what a test gives it.
class FakeService
{
public:
    FakeService();
    ~FakeService();

    bool start();
    bool hasClient() const;
    void send(const proto::internal::ServiceToUi& message);
    void sendRaw(const base::ByteArray& buffer);
    // Drops the connection as a stopped service would.
    void disconnectClient();

    std::vector<base::ByteArray> received() const;
    size_t receivedCount() const;

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

// Answers message boxes and runs a callback for other modal dialogs as they appear.
class ModalAnswerer final : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QString title;
        QString text;
    };

    ModalAnswerer();
    ~ModalAnswerer() final;

    // Button to press in a message box with this title (Ok when not set).
    void setAnswer(const QString& title, int standard_button);
    // Called once for each visible modal dialog that is not a message box.
    void setDialogHandler(std::function<void(QWidget*)> handler) { handler_ = std::move(handler); }

    const std::vector<Seen>& seen() const { return seen_; }
    void clear() { seen_.clear(); }

private:
    void onTimer();

    QTimer timer_;
    QHash<QString, int> answers_;
    std::function<void(QWidget*)> handler_;
    std::vector<Seen> seen_;
};

} // namespace host

#endif // HOST_UI_HOST_UI_TEST_UTIL_H
