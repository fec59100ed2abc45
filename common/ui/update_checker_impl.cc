/*
 * Asks the update server for a package's update information and reports through finished(), with
 * the body on success and an empty array on failure. start() builds the URL and sends the request,
 * and onReplyFinished() takes the answer. UpdateChecker ends the worker's thread on finished(), so
 * each way out of a check has to emit it.
 */
#include "common/ui/update_checker_impl.h"

#include "base/logging.h"
#include "common/ui/current_version.h"
#include "common/ui/update_server_url.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace common {

UpdateCheckerImpl::UpdateCheckerImpl(QObject* parent)
    : QObject(parent)
{
    LOG(INFO) << "Ctor";
}

UpdateCheckerImpl::~UpdateCheckerImpl()
{
    LOG(INFO) << "Dtor";
}

void UpdateCheckerImpl::start()
{
    // Created here rather than in the constructor, so that it is made on the thread that runs
    // start().
    network_manager_ = new QNetworkAccessManager(this);
    network_manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    connect(network_manager_, &QNetworkAccessManager::finished, this,
            &UpdateCheckerImpl::onReplyFinished);

    QUrl url = updateServerUrl(update_server_);
    if (!url.isValid())
    {
        LOG(WARNING) << "Error checking for updates: unsupported update server address \""
                     << update_server_.toStdString() << "\" (https, or http named explicitly)";
        emit finished(QByteArray());
        return;
    }

    // Extends the server's own path: "/api/ravlin" becomes "/api/ravlin/update". setQuery() then
    // replaces any query the address had.
    url.setPath(url.path(QUrl::FullyDecoded) + QLatin1String("/update"), QUrl::DecodedMode);
    url.setQuery(QString("package=%1&version=%2")
                     .arg(package_name_, QString::fromStdString(currentVersion().toString(3))));

    LOG(INFO) << "Start checking for updates. Url: " << url.toString().toStdString();

    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(transfer_timeout_.count()));
    network_manager_->get(request);
}

void UpdateCheckerImpl::onReplyFinished(QNetworkReply* reply)
{
    // An HTTP error status such as 500 counts as an error too, so its body is dropped.
    if (reply->error() != QNetworkReply::NoError)
    {
        LOG(WARNING) << "Error checking for updates: " << reply->errorString().toStdString()
                     << " (" << reply->error() << ")";
        emit finished(QByteArray());
    }
    else
    {
        LOG(INFO) << "Checking is finished";
        emit finished(reply->readAll());
    }

    reply->deleteLater();
}

} // namespace common
