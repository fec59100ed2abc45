/*
 * Shows each connected client as a row in a tree and turns clicks into signals, without ending a
 * session itself. Each non-empty client list rebuilds the rows and decides which of the lock and
 * pause buttons are visible, while the locked and paused states live in flags that a new list does
 * not reset. The content and title can be collapsed into a strip at the right screen edge and are
 * restored from the geometry saved at that moment. Closing is refused until should_be_closed_ is
 * set, which happens on an empty list or through closeNotifier().
 */
#include "host/ui/notifier_window.h"

#include "base/logging.h"
#include "common/ui/theme_icon.h"
#include "ui_notifier_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace host {

namespace {

constexpr int kKeepOnTopIntervalMs = 3000;

// A tree row that also carries the session's type and id, so onStop() and textChatSessionIds() can
// work from the tree alone, with no second list to keep in step. Both fields are set in the
// initialiser list and hold even when the constructor body returns early.
class SessionTreeItem final : public QTreeWidgetItem
{
public:
    explicit SessionTreeItem(const UserSessionAgent::Client& client)
        : session_type(client.session_type),
          session_id(client.id)
    {
        const char* icon = nullptr;
        switch (client.session_type)
        {
            case proto::SESSION_TYPE_DESKTOP_MANAGE: icon = ":/img/monitor-keyboard.png"; break;
            case proto::SESSION_TYPE_DESKTOP_VIEW: icon = ":/img/monitor.png"; break;
            case proto::SESSION_TYPE_FILE_TRANSFER: icon = ":/img/folder-stand.png"; break;
            case proto::SESSION_TYPE_SYSTEM_INFO: icon = ":/img/computer_info.png"; break;
            case proto::SESSION_TYPE_TEXT_CHAT: icon = ":/img/text-chat.png"; break;
            // An unknown type leaves the row without icon and name, but it keeps its id and can
            // still be disconnected. Returning here also keeps the null icon away from
            // fromLatin1().
            default:
                LOG(ERROR) << "Unexpected session type: " << static_cast<int>(client.session_type);
                return;
        }

        setIcon(0, common::themeIcon(QString::fromLatin1(icon)));
        setText(0, QString::fromStdString(client.computer_name));
    }

