/*
 * Provides a small HTTP server for tests and a guard that swaps the default TLS configuration.
 * Bytes of a connection gather per socket until a request is complete; it is then recorded and
 * either answered or held until release(). The reply is built from the stored status, body and
 * location at the moment of answering, so setReply() still affects requests being held.
 */
#include "client/ui/web_account_test_util.h"

#include <QSslSocket>

namespace client::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        default: return "Status";
    }
}

} // namespace

ScopedTrust::ScopedTrust(const QSslCertificate& certificate)
    : saved_(QSslConfiguration::defaultConfiguration())
{
    QSslConfiguration configuration = saved_;
    // Replaces the list of authorities instead of adding to it; the other settings stay as saved.
    configuration.setCaCertificates({ certificate });
    QSslConfiguration::setDefaultConfiguration(configuration);
}

ScopedTrust::~ScopedTrust()
{
    // The default is shared by the whole process, so nested guards must end in reverse order to
    // restore the right one.
    QSslConfiguration::setDefaultConfiguration(saved_);
}

FakeWebAccount::FakeWebAccount(const TestCertificate* certificate)
    : certificate_(certificate)
{
    // Port 0 lets the system pick a free port, which baseUrl() then reports.
    listen(QHostAddress::LocalHost, 0);
}

FakeWebAccount::~FakeWebAccount() = default;

void FakeWebAccount::setReply(int status, const QByteArray& body, const QByteArray& location)
{
    status_ = status;
    body_ = body;
    location_ = location;
}

void FakeWebAccount::release()
{
    // Works on a copy because answering closes the socket, and the disconnected handler edits
    // held_. The hold flag is left alone: while it is set, later requests are held again.
    const QList<QTcpSocket*> held = held_;
    held_.clear();
    for (QTcpSocket* socket : held)
        answer(socket);
}

QString FakeWebAccount::baseUrl() const
{
    return QString::fromLatin1(certificate_ ? "https" : "http") + QStringLiteral("://127.0.0.1:") +
           QString::number(serverPort());
}

void FakeWebAccount::incomingConnection(qintptr descriptor)
{
    // A QSslSocket behaves as a plain TCP socket until encryption starts, so one type serves both
    // modes.
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor))
    {
        delete socket;
        return;
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
        // Both containers use the socket's address, so it is dropped from them before the socket
        // goes. A client that gives up therefore also lowers heldCount(). Deletion is deferred
        // because the socket itself is sending this signal.
        buffers_.remove(socket);
        held_.removeAll(socket);
        socket->deleteLater();
    });
    // A client that refuses the certificate drops the connection without a request.
    connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), socket,
            [socket]() { socket->abort(); });

    if (certificate_)
    {
        socket->setLocalCertificate(certificate_->certificate);
        socket->setPrivateKey(certificate_->key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->startServerEncryption();
    }
}

void FakeWebAccount::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();

    // Not HTTP (a TLS handshake sent to the plain server, say): refused as a web server would.
    if (!buffer.isEmpty() && (buffer[0] < 'A' || buffer[0] > 'Z'))
    {
        buffer.clear();
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }

    // Without the blank line the headers are incomplete: the bytes stay in the buffer for the next
    // readyRead.
    const int header_end = buffer.indexOf("\r\n\r\n");
    if (header_end < 0)
        return;

    Request request;
    // Splitting at "\n" leaves a "\r" on each line, which trimmed() removes. value() yields an
    // empty string where a part is absent.
    const QList<QByteArray> lines = buffer.left(header_end).split('\n');
    const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
    request.method = request_line.value(0);
    request.target = request_line.value(1);
    for (int i = 1; i < lines.size(); ++i)
    {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }

    // No Content-Length means no body. With header_end at 100 and a length of 20, the request is
    // complete at 124 bytes, counting the four of the blank line.
    const int length = request.headers.value("content-length", "0").toInt();
    if (buffer.size() < header_end + 4 + length)
        return;
    request.body = buffer.mid(header_end + 4, length);
    buffer.clear();
    requests_.append(request);

    if (hold_)
        held_.append(socket);
    else
        answer(socket);
}

void FakeWebAccount::answer(QTcpSocket* socket)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status_) + ' ' + reasonPhrase(status_) +
                          (location_.isEmpty() ? QByteArray() : "\r\nLocation: " + location_) +
                          "\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
    socket->write(response);
    // Pending data is still written before the connection closes.
    socket->disconnectFromHost();
}

} // namespace client::test
