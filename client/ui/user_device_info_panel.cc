/*
 * Shows one device's name and address in a frame and turns mouse actions into signals. The two
 * labels are the only storage: the setters write their text, the getters read it back, and both
 * signals carry the address label's text at that moment.
 */
#include "client/ui/user_device_info_panel.h"

#include "client/ui/device_info.h"
#include "client/ui/sys_info_resources.h"
#include "ui_user_device_info_panel.h"

#include <QMouseEvent>
#include <QPushButton>

namespace client {

namespace {

// A type selector in a style sheet also matches subclasses, so QLabel children, being QFrames,
// take this background too.
const QString kHoverStyle = QStringLiteral("QFrame {background-color:#E5F0FA;}");
const QString kNormalStyle = QStringLiteral("QFrame {background-color:#F7FAFC;}");

} // namespace

UserDeviceInfoPanel::UserDeviceInfoPanel(QWidget* parent)
    : QFrame(parent),
      ui(std::make_unique<Ui::UserDeviceInfoPanel>())
{
    // The delete icon lies among the client's images.
    initSysInfoResources();
    // Must follow the resource registration, because the form loads its icon here, and precede
    // connect(), which needs the button it creates.
    ui->setupUi(this);

    connect(ui->button_delete, &QPushButton::clicked, this, [this]()
    {
        emit deleteCollection(address());
    });
}

UserDeviceInfoPanel::~UserDeviceInfoPanel() = default;

void UserDeviceInfoPanel::setDeviceInfo(const DeviceInfo& device)
{
    setAddress(QString::fromStdU16String(device.userId));
    setComputerName(QString::fromStdU16String(device.computerName));
}

void UserDeviceInfoPanel::setAddress(const QString& address)
{
    ui->label_address->setText(address);
}

void UserDeviceInfoPanel::setComputerName(const QString& computer_name)
{
    ui->label_hostname->setText(computer_name);
}

QString UserDeviceInfoPanel::address() const
{
    return ui->label_address->text();
}

QString UserDeviceInfoPanel::computerName() const
{
    return ui->label_hostname->text();
}

void UserDeviceInfoPanel::enterEvent(QEvent* event)
{
    setStyleSheet(kHoverStyle);
    QFrame::enterEvent(event);
}

void UserDeviceInfoPanel::leaveEvent(QEvent* event)
{
    setStyleSheet(kNormalStyle);
    QFrame::leaveEvent(event);
}

void UserDeviceInfoPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Directly connected slots run before the base handler below, so they must not delete the
    // panel outright.
    emit clickItem(address());
    QFrame::mouseDoubleClickEvent(event);
}

} // namespace client
