#ifndef CLIENT_UI_USER_DEVICE_INFO_PANEL_H
#define CLIENT_UI_USER_DEVICE_INFO_PANEL_H

#include <QFrame>

#include <memory>

namespace Ui {
class UserDeviceInfoPanel;
} // namespace Ui

namespace client {

struct DeviceInfo;

// One favourite computer on the main window's device page: its name above its address, and a
// button that removes it from the favourites.
class UserDeviceInfoPanel final : public QFrame
{
    Q_OBJECT

public:
    explicit UserDeviceInfoPanel(QWidget* parent = nullptr);
    ~UserDeviceInfoPanel() final;

    // Shows the computer name and the address of |device|.
    void setDeviceInfo(const DeviceInfo& device);
    void setAddress(const QString& address);
    void setComputerName(const QString& computer_name);
    QString address() const;
    QString computerName() const;

signals:
    // The delete button was clicked; carries the address shown.
    void deleteCollection(const QString& address);
    // The panel was double-clicked; carries the address shown.
    void clickItem(const QString& address);

protected:
    void enterEvent(QEvent* event) final;
    void leaveEvent(QEvent* event) final;
    void mouseDoubleClickEvent(QMouseEvent* event) final;

private:
    std::unique_ptr<Ui::UserDeviceInfoPanel> ui;

    Q_DISABLE_COPY(UserDeviceInfoPanel)
};

} // namespace client

#endif // CLIENT_UI_USER_DEVICE_INFO_PANEL_H
