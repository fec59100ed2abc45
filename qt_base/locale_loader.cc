/*
 * Builds a map from locale code to translation files once, in the constructor, and looks locales
 * up there afterwards. Installing a locale drops the previous set before loading the new one, and
 * the translators that Qt accepted stay owned by the loader until they are removed or it is
 * destroyed. The built-in locale is added only to the list of choices, not to the map.
 */
#include "qt_base/locale_loader.h"

#include "base/logging.h"
#include "qt_base/qt_logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

#include <algorithm>

namespace qt_base {

namespace {

const QString kTranslationsDir = QStringLiteral(":/tr/");
const QString kBuiltInLocale = QStringLiteral("en");

QString localeName(const QString& code)
{
    QLocale locale(code);
    if (code.length() == 2)
        return QLocale::languageToString(locale.language());

    return QLocale::languageToString(locale.language()) + QLatin1String(" (") +
           QLocale::countryToString(locale.country()) + QLatin1Char(')');
}

} // namespace

LocaleLoader::LocaleLoader()
{
    const QStringList files =
        QDir(kTranslationsDir).entryList(QStringList() << QStringLiteral("*.qm"),
                                         QDir::Files, QDir::Unsorted);

    for (const QString& file : files)
    {
        QString base = file;
        base.chop(3); // ".qm"

        QString code;
        // The code is the tail of the name, and capitals mark a country part: "orvel_test_zh_CN"
        // ends in "CN", so five characters give "zh_CN", while "qt_test_pt" gives "pt".
        if (base.right(2).isUpper())
            code = base.right(5);
        else
            code = base.right(2);

        LOG(INFO) << "Translation file added: " << file << " (" << code << ")";
        locale_list_[code].append(file);
    }
}

LocaleLoader::~LocaleLoader()
{
    removeTranslators();
}

std::vector<LocaleLoader::Locale> LocaleLoader::localeList() const
{
    std::vector<Locale> list;
    list.push_back({ kBuiltInLocale, localeName(kBuiltInLocale) });

    for (auto it = locale_list_.constBegin(); it != locale_list_.constEnd(); ++it)
        list.push_back({ it.key(), localeName(it.key()) });

    // QHash iterates in no defined order, so this sort alone fixes the order the caller sees.
    std::sort(list.begin(), list.end(), [](const Locale& a, const Locale& b)
    {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });

    return list;
}

bool LocaleLoader::contains(const QString& locale) const
{
    return locale_list_.contains(locale);
}

void LocaleLoader::installTranslators(const QString& locale)
{
    removeTranslators();

    LOG(INFO) << "Install translators for: " << locale;

    // constFind adds no entry for an unknown locale, as operator[] would, so contains() keeps its
    // answer.
    auto files = locale_list_.constFind(locale);
    if (files == locale_list_.constEnd())
        return;

    for (const QString& file : *files)
    {
        auto translator = std::make_unique<QTranslator>();

        // A file that fails to load is skipped: the program keeps its built-in texts for it.
        if (translator->load(file, kTranslationsDir) &&
            QCoreApplication::installTranslator(translator.get()))
        {
            // Qt keeps only a raw pointer, so ownership moves here; a translator that was not
            // installed is destroyed at the end of its iteration.
            translator_list_.push_back(std::move(translator));
        }
    }
}

void LocaleLoader::removeTranslators()
{
    LOG(INFO) << "Cleanup translators";

    // Uninstalled while the objects still exist; clear() then destroys them.
    for (const auto& translator : translator_list_)
        QCoreApplication::removeTranslator(translator.get());

    translator_list_.clear();
}

} // namespace qt_base
