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
#include <QDataStream>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <filesystem>
#include <string>

#include <sys/socket.h>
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
constexpr int kHeaderTimeoutMs = 30000;
constexpr int kDisconnectTimeoutMs = 1000;
constexpr quint32 kMaxMessageSize = 1024 * 1024;
const QByteArray kReplyOk = QByteArrayLiteral("OK");

// The peer must be a process of the same user running exactly the same executable file.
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

    return peer_path == own_path;
}

} // namespace

Application::Application(int& argc, char* argv[])
    : QApplication(argc, argv)
{
    LOG(INFO) << "Ctor";

    // One instance per user: the lock and the socket live in the user's private runtime folder
    // (mode 0700), and the identifier carries the uid.
    const QString session_id = QString::number(getuid());

    folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder_.endsWith(QLatin1Char('/')))
        folder_.chop(1);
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

QString Application::serverName() const
{
    return folder_ + QLatin1Char('/') + id_;
}

bool Application::isRunning()
{
    if (!lock_file_->tryLock(0))
    {
        if (lock_file_->error() != QLockFile::LockFailedError)
        {
            LOG(ERROR) << "Could not create the lock file " << lock_file_name_ << " (error "
                       << static_cast<int>(lock_file_->error()) << ")";
        }
        return true;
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
    std::unique_ptr<QLocalSocket> socket(server_->nextPendingConnection());
    if (!socket)
    {
        LOG(ERROR) << "Invalid socket";
        return;
    }

    if (!isSameApplication(socket.get()))
    {
        LOG(ERROR) << "Attempt to connect from unknown application";
        return;
    }

    while (socket->bytesAvailable() < static_cast<qint64>(sizeof(quint32)))
    {
        // A peer that stays connected but silent is dropped rather than holding the Qt thread.
        if (socket->state() == QLocalSocket::UnconnectedState ||
            !socket->waitForReadyRead(kHeaderTimeoutMs))
        {
            return;
        }
    }

    quint32 size = 0;
    {
        QDataStream stream(socket.get());
        stream.setByteOrder(QDataStream::BigEndian);
        stream >> size;
    }

    if (size == 0 || size > kMaxMessageSize)
    {
        LOG(ERROR) << "Message has an incorrect size: " << size;
        return;
    }

    QByteArray message(static_cast<int>(size), Qt::Uninitialized);
    qint64 received = 0;

    for (;;)
    {
        qint64 count = socket->read(message.data() + received, size - received);
        if (count < 0)
        {
            LOG(ERROR) << "Could not read message";
            return;
        }

        received += count;
        if (received == size || !socket->waitForReadyRead(kReadTimeoutMs))
            break;
    }

    // A message cut short is dropped: its sender gets no "OK" and nothing is emitted.
    if (received != size)
    {
        LOG(ERROR) << "Incomplete message: " << received << " of " << size << " bytes";
        return;
    }

    socket->write(kReplyOk);
    socket->waitForBytesWritten(kWriteTimeoutMs);
    socket->waitForDisconnected(kDisconnectTimeoutMs);

    emit messageReceived(message);
}

} // namespace qt_base
