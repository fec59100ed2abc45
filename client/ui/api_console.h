#ifndef CLIENT_UI_API_CONSOLE_H
#define CLIENT_UI_API_CONSOLE_H

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace client {

// The client side of the web account: posts a JSON login to the web service named by the
// client setting "ApiServer" and reports the checked reply through replyfinished. HTTPS with
// certificate checks unless the setting names plain http explicitly.
class ApiConsole final : public QObject
{
    Q_OBJECT

public:
    explicit ApiConsole(QObject* parent = nullptr);
    ~ApiConsole() final;

    void startUserLogin(const QString& user, const QString& passwd, const QString& token);

    // Checks the reply envelope; on success |error_string| stays empty and the result is the
    // reply's "data" object, else |error_string| tells why and the result is empty.
    static QJsonObject parseReply(const QByteArray& reply, QString* error_string);

    // The login address under |api_server|: an address without a scheme means https; any scheme
    // but https and http gives an invalid URL.
    static QUrl loginUrl(const QString& api_server);

signals:
    // Once for every request that finishes while the console exists.
    void replyfinished(const QString& errorString, const QJsonObject& result);

private:
    void request(const QUrl& url, const QByteArray& body);

    QNetworkAccessManager* manager_ = nullptr;

    Q_DISABLE_COPY(ApiConsole)
};

} // namespace client

#endif // CLIENT_UI_API_CONSOLE_H