    const proto::SessionType session_type;
    const uint32_t session_id;
};

// A rectangle at 10,20 that is 300 wide and 400 high gives "10,20 300x400".
QString rectToString(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

NotifierWindow::NotifierWindow(ProgramVariant variant, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::NotifierWindow>())
{
    LOG(INFO) << "Ctor";
    // Registers the type under the name that the killSession signature uses, so that queued
    // connections can carry it.
    qRegisterMetaType<uint32_t>("uint32_t");
    ui->setupUi(this);

    ui->label_title->installEventFilter(this);
    if (variant == ProgramVariant::MAIN_PROGRAM)
        applyMainProgramLook();
    else
        ui->label_connections->installEventFilter(this);

    connect(ui->button_show_hide, &QPushButton::clicked, this, &NotifierWindow::onShowHidePressed);
    connect(ui->button_voice_chat, &QToolButton::clicked, this, &NotifierWindow::onVoiceChat);
    connect(ui->button_text_chat, &QToolButton::clicked, this, &NotifierWindow::onTextChat);
    connect(ui->button_lock_mouse, &QToolButton::clicked, this, &NotifierWindow::onLockMouse);
    connect(ui->button_lock_keyboard, &QToolButton::clicked, this, &NotifierWindow::onLockKeyboard);
    connect(ui->button_pause, &QToolButton::clicked, this, &NotifierWindow::onPause);
    connect(ui->button_stop, &QToolButton::clicked, this, &NotifierWindow::onStop);

    // onClientListChanged() does not touch these two, so they stay hidden whichever sessions are
    // listed.
    ui->button_text_chat->hide();
    ui->button_voice_chat->hide();

    setAttribute(Qt::WA_TranslucentBackground);

    if (QScreen* screen = QGuiApplication::primaryScreen())
    {
        connect(screen, &QScreen::availableGeometryChanged,
                this, &NotifierWindow::updateWindowPosition);
    }

    QTimer* keep_on_top = new QTimer(this);
    connect(keep_on_top, &QTimer::timeout, this, [this]() {
        // Changing window flags hides a widget in Qt, so the visibility check has to come after
        // this call. The same check brings back a window that was hidden in another way, at the
        // next tick.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (!isVisible())
        {
            show();
            activateWindow();
        }
    });
    keep_on_top->start(kKeepOnTopIntervalMs);

    // Runs from the event loop, after the constructor has returned. With this as the receiver, the
    // call is dropped if the window is destroyed first.
    QTimer::singleShot(15, this, &NotifierWindow::updateWindowPosition);
}

NotifierWindow::~NotifierWindow()
{
    LOG(INFO) << "Dtor";
}

// Rebuilds the rows from scratch instead of merging changes, so they follow the order of the list.
// An empty list closes the window and leaves the old rows in place.
void NotifierWindow::onClientListChanged(const UserSessionAgent::ClientList& clients)
{
    if (clients.empty())
    {
        LOG(INFO) << "Empty session list. Notifier closed";
        emit finished();
        // Has to be set before close(), or closeEvent() would refuse.
        should_be_closed_ = true;
        close();
        return;
    }

    ui->tree->clear();

    bool has_desktop_manage = false;
    bool has_desktop_view = false;

    for (const UserSessionAgent::Client& client : clients)
    {
        if (client.session_type == proto::SESSION_TYPE_DESKTOP_MANAGE)
            has_desktop_manage = true;
        else if (client.session_type == proto::SESSION_TYPE_DESKTOP_VIEW)
            has_desktop_view = true;

        SessionTreeItem* item = new SessionTreeItem(client);
        item->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setFlags(Qt::ItemIsEnabled);
        // The row must be in the tree before setItemWidget() below, which finds the cell through
        // the item's index. The tree owns both the item and the button, so clear() disposes of
        // them on the next list.
        ui->tree->addTopLevelItem(item);

        QToolButton* disconnect_button = new QToolButton(ui->tree);
        disconnect_button->setIcon(common::themeIcon(QStringLiteral(":/img/control-stop.png")));
        disconnect_button->setFixedSize(20, 20);
        disconnect_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        disconnect_button->setToolTip(tr("Disconnect"));
        disconnect_button->setStyleSheet(QStringLiteral(
            "QToolButton { border: 1px solid #FAFAFA; border-radius: 2px; "
            "background: transparent; padding: 1px; }\n"
            "QToolButton:hover { border: 1px solid #AAAAAA; background: #EBEBEB; }\n"
            "QToolButton:pressed { border: 1px solid #AAAAAA; background: #D7D7D7; }"));

        // Copied because the click comes after the loop's client reference is gone.
        const uint32_t session_id = client.id;
        connect(disconnect_button, &QToolButton::clicked, this,
                [this, session_id]() { emit killSession(session_id); });

        ui->tree->setItemWidget(item, 1, disconnect_button);
    }

    // One manage session among several is enough for all three buttons. A view session with a file
    // transfer shows pause alone, and a file transfer by itself shows none.
    ui->button_lock_keyboard->setVisible(has_desktop_manage);
    ui->button_lock_mouse->setVisible(has_desktop_manage);
    ui->button_pause->setVisible(has_desktop_manage || has_desktop_view);

    // Column 1 is sized first because column 0 takes what is left: a viewport of 200 pixels and a
    // button column of 24 give 176 for the name.
    ui->tree->resizeColumnToContents(1);
    ui->tree->setColumnWidth(0, ui->tree->viewport()->width() - ui->tree->columnWidth(1));
}

std::vector<uint32_t> NotifierWindow::textChatSessionIds() const
{
    std::vector<uint32_t> ids;
    for (int i = 0; i < ui->tree->topLevelItemCount(); ++i)
    {
        // The cast relies on the rows being SessionTreeItem objects, which is what
        // onClientListChanged() adds.
        const SessionTreeItem* item = static_cast<const SessionTreeItem*>(ui->tree->topLevelItem(i));
        if (item->session_type == proto::SESSION_TYPE_TEXT_CHAT)
            ids.push_back(item->session_id);
    }
    return ids;
}

void NotifierWindow::onVoiceChat()
{
    voice_chat_ = !voice_chat_;
    emit voiceChat(voice_chat_);
}

void NotifierWindow::onTextChat()
{
    emit textChat();
}

// Flips the flag first and then shows it. The tooltip names what the next click will do, so a
// locked mouse offers "Unlock mouse". The signal goes out last with the new state, true for
// locked.
void NotifierWindow::onLockMouse()
{
    mouse_locked_ = !mouse_locked_;
    if (mouse_locked_)
    {
        ui->button_lock_mouse->setIcon(common::themeIcon(QStringLiteral(":/img/mouse-lock.png")));
        ui->button_lock_mouse->setToolTip(tr("Unlock mouse"));
    }
    else
    {
        ui->button_lock_mouse->setIcon(common::themeIcon(QStringLiteral(":/img/mouse-unlock.png")));
        ui->button_lock_mouse->setToolTip(tr("Lock mouse"));
    }
    emit lockMouse(mouse_locked_);
}

// Works like onLockMouse() but with a flag of its own, so either device can be locked without the
// other.
void NotifierWindow::onLockKeyboard()
{
    keyboard_locked_ = !keyboard_locked_;
    if (keyboard_locked_)
    {
        ui->button_lock_keyboard->setIcon(common::themeIcon(QStringLiteral(":/img/keyboard-lock.png")));
        ui->button_lock_keyboard->setToolTip(tr("Unlock keyboard"));
    }
    else
    {
        ui->button_lock_keyboard->setIcon(common::themeIcon(QStringLiteral(":/img/keyboard.png")));
        ui->button_lock_keyboard->setToolTip(tr("Lock keyboard"));
    }
    emit lockKeyboard(keyboard_locked_);
}

// Follows the same pattern as the locks: the first click sets paused_, shows the start icon with
// "Resume" and emits pause(true).
void NotifierWindow::onPause()
{
    paused_ = !paused_;
    if (paused_)
    {
        ui->button_pause->setIcon(common::themeIcon(QStringLiteral(":/img/control-start.png")));
        ui->button_pause->setToolTip(tr("Resume"));
    }
    else
    {
        ui->button_pause->setIcon(common::themeIcon(QStringLiteral(":/img/control-pause.png")));
        ui->button_pause->setToolTip(tr("Pause"));
    }
    emit pause(paused_);
}

// Asks for the end of each listed session but removes no row. The loop walks the live rows by
// index, so it relies on the tree staying unchanged while killSession is emitted.
void NotifierWindow::onStop()
{
    for (int i = 0; i < ui->tree->topLevelItemCount(); ++i)
    {
        SessionTreeItem* item = static_cast<SessionTreeItem*>(ui->tree->topLevelItem(i));
        LOG(INFO) << "Disconnect session with ID: " << item->session_id;
        emit killSession(item->session_id);
    }
}

void NotifierWindow::applyMainProgramLook()
{
    ui->label_icon->setStyleSheet(QStringLiteral(
        "border-top: 0px solid #A7A7A7;\nborder-left: 0px solid #A7A7A7;\n"
        "border-top-left-radius: 0px;\nbackground: #00B4F4;\npadding: 3px;"));
    ui->button_show_hide->setStyleSheet(QStringLiteral(
        "QPushButton {\nborder-left: 0px solid #A7A7A7;\nborder-bottom: 0px solid #A7A7A7;\n"
        "border-bottom-left-radius: 0px;\nbackground: #00B4F4;\npadding: 3px;\n}\n"
        "QPushButton:hover {\nbackground: #0094D9;\n}"));

    // The product name alone, large and white on blue; it is also the only handle for dragging.
    QFont font(QStringLiteral("Arial Black"), 24);
    font.setWeight(QFont::Normal);
    ui->label_title->setFont(font);
    ui->label_title->setStyleSheet(QStringLiteral(
        "border-top: 1px solid #A7A7A7;\nborder-right: 1px solid #A7A7A7;\ncolor: #ffffff;\n"
        "padding: 3px;\nbackground: #00B4F4;\nfont: 24pt \"Arial Black\";"));
    ui->label_title->setText(QStringLiteral(
        "<html><head/><body><p><span style=\" font-size:10pt;\">Ravlin</span></p></body></html>"));
    ui->label_connections->hide();
}

void NotifierWindow::retranslateUi()
{
    ui->retranslateUi(this);
}

// Closes even while clients are listed. Unlike the empty list path, it does not emit finished().
void NotifierWindow::closeNotifier()
{
    should_be_closed_ = true;
    close();
}

// The content's own visibility serves as the collapsed state, so there is no extra flag to keep in
// step.
void NotifierWindow::onShowHidePressed()
{
    if (ui->content->isVisible())
        hideNotifier();
    else
        showNotifier();
}

// Expands a collapsed window first, so that size() below is the full size. A change of the work
// area therefore also undoes a collapse.
void NotifierWindow::updateWindowPosition()
{
    showNotifier();

    const QRect available = currentAvailableRect();
    const QSize size = this->size();

    // QRect::right() is left + width - 1, hence the + 1. In a 1920x1040 area at 0,0, a 200x300
    // window gets x = 1919 - 200 + 1 = 1720 and y = 1039 - 300 + 1 = 740, which touches both
    // edges.
    const int x = available.right() - size.width() + 1;
    const int y = available.bottom() - size.height() + 1;

    LOG(INFO) << "Notifier window size: " << size.width() << "x" << size.height();
    LOG(INFO) << "Notifier window moved to: " << x << "x" << y;
    move(x, y);
}

// Lets the user drag the frameless window by its labels. The press point is kept in the label's
// own coordinates, and as the label travels with the window, each move event yields just the step
// still to be made.
bool NotifierWindow::eventFilter(QObject* object, QEvent* event)
{
    if (object == ui->label_title || object == ui->label_connections)
    {
        QWidget* label = static_cast<QWidget*>(object);
        switch (event->type())
        {
            case QEvent::MouseButtonPress:
            {
                QMouseEvent* mouse_event = static_cast<QMouseEvent*>(event);
                if (mouse_event->button() == Qt::LeftButton)
                {
                    start_pos_ = mouse_event->pos();
                    return true;
                }
            }
            break;

            case QEvent::MouseButtonRelease:
                // A negative x means that no drag is under way; the MouseMove case tests for it.
                start_pos_ = QPoint(-1, -1);
                break;

            case QEvent::MouseMove:
            {
                QMouseEvent* mouse_event = static_cast<QMouseEvent*>(event);
                if ((mouse_event->buttons() & Qt::LeftButton) && start_pos_.x() >= 0)
                {
                    // Pressed at (10,5) with the cursor now at (14,8) in the label, diff is (4,3)
                    // and a window at (1700,700) goes to (1704,703). The cursor is then at (10,5)
                    // in the label again.
                    const QPoint diff = label->mapFromGlobal(mouse_event->globalPos()) - start_pos_;
                    move(pos() + diff);
                    return true;
                }
            }
            break;

            default:
                break;
        }
    }

    return QWidget::eventFilter(object, event);
}

void NotifierWindow::moveEvent(QMoveEvent* event)
{
    LOG(INFO) << "Notifier moved to: " << event->pos().x() << "," << event->pos().y()
              << " (from: " << event->oldPos().x() << "," << event->oldPos().y() << ")";
    QWidget::moveEvent(event);
}

// Ignoring the event makes close() return false and leaves the window open.
void NotifierWindow::closeEvent(QCloseEvent* event)
{
    if (should_be_closed_)
        event->accept();
    else
        event->ignore();
}

void NotifierWindow::showNotifier()
{
    LOG(INFO) << "showNotifier called";
    // isHidden() is false for children of a window that has merely not been shown yet, while
    // !isVisible() would be true. An early call thus does not apply window_rect_ before
    // hideNotifier() has filled it.
    if (ui->content->isHidden() && ui->title->isHidden())
    {
        ui->content->show();
        ui->title->show();

        LOG(INFO) << "Notifier window size: " << window_rect_.width() << "x"
                  << window_rect_.height();
        LOG(INFO) << "Notifier window moved to: " << window_rect_.x() << "x" << window_rect_.y();
        move(window_rect_.topLeft());
        resize(window_rect_.size());

        ui->button_show_hide->setIcon(common::themeIcon(QStringLiteral(":/img/arrow-left-gray.png")));
    }
    else
    {
        LOG(INFO) << "Notifier already visibled";
    }
}

void NotifierWindow::hideNotifier()
{
    LOG(INFO) << "hideNotifier called";
    const QRect available = currentAvailableRect();
    const QSize content_size = ui->content->size();

    // Saved for showNotifier(), and taken before the widgets are hidden. As the window has no
    // frame, this size can later go straight to resize().
    window_rect_ = frameGeometry();

    ui->content->hide();
    ui->title->hide();

    // The strip keeps the height and gives up the content's width: 250 with a content of 220
    // leaves 30. With a button 30 wide and right() at 1919, x becomes 1919 - 30 + 1 = 1890.
    const int width = window_rect_.width() - content_size.width();
    const int height = window_rect_.height();
    const int x = available.right() - ui->button_show_hide->width() + 1;
    const int y = pos().y();

    LOG(INFO) << "Notifier window size: " << width << "x" << height;
    LOG(INFO) << "Notifier window moved to: " << x << "x" << y;
    move(x, y);
    resize(width, height);

    ui->button_show_hide->setIcon(common::themeIcon(QStringLiteral(":/img/arrow-right-gray.png")));
}

QRect NotifierWindow::currentAvailableRect()
{
    // The work area of the primary screen (the desktop without panels), in device-independent
    // pixels, as the window system reports it.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
    {
        LOG(ERROR) << "Primary screen not available";
        return QRect();
    }

    const QRect available = screen->availableGeometry();
    LOG(INFO) << "Available rect: " << rectToString(available).toStdString()
              << " pixel ratio: " << screen->devicePixelRatio();
    return available;
}

} // namespace host
