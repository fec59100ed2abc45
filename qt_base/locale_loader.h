#ifndef QT_BASE_LOCALE_LOADER_H
#define QT_BASE_LOCALE_LOADER_H

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTranslator;

namespace qt_base {

// Finds the translation files built into the program's resources (":/tr/*.qm"), groups them by
// locale and installs the translators of a chosen locale. Used on the Qt thread.
class LocaleLoader
{
public:
    LocaleLoader();
    ~LocaleLoader();

    struct Locale
    {
        QString code;
        QString name;
    };

    // The languages a user can choose ("en" always among them), sorted by display name.
    std::vector<Locale> localeList() const;
    bool contains(const QString& locale) const;

    // Replaces the installed translators with those of |locale| (none for a locale without files).
    void installTranslators(const QString& locale);
    void removeTranslators();

private:
    QHash<QString, QStringList> locale_list_;
    std::vector<std::unique_ptr<QTranslator>> translator_list_;

    LocaleLoader(const LocaleLoader&) = delete;
    LocaleLoader& operator=(const LocaleLoader&) = delete;
};

} // namespace qt_base

#endif // QT_BASE_LOCALE_LOADER_H
