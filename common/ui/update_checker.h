#ifndef COMMON_UI_UPDATE_CHECKER_H
#define COMMON_UI_UPDATE_CHECKER_H

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <chrono>

namespace common {

class UpdateCheckerImpl;

// Asks the update server once, on a worker thread of its own, whether a newer version of a
// package exists. Lives on the caller's thread; finished() arrives there with the reply's body
// (empty when the request failed). Usage: construct, connect finished(), setUpdateServer(),
// setPackageName(), start().
class UpdateChecker final : public QObject
{
    Q_OBJECT

public:
    explicit UpdateChecker(QObject* parent = nullptr);
    ~UpdateChecker() final;

    // A server address without a scheme means https; plain http only when the address names it.
    void setUpdateServer(const QString& update_server);
    void setPackageName(const QString& package_name);
    // A request that makes no progress for this long fails (30 seconds unless set).
    void setTransferTimeout(std::chrono::milliseconds timeout);
    void start();

signals:
    void finished(const QByteArray& result);

private:
    QPointer<QThread> thread_;
    QPointer<UpdateCheckerImpl> impl_;
    bool started_ = false;

    Q_DISABLE_COPY(UpdateChecker)
};

} // namespace common

#endif // COMMON_UI_UPDATE_CHECKER_H
