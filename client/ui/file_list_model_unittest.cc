/*
 * Checks the folder model through its public calls: sort order, size texts, and the requests that
 * edits and drops produce. Signal spies stand in for the panel and record what would be asked of
 * it. The last test covers the rules around names and paths: file name checks, the input
 * validator, path normalizing and the address bar model. Its steps build on each other, so the
 * order of the calls matters there.
 */
#include "client/ui/file_list_model.h"

#include "client/ui/address_bar_model.h"
#include "client/ui/file_mime_data.h"
#include "client/ui/file_name_validator.h"
#include "client/ui/file_util.h"
#include "client/ui/window_test_util.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace client {

namespace {

proto::FileList makeList(const std::vector<std::tuple<std::string, bool, uint64_t, const char*>>& items)
{
    proto::FileList list;
    for (const auto& [name, is_directory, size, type] : items)
    {
        proto::FileList_Item* item = list.add_item();
        item->set_name(name);
        item->set_is_directory(is_directory);
        item->set_size(size);
        // The time grows with the size, 1005 for size 5, so items of different sizes also differ
        // in time.
        item->set_modification_time(1000 + size);
    }
    return list;
}

// The name column from top to bottom, as a view would show it.
QStringList names(const FileListModel& model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.data(model.index(row, 0), Qt::DisplayRole).toString();
    return result;
}

class FileListModelTest : public testing::Test
{
protected:
    // Runs before each test body, so the application call comes before any model is built.
    void SetUp() override { test::testApplication(); }
};

} // namespace

TEST_F(FileListModelTest, FoldersStayAboveFilesInEverySort)
{
    FileListModel model;
    model.setFileList(makeList({ { "b", true, 0, "" }, { "A", true, 0, "" },
                                 { "a.txt", false, 5, "" }, { "Z.txt", false, 1, "" },
                                 { "m.png", false, 3, "" } }));

    // No sort call yet: the default is by name, ascending. Comparing without folding case would
    // put "Z.txt" ahead of "a.txt".
    EXPECT_EQ(names(model), (QStringList{ "A", "b", "a.txt", "m.png", "Z.txt" }));
    model.sort(0, Qt::DescendingOrder);
    // Both groups are reversed, but each on its own, so the folders remain on top.
    EXPECT_EQ(names(model), (QStringList{ "b", "A", "Z.txt", "m.png", "a.txt" }));

    // By size the folders keep their order above the sorted files.
    model.sort(1, Qt::AscendingOrder);
    // The sizes 1, 3 and 5 happen to give the same file order as the step before.
    EXPECT_EQ(names(model), (QStringList{ "b", "A", "Z.txt", "m.png", "a.txt" }));

    // Types come from the extension; the type column sorts without folding case.
    model.sort(2, Qt::AscendingOrder);
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), QString("Folder"));
    // Rows 2 and 3 are the first two files after the sort, whichever they are. Only their order is
    // checked, so the test does not depend on the type texts the system gives.
    const QString png_type = model.data(model.index(2, 2), Qt::DisplayRole).toString();
    const QString text_type = model.data(model.index(3, 2), Qt::DisplayRole).toString();
    EXPECT_LE(png_type, text_type);
}

