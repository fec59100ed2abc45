#ifndef COMMON_UI_UPDATE_CHECKER_IMPL_H
#define COMMON_UI_UPDATE_CHECKER_IMPL_H

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

namespace common {

// The worker of UpdateChecker: sends the request and hands back the reply on its thread.
class UpdateCheckerImpl final : public QObject
{
    Q_OBJECT

public:
    explicit UpdateCheckerImpl(QObject* parent = nullptr);
    ~UpdateCheckerImpl() final;

    // Set before the worker's thread starts.
    void setUpdateServer(const QString& update_server) { update_server_ = update_server; }
    void setPackageName(const QString& package_name) { package_name_ = package_name; }
    void setTransferTimeout(std::chrono::milliseconds timeout) { transfer_timeout_ = timeout; }

public slots:
    void start();

signals:
    void finished(const QByteArray& result);

private:
    void onReplyFinished(QNetworkReply* reply);

    QNetworkAccessManager* network_manager_ = nullptr; // Child of the worker.
    QString update_server_;
    QString package_name_;
    std::chrono::milliseconds transfer_timeout_{30000};

    Q_DISABLE_COPY(UpdateCheckerImpl)
};

} // namespace common

#endif // COMMON_UI_UPDATE_CHECKER_IMPL_H
