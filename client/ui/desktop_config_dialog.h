#ifndef CLIENT_UI_DESKTOP_CONFIG_DIALOG_H
#define CLIENT_UI_DESKTOP_CONFIG_DIALOG_H

#include "proto/common.pb.h"
#include "proto/desktop_session.pb.h"

#include <QDialog>

#include <memory>

class QAbstractButton;

namespace Ui {
class DesktopConfigDialog;
} // namespace Ui

namespace client {

// Edits the feature switches of a desktop session's configuration; hands the result back with
// configChanged when the user confirms.
class DesktopConfigDialog final : public QDialog
{
    Q_OBJECT

public:
    DesktopConfigDialog(proto::SessionType session_type, const proto::DesktopConfig& config,
                        QWidget* parent);
    ~DesktopConfigDialog() final;

    // The configuration as it stands after normalisation and the user's edits so far.
    const proto::DesktopConfig& config() const { return config_; }

signals:
    void configChanged(const proto::DesktopConfig& config);

public slots:
    void onButtonBoxClicked(QAbstractButton* button);

private:
    std::unique_ptr<Ui::DesktopConfigDialog> ui;
    proto::DesktopConfig config_;
};

} // namespace client

#endif // CLIENT_UI_DESKTOP_CONFIG_DIALOG_H
