#include "client/ui/web_account_test_util.h"

#include <QSslSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace client::test {

namespace {

QByteArray bioToBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<int>(size));
}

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

TestCertificate makeTestCertificate()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x509 = X509_new();
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509), 24 * 3600);
    X509_set_pubkey(x509, key);

    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x509, name);

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
    const char* const extensions[][2] = { { "subjectAltName", "IP:127.0.0.1" },
                                          { "basicConstraints", "critical,CA:TRUE" },
                                          { "keyUsage", "critical,digitalSignature,keyCertSign" } };
    for (const auto& extension : extensions)
    {
        X509_EXTENSION* ex = X509V3_EXT_conf(nullptr, &context, extension[0], extension[1]);
        X509_add_ext(x509, ex, -1);
        X509_EXTENSION_free(ex);
    }
    X509_sign(x509, key, EVP_sha256());

    BIO* cert_bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(cert_bio, x509);
    BIO* key_bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr);

    TestCertificate result;
    result.certificate = QSslCertificate(bioToBytes(cert_bio), QSsl::Pem);
    result.key = QSslKey(bioToBytes(key_bio), QSsl::Ec, QSsl::Pem);

    BIO_free(cert_bio);
    BIO_free(key_bio);
    X509_free(x509);
    EVP_PKEY_free(key);
    return result;
}

ScopedTrust::ScopedTrust(const QSslCertificate& certificate)
    : saved_(QSslConfiguration::defaultConfiguration())
{
    QSslConfiguration configuration = saved_;
    configuration.setCaCertificates({ certificate });
    QSslConfiguration::setDefaultConfiguration(configuration);
}

ScopedTrust::~ScopedTrust()
{
    QSslConfiguration::setDefaultConfiguration(saved_);
}

FakeWebAccount::FakeWebAccount(const TestCertificate* certificate)
    : certificate_(certificate)
{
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
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor))
    {
        delete socket;
        return;
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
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

    const int header_end = buffer.indexOf("\r\n\r\n");
    if (header_end < 0)
        return;

    Request request;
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
    socket->disconnectFromHost();
}

} // namespace client::test
