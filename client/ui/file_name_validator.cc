/*
 * Checks file names while they are edited: one character from invalidFileNameCharacters() makes
 * the text Invalid and emits a signal.
 */
#include "client/ui/file_name_validator.h"

#include "client/ui/file_util.h"

namespace client {

FileNameValidator::FileNameValidator(QObject* parent)
    : QValidator(parent)
{
    // Nothing
}

FileNameValidator::~FileNameValidator() = default;

QValidator::State FileNameValidator::validate(QString& input, int& /* pos */) const
{
    // Empty text is acceptable so that the field can be cleared; FilePanel refuses an empty name
    // later.
    if (input.isEmpty())
        return Acceptable;

    for (const QChar& character : invalidFileNameCharacters())
    {
        if (input.contains(character))
        {
            emit invalidNameEntered();
            return Invalid;
        }
    }

    return Acceptable;
}

void FileNameValidator::fixup(QString& input) const
{
    for (const QChar& character : invalidFileNameCharacters())
        input.remove(character);
}

} // namespace client
