#ifndef QT_BASE_APPLICATION_H
#define QT_BASE_APPLICATION_H

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <map>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace base {
class ScopedCryptoInitializer;
class TaskRunner;
class Thread;
} // namespace base

namespace qt_base {

class LocaleLoader;
class QtTaskRunner;

// The application object of every Qt program (through a subclass). Adds the IO thread, the Qt
// thread's task runner, the crypto start-up, the translations and the single-instance link: the
// first start of a program holds a lock file and listens on a local socket; a later start finds
// the lock taken and sends its message ("activate") to the first one.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int& argc, char* argv[]);
    ~Application() override;

    // True when another instance holds the lock; false when this one became the first instance.
    bool isRunning();

    std::shared_ptr<base::TaskRunner> ioTaskRunner() const { return io_task_runner_; }
    std::shared_ptr<QtTaskRunner> uiTaskRunner() const { return ui_task_runner_; }
    LocaleLoader* localeLoader() const { return locale_loader_.get(); }

    // Full path of the local socket that the first instance listens on.
    QString serverName() const;

    // Ends the event loop when the last window closes. The tray programs turn the quit lock off,
    // which in Qt 5 also stops that automatic end; a program that lives only as long as its one
    // window (a command-line session, the update dialog) asks for it back.
    void quitOnLastWindowClosed();

public slots:
    // From a second instance only (which has no window yet); blocks for at most a few seconds.
    void sendMessage(const QByteArray& message);

signals:
    void messageReceived(const QByteArray& message);

private slots:
    void onNewConnection();

private:
    // A second instance's message being read: the announced size (0 until read) and the bytes.
    struct PendingMessage
    {
        quint32 size = 0;
        QByteArray data;
    };

    void readMessage(QLocalSocket* socket);
    void dropConnection(QLocalSocket* socket);

    QString lock_file_name_;
    QString id_;
    QString folder_;
    std::unique_ptr<QLockFile> lock_file_;
    QLocalServer* server_ = nullptr; // Child of the application.
    std::map<QLocalSocket*, PendingMessage> pending_;

    std::unique_ptr<base::Thread> io_thread_;
    std::unique_ptr<base::ScopedCryptoInitializer> crypto_initializer_;
    std::unique_ptr<LocaleLoader> locale_loader_;
    std::shared_ptr<QtTaskRunner> ui_task_runner_;
    std::shared_ptr<base::TaskRunner> io_task_runner_;

    Q_DISABLE_COPY(Application)
};

} // namespace qt_base

#endif // QT_BASE_APPLICATION_H
