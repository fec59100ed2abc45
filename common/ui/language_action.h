#ifndef COMMON_UI_LANGUAGE_ACTION_H
#define COMMON_UI_LANGUAGE_ACTION_H

#include <QAction>

namespace common {

// A menu entry for one user-interface language. Users put all of them into one exclusive,
// checkable action group and switch the translation to locale() of the triggered one.
class LanguageAction final : public QAction
{
public:
    LanguageAction(const QString& locale, const QString& name, QObject* parent = nullptr);
    ~LanguageAction() final;

    const QString& locale() const { return locale_; }

private:
    QString locale_;

    Q_DISABLE_COPY(LanguageAction)
};

} // namespace common

#endif // COMMON_UI_LANGUAGE_ACTION_H
