#include "qt_base/application.h"

#include "base/crypto/scoped_crypto_initializer.h"
#include "base/files/read_symbolic_link.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/threading/thread.h"
#include "qt_base/locale_loader.h"
#include "qt_base/qt_logging.h"
#include "qt_base/qt_task_runner.h"

#include <QCryptographicHash>
#include <QIcon>
#include <QDataStream>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace qt_base {

namespace {

constexpr int kMaxPendingConnections = 25;
constexpr int kConnectAttempts = 3;
constexpr int kConnectTimeoutMs = 1000;
constexpr unsigned long kConnectRetryDelayMs = 500;
constexpr int kWriteTimeoutMs = 1500;
constexpr int kReadTimeoutMs = 1500;
// The whole message of a second instance must arrive within this time; it is read without
// blocking, so a silent or dripping peer costs the first instance nothing meanwhile.
constexpr int kMessageDeadlineMs = 5000;
constexpr quint32 kMaxMessageSize = 1024 * 1024;
const QByteArray kReplyOk = QByteArrayLiteral("OK");

// The link of a process whose executable was replaced or removed (an upgrade) ends with this.
constexpr char kDeletedSuffix[] = " (deleted)";

std::string withoutDeletedSuffix(const std::filesystem::path& path)
{
    std::string text = path.string();
    const std::string suffix = kDeletedSuffix;
    if (text.size() > suffix.size() && text.ends_with(suffix))
        text.resize(text.size() - suffix.size());
    return text;
}

// A folder only we can use: created with mode 0700 when missing; refused when it is not a real
// folder of our own account (someone else may have put it there first).
bool makePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;

    struct stat info;
    if (lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid())
    {
        return false;
    }
    return (info.st_mode & 0077) == 0 || chmod(native.constData(), 0700) == 0;
}

// The folder of the lock and the socket: the session's runtime folder, else a private folder
// in the temporary folder, else one in the home folder; empty when none can be had.
QString runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!folder.isEmpty())
        return folder;

    const QString fallbacks[] = {
        QDir::tempPath() + QLatin1String("/orvel-runtime-") + QString::number(geteuid()),
        QDir::homePath() + QLatin1String("/.cache/orvel-runtime"),
    };
    for (const QString& fallback : fallbacks)
    {
        QDir().mkpath(QFileInfo(fallback).path());
        if (makePrivateFolder(fallback))
        {
            LOG(INFO) << "No session runtime folder; using " << fallback;
            return fallback;
        }
        LOG(WARNING) << "Unusable runtime folder " << fallback;
    }
    return QString();
}

// The peer must be a process of the same user running exactly the same executable file. A
// program replaced by an upgrade while it runs is still the same program.
bool isSameApplication(const QLocalSocket* socket)
{
    ucred credentials;
    socklen_t length = sizeof(credentials);
    if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                   &credentials, &length) != 0)
    {
        PLOG(ERROR) << "GetNamedPipeClientProcessId failed";
        return false;
    }

    if (credentials.uid != getuid())
        return false;

    std::filesystem::path peer_path;
    std::filesystem::path own_path;
    int error_code = 0;
    if (!base::readSymbolicLink("/proc/" + std::to_string(credentials.pid) + "/exe", &peer_path,
                                &error_code) ||
        !base::readSymbolicLink("/proc/self/exe", &own_path, &error_code))
    {
        PLOG_CODE(ERROR, error_code) << "QueryFullProcessImageNameW failed";
        return false;
    }

    return withoutDeletedSuffix(peer_path) == withoutDeletedSuffix(own_path);
}

} // namespace

Application::Application(int& argc, char* argv[])
    : QApplication(argc, argv)
{
    LOG(INFO) << "Ctor";

    // A desktop without an icon theme of its own (a bare X server reports only "hicolor") still
    // finds the common freedesktop icons where they are installed; the programs' own drawings
    // stand in where they are not.
    if (QIcon::fallbackThemeName().isEmpty() ||
        QIcon::fallbackThemeName() == QLatin1String("hicolor"))
    {
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    }

    // One instance per user: the lock and the socket live in the user's private runtime folder
    // (mode 0700), and the identifier carries the uid.
    const QString session_id = QString::number(getuid());

    folder_ = runtimeFolder();
    if (folder_.isEmpty())
        LOG(ERROR) << "No runtime folder for the lock file";

    // Linux paths are case-sensitive: two executables whose paths differ only in case are
    // different programs, so the path is hashed as it is.
    const QByteArray path_hash = QCryptographicHash::hash(
        QCoreApplication::applicationFilePath().toUtf8(), QCryptographicHash::Md5);

    id_ = QString::fromLatin1(path_hash.toHex()) + session_id;
    lock_file_name_ = folder_ + QLatin1Char('/') + id_ + QLatin1String(".lock");
    lock_file_ = std::make_unique<QLockFile>(lock_file_name_);

    crypto_initializer_ = std::make_unique<base::ScopedCryptoInitializer>();
    CHECK(crypto_initializer_->isSucceeded());

    io_thread_ = std::make_unique<base::Thread>();
    io_thread_->start(base::MessageLoop::TYPE_ASIO);
    if (base::MessageLoop* loop = io_thread_->messageLoop())
        io_task_runner_ = loop->taskRunner();

    locale_loader_ = std::make_unique<LocaleLoader>();
    ui_task_runner_ = std::make_shared<QtTaskRunner>();
}

