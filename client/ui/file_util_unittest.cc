/*
 * Checks the icon fallbacks with no icon theme in force: first the lookup functions by themselves,
 * then the file panel's actions and the address bar's entries that are built on them. Expected
 * pictures are loaded by ownIcon() straight from the resources, past the theme lookup, and
 * compared by what they draw.
 */
#include "client/ui/file_util.h"

#include "client/ui/address_bar_model.h"
#include "client/ui/file_panel.h"
#include "client/ui/window_test_util.h"
#include "common/ui/icon_theme_test_util.h"
#include "common/ui/theme_icon.h"

#include <QAction>

#include <gtest/gtest.h>

namespace client {

namespace {

// Takes the bare image name: "folder" becomes ":/img/folder.png".
QIcon ownIcon(const char* image)
{
    return QIcon(common::ownImage(QStringLiteral(":/img/%1.png").arg(QLatin1String(image))));
}

} // namespace

TEST(FileUtilTest, WithoutAnIconThemeTheFileManagerShowsTheProgramsOwnPictures)
{
    test::testApplication();
    // It stays in scope to the end of the test, so the panel and the model below are also built
    // without a theme.
    common::ScopedIconTheme no_theme;

    for (const char* image : { "folder-up", "arrow-circle-double", "folder-plus", "cross-script",
                               "arrow-045", "computer", "folder", "document" })
    {
        const QString path = QStringLiteral(":/img/%1.png").arg(QLatin1String(image));
        EXPECT_TRUE(common::drawsAlike(fileManagerIcon(path), ownIcon(image))) << image;
    }

    // Folders, every kind of drive and files of a type nobody knows still get a picture.
    EXPECT_TRUE(common::drawsAlike(stockIcon(SIID_FOLDER), ownIcon("folder")));
    // Walking the whole enum range means a drive type added to the protocol later is tested
    // without a change here.
    for (int type = proto::DriveList_Item::Type_MIN; type <= proto::DriveList_Item::Type_MAX; ++type)
        EXPECT_TRUE(common::paints(driveIcon(static_cast<proto::DriveList_Item::Type>(type)))) << type;
    // The extension is made up so that no MIME type matches it and the lookup ends at the document
    // picture.
    EXPECT_TRUE(common::drawsAlike(fileIconAndType(QStringLiteral("a.no-such-type-of-file")).first,
                                   ownIcon("document")));

    // The panel's tool bar and the address bar's own entries.
    FilePanel panel;
    const std::pair<const char*, const char*> actions[] = {
        { "action_up", "folder-up" }, { "action_refresh", "arrow-circle-double" },
        { "action_add_folder", "folder-plus" }, { "action_delete", "cross-script" },
        { "action_send", "arrow-045" },
    };
    for (const auto& [name, image] : actions)
    {
        auto* action = panel.findChild<QAction*>(QString::fromLatin1(name));
        // An ASSERT, because the next line dereferences the action.
        ASSERT_NE(action, nullptr) << name;
        EXPECT_TRUE(common::drawsAlike(action->icon(), ownIcon(image))) << name;
    }

    AddressBarModel model;
    model.setCurrentPath(QStringLiteral("/tmp/"));
    EXPECT_TRUE(common::drawsAlike(model.computerIndex().data(Qt::DecorationRole).value<QIcon>(),
                                   ownIcon("computer")));
    EXPECT_TRUE(common::drawsAlike(model.currentPathIndex().data(Qt::DecorationRole).value<QIcon>(),
                                   ownIcon("folder")));
}

} // namespace client
