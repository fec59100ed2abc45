/*
 * Sends a login to the configured web service as a JSON POST and turns the outcome into one
 * replyfinished signal. startUserLogin() reads the setting, loginUrl() builds the address,
 * request() posts the body, and parseReply() checks what comes back. An empty error string in the
 * signal means success, so the failure paths have to supply a text. The outcome arrives through
 * the event loop, also for an address that is refused before anything is sent.
 */
#include "client/ui/api_console.h"

#include "base/logging.h"
#include "client/ui/client_settings.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace client {

namespace {

const char kLoginPath[] = "/api/ravlin/userlogin";

QString responseFormatError()
{
    return QStringLiteral("Response format error");
}

} // namespace

ApiConsole::ApiConsole(QObject* parent)
    : QObject(parent)
{
    LOG(INFO) << "Ctor";
}

ApiConsole::~ApiConsole()
{
    LOG(INFO) << "Dtor";
}

// static
QUrl ApiConsole::loginUrl(const QString& api_server)
{
    QString text = api_server.trimmed();
    // Without a scheme, "acc.example.test:8443" could be parsed with the host name as the scheme,
    // so https is put in front before parsing.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));

    QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
    {
        return QUrl();
    }

    // Appends to the configured path, so "/gate" becomes "/gate/api/ravlin/userlogin". Reading the
    // path fully decoded and setting it in decoded mode belong together: a percent sign in it is
    // then encoded once.
    url.setPath(url.path(QUrl::FullyDecoded) + QLatin1String(kLoginPath), QUrl::DecodedMode);
    return url;
}

void ApiConsole::startUserLogin(const QString& user, const QString& passwd, const QString& token)
{
    // Read at each login instead of being kept in the console.
    const QString api_server = ClientSettings().apiServer();
    const QUrl url = loginUrl(api_server);

    if (!url.isValid())
    {
        LOG(WARNING) << "Invalid web service address: " << api_server.toStdString();
        // Reported like any other failure: later, through the signal.
        QTimer::singleShot(0, this, [this]() {
            emit replyfinished(tr("Invalid web service address"), QJsonObject());
        });
        return;
    }

    QJsonObject object;
    object.insert(QStringLiteral("user"), user);
    object.insert(QStringLiteral("passwd"), passwd);
    object.insert(QStringLiteral("token"), token);

    // The address only: a user name or password written into the setting stays out of the log.
    LOG(INFO) << "Start user logining. Url: "
              << url.toString(QUrl::RemoveUserInfo).toStdString();

    request(url, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

void ApiConsole::request(const QUrl& url, const QByteArray& body)
{
    // Each request has its own manager, so overlapping logins answer separately; manager_ points
    // to the newest. As children of the console they are destroyed with it, and a pending reply
    // then raises no signal.
    manager_ = new QNetworkAccessManager(this);
    // Redirects are followed, but never from https down to http.
    manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

    connect(manager_, &QNetworkAccessManager::finished, this, [this](QNetworkReply* reply) {
        // HTTP failures such as 404 also land here, so their bodies are not parsed.
        if (reply->error() != QNetworkReply::NoError)
        {
            LOG(WARNING) << "Error request: " << reply->errorString().toStdString() << " ("
                         << static_cast<int>(reply->error()) << ")";
            emit replyfinished(reply->errorString(), QJsonObject());
        }
        else
        {
            LOG(INFO) << "request is finished";

            QString error_string;
            const QJsonObject result = parseReply(reply->readAll(), &error_string);
            if (error_string.isEmpty())
            {
                emit replyfinished(QString(), result);
            }
            else
            {
                LOG(WARNING) << error_string.toStdString();
                emit replyfinished(error_string, QJsonObject());
            }
        }

        // The manager is still emitting finished for this reply, so it must not be deleted
        // directly.
        reply->deleteLater();
    });

    QNetworkRequest network_request(url);
    network_request.setRawHeader("Accept", "application/json");
    network_request.setRawHeader("Content-Type", "application/json");
    manager_->post(network_request, body);
}

// static
QJsonObject ApiConsole::parseReply(const QByteArray& reply, QString* error_string)
{
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &parse_error);

    // Success is recognized by an empty text, so a refusal with an empty "desc" gets the general
    // message. For the same reason the caller must pass in an empty string: success does not clear
    // it.
    auto fail = [error_string]() {
        if (error_string->isEmpty())
            *error_string = responseFormatError();
        return QJsonObject();
    };

    if (document.isNull() || parse_error.error != QJsonParseError::NoError || !document.isObject())
        return fail();

    const QJsonObject object = document.object();
    if (!object.contains(QLatin1String("code")) || !object.contains(QLatin1String("desc")))
        return fail();

    const QJsonValue code = object.value(QLatin1String("code"));
    const QJsonValue desc = object.value(QLatin1String("desc"));
    if (!code.isDouble() || !desc.isString())
        return fail();

    // A missing "data", or one that is not an object, gives an empty result and still counts as
    // success.
    if (code.toInt(0) == 0)
        return object.value(QLatin1String("data")).toObject();

    *error_string = desc.toString();
    return fail();
}

} // namespace client
