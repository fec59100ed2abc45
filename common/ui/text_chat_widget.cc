/*
 * Runs a chat view in which peer messages, sent messages and status lines all become
 * TextChatMessage widgets set on rows of one list. Each new entry goes through appendEntry(),
 * which calls updateLayout() to size the rows and scroll to the newest. Input from the edit line
 * arrives through eventFilter(): Return leads to onSendMessage(), and other keys emit a typing
 * status. The list is also the only record of the conversation, so saving reads the entries back
 * from it and clearing deletes them for good.
 */
#include "common/ui/text_chat_widget.h"

#include "base/logging.h"
#include "common/ui/resources.h"
#include "common/ui/text_chat_incoming_message.h"
#include "common/ui/text_chat_outgoing_message.h"
#include "common/ui/text_chat_status_message.h"
#include "ui_text_chat_widget.h"

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHostInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextStream>
#include <QTime>

namespace common {

namespace {

uint64_t currentTimestamp()
{
    return static_cast<uint64_t>(QDateTime::currentSecsSinceEpoch());
}

// Local time in the system's short format; this is what entries display, while currentTimestamp()
// gives the seconds that are stored and sent.
QString currentTimeText()
{
    return QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat);
}

} // namespace

TextChatWidget::TextChatWidget(QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::TextChatWidget>())
{
    LOG(INFO) << "Ctor";

    initCommonUiResources();
    ui->setupUi(this);

    display_name_ = QHostInfo::localHostName().toStdString();

    ui->edit_message->installEventFilter(this);
    // The scroll bars are watched because the room for entries changes when one appears or goes
    // away.
    ui->list_messages->horizontalScrollBar()->installEventFilter(this);
    ui->list_messages->verticalScrollBar()->installEventFilter(this);

    connect(&status_clear_timer_, &QTimer::timeout, ui->label_status, &QLabel::clear);
    connect(ui->button_send, &QToolButton::clicked, this, &TextChatWidget::onSendMessage);
    connect(ui->button_tools, &QToolButton::clicked, this, &TextChatWidget::showToolsMenu);

    ui->edit_message->setFocus();
}

TextChatWidget::~TextChatWidget()
{
    LOG(INFO) << "Dtor";
}

void TextChatWidget::readMessage(const proto::TextChatMessage& message)
{
    auto* entry = new TextChatIncomingMessage(ui->list_messages);
    entry->setMessageTimeText(currentTimeText());
    // The sender's timestamp is only stored; the time on screen is that of arrival.
    entry->setTimestamp(message.timestamp());
    entry->setSource(QString::fromStdString(message.source()));
    entry->setMessageText(QString::fromStdString(message.text()));
    appendEntry(entry);
}

void TextChatWidget::readStatus(const proto::TextChatStatus& status)
{
    status_clear_timer_.stop();

    const QString user = QString::fromStdString(status.source());
    const QString time = currentTimeText();

    switch (status.status())
    {
        case proto::TextChatStatus::STATUS_STARTED:
            addStatusMessage(tr("User %1 has joined the chat (%2)").arg(user, time));
            break;

        case proto::TextChatStatus::STATUS_STOPPED:
            addStatusMessage(tr("User %1 has left the chat (%2)").arg(user, time));
            break;

        // Typing is passing news, so it only sets the label and adds no row to the list.
        case proto::TextChatStatus::STATUS_TYPING:
            ui->label_status->setText(tr("%1 is typing...").arg(user));
            break;

        case proto::TextChatStatus::STATUS_USER_DISCONNECTED:
            addStatusMessage(tr("User %1 is not logged in (%2)").arg(user, time));
            break;

        case proto::TextChatStatus::STATUS_USER_CONNECTED:
            addStatusMessage(tr("User %1 is logged in (%2)").arg(user, time));
            break;

        default:
            LOG(WARNING) << "Unhandled status code: " << static_cast<int>(status.status());
            return;
    }

    // Each handled status starts the second afresh, so repeated typing notices keep the label up:
    // notices at 0 and 600 ms clear it at 1600 ms, not at 1000.
    status_clear_timer_.start(1000);
}

bool TextChatWidget::eventFilter(QObject* object, QEvent* event)
{
    if (object == ui->edit_message && event->type() == QEvent::KeyPress)
    {
        auto* key_event = static_cast<QKeyEvent*>(event);
        // Only the main Return key sends. The keypad's Enter is Qt::Key_Enter, so it falls through
        // and counts as typing, as do arrows and modifier keys.
        if (key_event->key() == Qt::Key_Return)
        {
            onSendMessage();
            // Returning true consumes the key, so the edit line never sees it.
            return true;
        }

        proto::TextChatStatus status;
        status.set_timestamp(currentTimestamp());
        status.set_source(display_name_);
        status.set_status(proto::TextChatStatus::STATUS_TYPING);
        emit sendStatus(status);
    }
    else if ((object == ui->list_messages->horizontalScrollBar() ||
              object == ui->list_messages->verticalScrollBar()) &&
             (event->type() == QEvent::Show || event->type() == QEvent::Hide))
    {
        // Showing or hiding a scroll bar changes the viewport's width, which the entries' fixed
        // widths and heights are computed from.
        updateLayout();
    }

    return QWidget::eventFilter(object, event);
}

void TextChatWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

void TextChatWidget::closeEvent(QCloseEvent* event)
{
    // Emitted before the base class handles the event, so directly connected slots run while the
    // widget is still open.
    emit textChatClosed();
    QWidget::closeEvent(event);
}

