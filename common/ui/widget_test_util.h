#ifndef COMMON_UI_WIDGET_TEST_UTIL_H
#define COMMON_UI_WIDGET_TEST_UTIL_H

#include "common/ui/test_certificate_test_util.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <vector>

class QTcpSocket;
class QWidget;

namespace common {

// Saves a picture of |widget| as <name>.png into $ORVEL_SCREENSHOT_DIR when that is set.
void saveScreenshot(QWidget* widget, const QString& name);

// A small HTTP/1.1 server on 127.0.0.1 standing in for the update server: every path answers
// with the response set for it (404 otherwise). Plain or, with a certificate, TLS. Lives on the
// test's thread and serves while that thread runs Qt events.
class TestHttpServer final : public QTcpServer
{
    Q_OBJECT

public:
    struct Response
    {
        Response() = default;
        Response(int status, QByteArray body, QByteArray location = QByteArray(),
                 bool hold = false)
            : status(status), body(std::move(body)), location(std::move(location)), hold(hold)
        {
        }

        int status = 200;
        QByteArray body;
        QByteArray location;   // For redirects.
        bool hold = false;     // Answer only after release().
    };

    explicit TestHttpServer(const TestCertificate* certificate = nullptr);
    ~TestHttpServer() final;

    void setResponse(const QString& path, const Response& response);
    // Answers the held requests.
    void release();

    // "http://127.0.0.1:<port>" or "https://...".
    QString baseUrl() const;
    quint16 port() const { return serverPort(); }

    // Request targets (path and query) in arrival order.
    const QStringList& requests() const { return requests_; }
    int heldCount() const { return held_.size(); }

protected:
    void incomingConnection(qintptr descriptor) final;

private:
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);

    const TestCertificate* certificate_;
    QHash<QString, Response> responses_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<QPair<QTcpSocket*, Response>> held_;
    QStringList requests_;
};

// Answers the message boxes and file dialogs that modal code opens while the test waits.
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

    // Button to press in a message box, by its title (Ok when not set).
    void setAnswer(const QString& title, int standard_button);
    // File dialogs: accept with this file, or cancel when empty.
    void setFileName(const QString& file_name) { file_name_ = file_name; }

    const std::vector<Seen>& seen() const { return seen_; }

private:
    void onTimer();

    QTimer timer_;
    QHash<QString, int> answers_;
    QString file_name_;
    std::vector<Seen> seen_;
};

} // namespace common

#endif // COMMON_UI_WIDGET_TEST_UTIL_H
