#ifndef CLIENT_UI_SESSION_WINDOW_H
#define CLIENT_UI_SESSION_WINDOW_H

#include "client/config.h"
#include "client/status_window.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QDialog;

namespace common {
class StatusDialog;
} // namespace common

namespace client {

class Client;
class ClientProxy;
class StatusWindowProxy;

// The base of every session window: asks for missing credentials, lets the subclass build its
// session core and starts it on the IO thread, shows the connection's progress and errors in a
// status dialog, and stops the session when the window closes.
class SessionWindow : public QWidget, public StatusWindow
{
    Q_OBJECT

public:
    explicit SessionWindow(QWidget* parent = nullptr);
    ~SessionWindow() override;

    // False when nothing was started; the opener then closes the window.
    bool connectToHost(Config config);

    static QString netErrorToString(base::NetworkChannel::ErrorCode error_code);
    static QString authErrorToString(base::Authenticator::ErrorCode error_code);
    static QString sessionTypeToString(proto::SessionType session_type);

    // The connection status dialog; null until the session has started.
    QDialog* statusDialog() const;

signals:
    void stateOnConnected(const client::Config& config, const client::PeerConfig& peer_config);
    void stateOnAccessDenied(const client::Config& config);

protected:
    // Builds the session core of the subclass's type, with its window proxies stored in it.
    virtual std::unique_ptr<Client> createClient() = 0;

    void closeEvent(QCloseEvent* event) override;

    // StatusWindow implementation.
    void onStarted(const std::u16string& address_or_id) override;
    void onStopped() override;
    void onConnected(const PeerConfig& peer_config) override;
    void onDisconnected(base::NetworkChannel::ErrorCode error_code) override;
    void onAccessDenied(base::Authenticator::ErrorCode error_code) override;
    void onRouterError(const RouterController::Error& error) override;

private:
    void setSessionTitle(const Config& config);
    void showError(const QString& message);

    std::shared_ptr<StatusWindowProxy> status_window_proxy_;
    std::unique_ptr<ClientProxy> client_proxy_;
    QPointer<common::StatusDialog> status_dialog_;
};

} // namespace client

#endif // CLIENT_UI_SESSION_WINDOW_H
