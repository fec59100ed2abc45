#ifndef CLIENT_UI_FILE_NAME_VALIDATOR_H
#define CLIENT_UI_FILE_NAME_VALIDATOR_H

#include <QValidator>

namespace client {

// Refuses, as they are typed or pasted, the characters that no file name may hold.
class FileNameValidator final : public QValidator
{
    Q_OBJECT

public:
    explicit FileNameValidator(QObject* parent = nullptr);
    ~FileNameValidator() final;

    State validate(QString& input, int& pos) const final;
    void fixup(QString& input) const final;

signals:
    void invalidNameEntered() const;
};

} // namespace client

#endif // CLIENT_UI_FILE_NAME_VALIDATOR_H