TEST_F(FileListModelTest, SizeTexts)
{
    // The pairs sit on both sides of a unit change, 1023 and 1024, and show the rounding to four
    // digits: 5000000000 / 1073741824 is 4.6566, shown as 4.657.
    const std::pair<int64_t, const char*> cases[] = {
        { 512, "512 B" }, { 1023, "1023 B" }, { 1024, "1 kB" }, { 1536, "1.5 kB" },
        { 1048576, "1 MB" }, { 200000000, "190.7 MB" }, { 5000000000LL, "4.657 GB" },
        { 1099511627776LL, "1 TB" }, { -1, "-1 B" },
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(FileListModel::sizeToString(size), QString(text)) << size;
}

TEST_F(FileListModelTest, NewFolderRenameAndDrop)
{
    FileListModel model;
    model.setMimeType("application/{one}");
    model.setFileList(makeList({ { "dir", true, 0, "" }, { "a", false, 7, "" } }));

    QSignalSpy create(&model, &FileListModel::createFolderRequest);
    QSignalSpy rename(&model, &FileListModel::nameChangeRequest);

    QModelIndex index = model.addNewFolder();
    ASSERT_TRUE(index.isValid());
    // Below "dir" at row 0 and above the file, which moves to row 2.
    EXPECT_EQ(index.row(), 1);
    // The first new folder has no name yet, so a second is refused and the count stays at three.
    EXPECT_FALSE(model.addNewFolder().isValid());
    EXPECT_EQ(model.rowCount(), 3);

    // A wrong role must leave the placeholder in place, so that the next call can still finish it.
    EXPECT_FALSE(model.setData(index, "x", Qt::DisplayRole));
    EXPECT_TRUE(model.setData(index, "x", Qt::EditRole));
    ASSERT_EQ(create.count(), 1);
    EXPECT_EQ(create[0][0].toString(), QString("x"));
    // The placeholder is gone although the request was only sent, not answered.
    EXPECT_EQ(model.rowCount(), 2);

    // Row 1 is the file "a" again. Giving it the name it already has still sends a request.
    EXPECT_TRUE(model.setData(model.index(1, 0), "a", Qt::EditRole));
    ASSERT_EQ(rename.count(), 1);
    EXPECT_EQ(rename[0][0].toString(), QString("a"));
    EXPECT_EQ(rename[0][1].toString(), QString("a"));

    // Two rows with two columns selected give two items.
    std::unique_ptr<QMimeData> data(model.mimeData(
        { model.index(0, 0), model.index(0, 1), model.index(1, 0), model.index(1, 1) }));
    FileMimeData* file_data = dynamic_cast<FileMimeData*>(data.get());
    ASSERT_NE(file_data, nullptr);
    // The two indexes in column 1 are skipped.
    ASSERT_EQ(file_data->fileList().size(), 2u);
    EXPECT_EQ(file_data->fileList()[0].name, "dir");
    EXPECT_TRUE(file_data->fileList()[0].is_directory);
    EXPECT_EQ(file_data->fileList()[1].size, 7u);

    // Not on the panel it came from, not on a panel of another window.
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    FileListModel other_window;
    other_window.setMimeType("application/{two}");
    EXPECT_FALSE(other_window.canDropMimeData(data.get(), Qt::CopyAction, -1, -1, QModelIndex()));

    // A second model with the same type plays the opposite panel, the one place where the drop is
    // taken.
    FileListModel other_panel;
    other_panel.setMimeType("application/{one}");
    other_panel.setFileList(makeList({ { "target", true, 0, "" }, { "file", false, 1, "" } }));
    QSignalSpy dropped(&other_panel, &FileListModel::fileListDropped);
    EXPECT_TRUE(other_panel.dropMimeData(data.get(), Qt::CopyAction, -1, -1,
                                         other_panel.index(0, 0)));
    // Row 1 is a file, so the drop counts for the folder shown and the name comes out empty.
    EXPECT_TRUE(other_panel.dropMimeData(data.get(), Qt::CopyAction, -1, -1,
                                         other_panel.index(1, 0)));
    ASSERT_EQ(dropped.count(), 2);
    EXPECT_EQ(dropped[0][0].toString(), QString("target"));
    EXPECT_EQ(dropped[1][0].toString(), QString(""));
}

TEST_F(FileListModelTest, NamesAndPaths)
{
    // The last two cases use a character that takes two bytes in UTF-8: 127 of them make 254 bytes
    // and pass, 128 make 256 and do not.
    const std::pair<QString, bool> names[] = {
        { "a", true }, { QString(255, 'n'), true }, { "", false }, { QString(256, 'n'), false },
        { ".", false }, { "..", false }, { "a/b", false }, { QString("a") + QChar(0), false },
        { "...", true }, { ".a", true }, { "a\\b", true }, { "a:b*?\"<>|", true },
        // 255 bytes at most, not 255 characters.
        { QString(127, QChar(0xE9)), true }, { QString(128, QChar(0xE9)), false },
    };
    for (const auto& [name, valid] : names)
        EXPECT_EQ(isValidFileName(name), valid) << name.toStdString();

    FileNameValidator validator;
    QSignalSpy refused(&validator, &FileNameValidator::invalidNameEntered);
    QString text = "a/b";
    int pos = 0;
    // A refused text is also reported by signal, and the accepted ones below must not be.
    EXPECT_EQ(validator.validate(text, pos), QValidator::Invalid);
    EXPECT_EQ(refused.count(), 1);
    text = "ab";
    EXPECT_EQ(validator.validate(text, pos), QValidator::Acceptable);
    text = "a\\b:";
    EXPECT_EQ(validator.validate(text, pos), QValidator::Acceptable);
    text = "a/b/";
    // fixup drops the slashes and keeps the rest.
    validator.fixup(text);
    EXPECT_EQ(text, QString("ab"));

    // A closing slash is added, a backslash is kept as part of the name, and an empty path stays
    // empty.
    EXPECT_EQ(normalizePath("/tmp/a\\b"), QString("/tmp/a\\b/"));
    EXPECT_EQ(normalizePath(""), QString(""));

    AddressBarModel model;
    QSignalSpy invalid(&model, &AddressBarModel::invalidPathEntered);
    proto::DriveList drives;
    auto* root = drives.add_item();
    root->set_path("/");
    root->set_type(proto::DriveList_Item::TYPE_ROOT_DIRECTORY);
    auto* home = drives.add_item();
    home->set_path("/home/user");
    home->set_type(proto::DriveList_Item::TYPE_HOME_FOLDER);
    model.setDriveList(drives);

    // Only the computer row; the two drives are its children.
    EXPECT_EQ(model.rowCount(), 1);
    QModelIndex index = model.setCurrentPath("/");
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(index.data(Qt::UserRole).toString(), QString("/"));
    // "/" is one of the drives, so it needs no top-level row of its own.
    EXPECT_EQ(model.rowCount(), 1);

    index = model.setCurrentPath("/tmp/a b:c*");
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(model.currentPath(), QString("/tmp/a b:c*/"));
    // This path is not among the drives and gets its own top-level row.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.previousPath(), QString("/"));

    // An empty path is refused with a signal, and the current path stays as it was.
    EXPECT_FALSE(model.setCurrentPath("").isValid());
    EXPECT_EQ(invalid.count(), 1);
    EXPECT_EQ(model.currentPath(), QString("/tmp/a b:c*/"));

    // The path row has taken row 0, so the computer is now at row 1, the case showDriveList allows
    // for.
    const QModelIndex computer = model.index(1, 0);
    EXPECT_EQ(model.rowCount(computer), 2);
    EXPECT_EQ(model.index(1, 0, computer).data(Qt::DisplayRole).toString(), QString("Home Folder"));
    EXPECT_EQ(model.index(0, 1, computer).data(Qt::DisplayRole).toString(),
              QString("Root Directory"));
}

} // namespace client
