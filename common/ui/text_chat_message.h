#ifndef COMMON_UI_TEXT_CHAT_MESSAGE_H
#define COMMON_UI_TEXT_CHAT_MESSAGE_H

#include <QWidget>

#include <cstdint>

namespace common {

// One entry of the chat list: an incoming or outgoing message or a status line.
class TextChatMessage : public QWidget
{
    Q_OBJECT

public:
    enum class Type
    {
        INCOMING,
        OUTGOING,
        STATUS
    };

    ~TextChatMessage() override;

    Type type() const { return type_; }

    // Seconds since 1970-01-01 UTC; kept, not shown.
    void setTimestamp(uint64_t timestamp) { timestamp_ = timestamp; }
    uint64_t timestamp() const { return timestamp_; }

    virtual void setMessageText(const QString& text) = 0;
    virtual QString messageText() const = 0;
    // Empty for status lines.
    virtual QString messageTime() const = 0;

protected:
    TextChatMessage(Type type, QWidget* parent);

private:
    const Type type_;
    uint64_t timestamp_ = 0;

    Q_DISABLE_COPY(TextChatMessage)
};

} // namespace common

#endif // COMMON_UI_TEXT_CHAT_MESSAGE_H
