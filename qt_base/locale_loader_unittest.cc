/*
 * Checks the loader through an application object, using real translation lookups to see which
 * translators are installed. The two helpers ask for texts from different contexts, and a lookup
 * without a matching translation returns its source text, so an English answer means that nothing
 * installed covers that text. The steps share one loader and build on each other's state.
 */
#include "qt_base/locale_loader.h"

#include "qt_base/application.h"
#include "qt_base/application_test_util.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace qt_base {

namespace {

QString hello()
{
    return QCoreApplication::translate("LocaleLoaderTest", "Hello");
}

QString cancel()
{
    return QCoreApplication::translate("QtTest", "Cancel");
}

} // namespace

// The test binary carries orvel_test_pt.qm, qt_test_pt.qm and orvel_test_zh_CN.qm under ":/tr/".
TEST(LocaleLoaderTest, GroupsFilesByLocaleAndInstallsThem)
{
    TestApplication test_app;
    LocaleLoader* loader = test_app.app()->localeLoader();

    EXPECT_TRUE(loader->contains(QStringLiteral("pt")));
    EXPECT_TRUE(loader->contains(QStringLiteral("zh_CN")));
    EXPECT_FALSE(loader->contains(QStringLiteral("en")));
    // Codes match whole: a file for "zh_CN" does not make "zh" known.
    EXPECT_FALSE(loader->contains(QStringLiteral("zh")));

    std::vector<LocaleLoader::Locale> list = loader->localeList();
    ASSERT_EQ(list.size(), 3u);
    // Order follows the display names (Chinese, English, Portuguese); by code, "zh_CN" would come
    // last.
    EXPECT_EQ(list[0].code, QStringLiteral("zh_CN"));
    EXPECT_EQ(list[0].name, QStringLiteral("Chinese (China)"));
    EXPECT_EQ(list[1].code, QStringLiteral("en"));
    EXPECT_EQ(list[1].name, QStringLiteral("English"));
    EXPECT_EQ(list[2].code, QStringLiteral("pt"));
    EXPECT_EQ(list[2].name, QStringLiteral("Portuguese"));

    // Both files of one locale are installed by one call.
    loader->installTranslators(QStringLiteral("pt"));
    EXPECT_EQ(hello(), QStringLiteral("Olá"));
    EXPECT_EQ(cancel(), QStringLiteral("Cancelar"));

    loader->installTranslators(QStringLiteral("zh_CN"));
    EXPECT_EQ(hello(), QStringLiteral("你好"));
    // No zh_CN file supplies this text, so getting the source text also shows that the "pt"
    // translators are gone.
    EXPECT_EQ(cancel(), QStringLiteral("Cancel"));

    // A locale without files removes the previous translators and installs none.
    loader->installTranslators(QStringLiteral("pt"));
    loader->installTranslators(QStringLiteral("en"));
    EXPECT_EQ(hello(), QStringLiteral("Hello"));
    EXPECT_EQ(cancel(), QStringLiteral("Cancel"));

    loader->installTranslators(QStringLiteral("pt"));
    loader->removeTranslators();
    EXPECT_EQ(hello(), QStringLiteral("Hello"));
}

} // namespace qt_base
