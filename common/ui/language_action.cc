/*
 * Pairs a visible language name with its locale; an action group passed as parent also takes the
 * action in.
 */
#include "common/ui/language_action.h"

namespace common {

LanguageAction::LanguageAction(const QString& locale, const QString& name, QObject* parent)
    : QAction(parent),
      locale_(locale)
{
    setText(name);
}

LanguageAction::~LanguageAction() = default;

} // namespace common