Application::~Application()
{
    LOG(INFO) << "Dtor";

    // No IO task may run any more once members start to go.
    io_thread_->stop();

    // Connections still being read go first, without calling back into a dying object.
    if (server_)
    {
        for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>())
            socket->disconnect(this);
        pending_.clear();
        delete server_;
        server_ = nullptr;
    }

    const bool was_locked = lock_file_->isLocked();
    if (was_locked)
        lock_file_->unlock();
    lock_file_.reset();
    if (was_locked)
        QFile::remove(lock_file_name_);

    io_task_runner_.reset();
    ui_task_runner_.reset();
    locale_loader_.reset();
    crypto_initializer_.reset();
    io_thread_.reset();
}

void Application::quitOnLastWindowClosed()
{
    connect(this, &QGuiApplication::lastWindowClosed, this, []() { QCoreApplication::quit(); });
}

QString Application::serverName() const
{
    return folder_ + QLatin1Char('/') + id_;
}

bool Application::isRunning()
{
    if (folder_.isEmpty())
    {
        // Without a lock nothing shows another copy: run rather than refuse to start.
        LOG(ERROR) << "No lock file can be made; running without the single-instance check";
        return false;
    }

    if (!lock_file_->tryLock(0))
    {
        if (lock_file_->error() == QLockFile::LockFailedError)
            return true;

        LOG(ERROR) << "Could not create the lock file " << lock_file_name_ << " (error "
                   << static_cast<int>(lock_file_->error())
                   << "); running without the single-instance check";
        return false;
    }

    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(kMaxPendingConnections);

    // The lock is ours, so a socket file left by a crashed instance is stale: unlike a pipe, it
    // outlives its process and would make listen() fail.
    QLocalServer::removeServer(serverName());

    if (server_->listen(serverName()))
    {
        connect(server_, &QLocalServer::newConnection, this, &Application::onNewConnection);
    }
    else
    {
        LOG(ERROR) << "IPC server is not running on channel " << server_->serverName() << ": "
                   << server_->errorString();
    }

    return false;
}

void Application::sendMessage(const QByteArray& message)
{
    if (server_)
    {
        LOG(ERROR) << "Attempt to send a message from the first instance of the application";
        return;
    }

    auto socket = std::make_unique<QLocalSocket>();

    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt)
    {
        socket->connectToServer(serverName(), QIODevice::ReadWrite);
        if (socket->waitForConnected(kConnectTimeoutMs) || attempt == kConnectAttempts)
            break;

        QThread::msleep(kConnectRetryDelayMs);
    }

    if (socket->state() != QLocalSocket::ConnectedState)
    {
        LOG(ERROR) << "Could not connect to server";
        return;
    }

    {
        QDataStream stream(socket.get());
        stream.setByteOrder(QDataStream::BigEndian);
        stream << static_cast<quint32>(message.size());
        stream.writeRawData(message.constData(), static_cast<int>(message.size()));
    }

    if (!socket->waitForBytesWritten(kWriteTimeoutMs))
    {
        LOG(ERROR) << "Timeout when sending a message";
        return;
    }

    if (!socket->waitForReadyRead(kReadTimeoutMs))
    {
        LOG(ERROR) << "Timeout when reading a message";
        return;
    }

    if (socket->read(2) != kReplyOk)
        LOG(ERROR) << "Unknown status code";
}

void Application::onNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection())
    {
        if (!isSameApplication(socket))
        {
            LOG(ERROR) << "Attempt to connect from unknown application";
            socket->abort();
            socket->deleteLater();
            continue;
        }

        pending_.emplace(socket, PendingMessage());

        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket]()
        {
            auto it = pending_.find(socket);
            if (it != pending_.end())
            {
                if (it->second.size)
                {
                    LOG(ERROR) << "Incomplete message: " << it->second.data.size() << " of "
                               << it->second.size << " bytes";
                }
                else
                {
                    LOG(ERROR) << "Timeout when reading a message";
                }
            }
            dropConnection(socket);
        });
        deadline->start(kMessageDeadlineMs);

        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { readMessage(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket]()
        {
            auto it = pending_.find(socket);
            if (it != pending_.end() && it->second.size)
            {
                LOG(ERROR) << "Incomplete message: " << it->second.data.size() << " of "
                           << it->second.size << " bytes";
            }
            dropConnection(socket);
        });

        readMessage(socket);
    }
}

void Application::readMessage(QLocalSocket* socket)
{
    auto it = pending_.find(socket);
    if (it == pending_.end())
        return;
    PendingMessage& pending = it->second;

    if (!pending.size)
    {
        if (socket->bytesAvailable() < static_cast<qint64>(sizeof(quint32)))
            return;

        quint32 size = 0;
        QDataStream stream(socket);
        stream.setByteOrder(QDataStream::BigEndian);
        stream >> size;

        if (size == 0 || size > kMaxMessageSize)
        {
            LOG(ERROR) << "Message has an incorrect size: " << size;
            dropConnection(socket);
            return;
        }
        pending.size = size;
    }

    const qint64 wanted = static_cast<qint64>(pending.size) - pending.data.size();
    pending.data.append(socket->read(wanted));
    if (pending.data.size() < static_cast<qint64>(pending.size))
        return;

    const QByteArray message = std::move(pending.data);
    pending_.erase(it);

    // The reply goes out before the connection closes; the deadline ends a peer that does not
    // take it.
    socket->write(kReplyOk);
    socket->disconnectFromServer();

    emit messageReceived(message);
}

void Application::dropConnection(QLocalSocket* socket)
{
    // Safe to reach twice (the deadline and the hang-up): abort and deleteLater both are.
    pending_.erase(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace qt_base
