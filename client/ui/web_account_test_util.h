#ifndef CLIENT_UI_WEB_ACCOUNT_TEST_UTIL_H
#define CLIENT_UI_WEB_ACCOUNT_TEST_UTIL_H

#include "common/ui/test_certificate_test_util.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace client::test {

using common::TestCertificate;
using common::makeTestCertificate;

// Trusts |certificate| as the only certificate authority while it lives.
class ScopedTrust
{
public:
    explicit ScopedTrust(const QSslCertificate& certificate);
    ~ScopedTrust();

private:
    const QSslConfiguration saved_;
};

// Stands in for the web service of the account login on 127.0.0.1: answers every request with
// the reply set for it, over plain HTTP or, with a certificate, over TLS. Serves while the test's
// thread runs Qt events.
class FakeWebAccount final : public QTcpServer
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QHash<QByteArray, QByteArray> headers; // Names in lower case.
        QByteArray body;
    };

    explicit FakeWebAccount(const TestCertificate* certificate = nullptr);
    ~FakeWebAccount() final;

    // |location| makes the reply a redirect.
    void setReply(int status, const QByteArray& body, const QByteArray& location = QByteArray());
    // Held requests are answered only by release().
    void setHold(bool hold) { hold_ = hold; }
    void release();

    // "http://127.0.0.1:<port>" or "https://...".
    QString baseUrl() const;
    const QList<Request>& requests() const { return requests_; }
    int heldCount() const { return held_.size(); }

protected:
    void incomingConnection(qintptr descriptor) final;

private:
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket);

    const TestCertificate* certificate_;
    int status_ = 200;
    QByteArray body_;
    QByteArray location_;
    bool hold_ = false;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<QTcpSocket*> held_;
    QList<Request> requests_;
};

} // namespace client::test

#endif // CLIENT_UI_WEB_ACCOUNT_TEST_UTIL_H