void TextChatWidget::onSendMessage()
{
    // A copy, so the text survives the clearing of the edit line below and can still be sent.
    const QString text = ui->edit_message->text();
    if (text.isEmpty())
        return;

    // QString counts UTF-16 units, so a character outside the basic plane counts as two. Exactly
    // 2048 units pass and 2049 are refused, with the text left in the edit line for shortening.
    if (text.length() > kMaxMessageLength)
    {
        QMessageBox::warning(
            this, tr("Warning"),
            tr("The message is too long. The maximum message length is %n characters.", "",
               kMaxMessageLength),
            QMessageBox::Ok);
        return;
    }

    // Taken once, so the local entry and the message sent carry the same timestamp.
    const uint64_t timestamp = currentTimestamp();
    addOutgoingMessage(timestamp, text);

    ui->edit_message->clear();
    ui->edit_message->setFocus();

    proto::TextChatMessage message;
    message.set_timestamp(timestamp);
    message.set_source(display_name_);
    message.set_text(text.toStdString());
    // Emitted last: the entry is on screen and the edit line is empty by the time the owner's slot
    // runs. The entry does not wait for the peer to confirm anything.
    emit sendMessage(message);
}

void TextChatWidget::addOutgoingMessage(uint64_t timestamp, const QString& message)
{
    auto* entry = new TextChatOutgoingMessage(ui->list_messages);
    entry->setMessageTimeText(currentTimeText());
    entry->setTimestamp(timestamp);
    entry->setMessageText(message);
    appendEntry(entry);
}

void TextChatWidget::addStatusMessage(const QString& message)
{
    auto* entry = new TextChatStatusMessage(ui->list_messages);
    entry->setMessageText(message);
    appendEntry(entry);
}

void TextChatWidget::appendEntry(QWidget* entry)
{
    auto* item = new QListWidgetItem(ui->list_messages);
    ui->list_messages->addItem(item);
    // The list takes ownership of the entry here. The row has no fitting size until updateLayout()
    // sets its size hint from the entry.
    ui->list_messages->setItemWidget(item, entry);
    updateLayout();
}

void TextChatWidget::showToolsMenu()
{
    QMenu menu;
    QAction* save_action = menu.addAction(tr("Save chat..."));
    QAction* clear_action = menu.addAction(tr("Clear chat"));

    // Bottom-right corner of the menu on the top-right corner of the button: it opens above.
    const QPoint corner = ui->button_tools->mapToGlobal(QPoint(ui->button_tools->width(), 0));
    // The menu has not been shown yet, so its size hint stands in for its size. With the corner at
    // (500, 700) and a 120 by 60 menu, the menu's top left goes to (380, 640).
    const QSize size = menu.sizeHint();

    // Blocks until the menu closes and returns null if nothing was chosen; then neither branch
    // runs.
    QAction* action = menu.exec(QPoint(corner.x() - size.width(), corner.y() - size.height()));
    if (action == clear_action)
    {
        // Goes from the last row to the first, because deleting an item takes its row out and
        // moves the later ones up.
        for (int i = ui->list_messages->count() - 1; i >= 0; --i)
        {
            QListWidgetItem* item = ui->list_messages->item(i);
            delete ui->list_messages->itemWidget(item);
            delete item;
        }
    }
    else if (action == save_action)
    {
        onSaveChat();
    }
}

void TextChatWidget::onSaveChat()
{
    QString selected_filter;
    const QString file_path = QFileDialog::getSaveFileName(
        this, tr("Save File"), QString(), tr("TXT files (*.txt)"), &selected_filter);
    // A cancelled dialog returns an empty path.
    if (file_path.isEmpty() || selected_filter.isEmpty())
        return;

    QFile file(file_path);
    if (!file.open(QFile::WriteOnly | QFile::Text | QFile::Truncate))
    {
        QMessageBox::warning(this, tr("Warning"), tr("Could not open file for writing."),
                             QMessageBox::Ok);
        return;
    }

    QTextStream stream(&file);

    for (int i = 0; i < ui->list_messages->count(); ++i)
    {
        // Reads the conversation back from the row widgets, oldest first.
        auto* entry = qobject_cast<TextChatMessage*>(
            ui->list_messages->itemWidget(ui->list_messages->item(i)));
        if (!entry)
            continue;

        switch (entry->type())
        {
            case TextChatMessage::Type::INCOMING:
                // source() exists only in the incoming class. The cast holds because only that
                // class's constructor passes Type::INCOMING.
                stream << "[" << entry->messageTime() << "] "
                       << static_cast<TextChatIncomingMessage*>(entry)->source() << "\n"
                       << entry->messageText() << "\n";
                break;

            case TextChatMessage::Type::OUTGOING:
                stream << "[" << entry->messageTime() << "] \n" << entry->messageText() << "\n";
                break;

            case TextChatMessage::Type::STATUS:
                stream << entry->messageText() << "\n";
                break;
        }

        // A blank line closes every entry, whatever its type.
        stream << "\n";
    }
}

void TextChatWidget::updateLayout()
{
    // The viewport's width leaves out a visible scroll bar, so entries are not hidden behind it.
    const int width = ui->list_messages->viewport()->width();

    for (int i = 0; i < ui->list_messages->count(); ++i)
    {
        QListWidgetItem* item = ui->list_messages->item(i);
        QWidget* entry = ui->list_messages->itemWidget(item);
        if (!entry)
            continue;

        entry->setFixedWidth(width);
        // Wrapped text gets taller as the row gets narrower, so the height is derived from the new
        // width. The item's size hint must follow, or the list would keep the old row height.
        entry->setFixedHeight(entry->heightForWidth(width));
        item->setSizeHint(entry->size());
    }

    // Runs after all rows have their new sizes, so the end of the list is the real one. Since
    // every layout ends here, a resize also brings the view back to the newest entry.
    ui->list_messages->scrollToBottom();
}

} // namespace common
