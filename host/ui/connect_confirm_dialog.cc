/*
 * Shows who wants to connect and turns a button, or the end of a countdown, into an accepted or
 * rejected dialog result. The constructor fixes the default outcome and the starting seconds from
 * the request, then a one-second timer drives onTimeout(), which rewrites the label until the time
 * is up. The button and timer paths both stop the timer before they set the result.
 */
#include "host/ui/connect_confirm_dialog.h"

#include "common/ui/session_type.h"
#include "ui_connect_confirm_dialog.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace host {

namespace {

constexpr int kDefaultRejectSeconds = 60;

// A name from the connecting peer: shortened, then escaped, so it shows as plain text and
// cannot inject markup into the rich-text question.
QString peerName(const std::string& name)
{
    QString text = QString::fromStdString(name);
    // Cutting comes before escaping, so an entity such as &lt; cannot be cut in half. A name of
    // 500 characters becomes 63 of them plus the ellipsis, 64 in all.
    if (text.size() > ConnectConfirmDialog::kMaxNameLength)
        text = text.left(ConnectConfirmDialog::kMaxNameLength - 1) + QChar(0x2026);
    return text.toHtmlEscaped();
}

} // namespace

ConnectConfirmDialog::ConnectConfirmDialog(
    const proto::internal::ConnectConfirmationRequest& request, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::ConnectConfirmDialog>()),
      timer_(new QTimer(this)),
      auto_accept_(request.timeout() != 0)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);

    connect(timer_, &QTimer::timeout, this, &ConnectConfirmDialog::onTimeout);
    connect(ui->button_box, &QDialogButtonBox::clicked,
            this, &ConnectConfirmDialog::onButtonBoxClicked);

    // The time-out is in milliseconds and is cut to whole seconds: 10000 gives 10, and 500 gives
    // 0, which the first tick then ends.
    seconds_left_ = auto_accept_ ? static_cast<int>(request.timeout() / 1000) : kDefaultRejectSeconds;

    // The three texts go into one arg() call, which replaces the markers in a single pass. With
    // chained calls a peer name containing %2 would itself be filled in.
    message_ = tr("User %1 (%2) is trying to connect to your computer with %3 session type.")
        .arg(QStringLiteral("<b>") + peerName(request.user_name()) + QStringLiteral("</b>"),
             QStringLiteral("<b>") + peerName(request.computer_name()) + QStringLiteral("</b>"),
             QStringLiteral("<b>") +
                 common::sessionTypeToLocalizedString(request.session_type()).toHtmlEscaped() +
                 QStringLiteral("</b>"));
    question_ = tr("Allow the connection?");

    updateMessage();
    timer_->start(1000);

    // Runs once the event loop is reached. With this as the context object, the call is dropped if
    // the dialog is destroyed first.
    QTimer::singleShot(0, this, [this]() {
        // The wrapped message decides the height; make room for all of it before centring.
        adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen())
        {
            const QSize size = screen->geometry().size();
            move(size.width() / 2 - width() / 2, size.height() / 2 - height() / 2);
        }
    });
}

ConnectConfirmDialog::~ConnectConfirmDialog() = default;

void ConnectConfirmDialog::onButtonBoxClicked(QAbstractButton* button)
{
    timer_->stop();
    if (ui->button_box->standardButton(button) == QDialogButtonBox::Yes)
        accept();
    else
        reject();
    // The result is already set and the dialog hidden by now; closing does not change the result.
    close();
}

void ConnectConfirmDialog::onTimeout()
{
    // Counts down before testing: from 10, the tenth tick reaches 0 and ends the dialog, so a text
    // with 0 seconds appears only when the countdown starts there.
    --seconds_left_;
    if (seconds_left_ < 1)
    {
        timer_->stop();
        if (auto_accept_)
            accept();
        else
            reject();
        close();
        return;
    }
    updateMessage();
}

void ConnectConfirmDialog::updateMessage()
{
    QString countdown;
    if (auto_accept_)
        countdown = tr("The connection will be automatically accepted after %n seconds.", "", seconds_left_);
    else
        countdown = tr("The connection will be automatically rejected after %n seconds.", "", seconds_left_);

    ui->label_msg->setText(message_ + QStringLiteral("<br/>") + countdown +
                           QStringLiteral("<br/><b>") + question_ + QStringLiteral("</b>"));
}

} // namespace host
