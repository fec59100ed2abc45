/*
 * Drives a real window against a host double on its own thread, with two temporary directories
 * standing for the two computers. One long test goes through copying, creating, renaming,
 * deleting, failed navigation and the saved layout, and later steps build on the files and panel
 * state left by earlier ones. A timer meanwhile answers the message boxes and records their texts,
 * so the expected count grows along the way: 1, 2, then 4. Results arrive through the event loop,
 * hence the waits before many checks.
 */
#include "client/ui/qt_file_manager_window.h"

#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "client/client_test_util.h"
#include "client/file_host_test_util.h"
#include "client/file_session_test_util.h"
#include "client/ui/address_bar.h"
#include "client/ui/file_list.h"
#include "client/ui/file_list_model.h"
#include "client/ui/file_panel.h"
#include "client/ui/host_thread_test_util.h"
#include "client/ui/window_test_util.h"
#include "qt_base/application.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

namespace client {

namespace {

using HostThread = test::HostOnThread<test::FileHostDouble>;

// Answers every message box that opens, writing down its text: "Yes" for questions, else the
// first button.
class MessageBoxAnswerer
{
public:
    MessageBoxAnswerer()
    {
        // A timer is needed because QMessageBox::warning() blocks in an event loop of its own: the
        // code that opened the box stands still, but timers go on firing.
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this]()
        {
            for (QWidget* widget : QApplication::topLevelWidgets())
            {
                QMessageBox* box = qobject_cast<QMessageBox*>(widget);
                // The click below is queued, so a box can still be visible at the next tick;
                // without the list its text would be counted twice.
                if (!box || !box->isVisible() || answered_.contains(box))
                    continue;

                answered_.append(box);
                texts.append(box->text());
                QAbstractButton* button = box->button(QMessageBox::Yes);
                if (!button)
                    button = box->buttons().value(0);
                // Queued instead of called, so this loop finishes before the box closes. The
                // button is the context object, so the click is dropped if the button is gone by
                // then.
                QTimer::singleShot(0, button, &QAbstractButton::click);
            }
        });
        timer_.start();
    }

    QStringList texts;

private:
    QTimer timer_;
    // A QPointer turns null when its box is destroyed, so a later box at the same address is not
    // taken for one already answered.
    QList<QPointer<QMessageBox>> answered_;
};

Config hostConfig(uint16_t port)
{
    Config config;
    config.address_or_id = u"127.0.0.1";
    config.computer_name = u"host-double";
    config.port = port;
    config.username = test::HostDouble::kUser;
    config.password = test::HostDouble::kPassword;
    config.session_type = proto::SESSION_TYPE_FILE_TRANSFER;
    return config;
}

// Compares names exactly, case included, and gives -1 when none matches. Rows move when a listing
// changes, so a row number should be looked up again after each refresh.
int rowOf(FilePanel* panel, const QString& name)
{
    FileListModel* model = panel->listView()->fileListModel();
    for (int row = 0; row < model->rowCount(); ++row)
    {
        if (model->nameAt(model->index(row, 0)) == name)
            return row;
    }
    return -1;
}

// The view is checked first: a panel showing the drive list does not count, whatever rows its file
// model holds.
bool showsFile(FilePanel* panel, const QString& name)
{
    return panel->listView()->isFileListShown() && rowOf(panel, name) >= 0;
}

} // namespace

TEST(QtFileManagerWindowTest, CopyNavigateAndKeepTheLayout)
{
    test::testApplication();
    HostThread host;
    test::TempTree local;
    test::TempTree remote;
    local.write("report.txt", std::string(3000, 'r'));
    local.write("photos/one.png", "png");
    local.write("notes.md", "# notes");
    remote.write("docs/readme.txt", "read me");
    remote.write("data.bin", test::testData(200000));

    MessageBoxAnswerer answerer;

    // The window deletes itself on close; the QPointer turning null at the end is the sign that it
    // has gone.
    QPointer<QtFileManagerWindow> window = new QtFileManagerWindow();
    window->setAttribute(Qt::WA_DeleteOnClose);
    ASSERT_TRUE(window->connectToHost(hostConfig(host.port())));
    EXPECT_EQ(window->windowTitle(), QString("host-double - File Transfer"));

    FilePanel* local_panel = window->localPanel();
    FilePanel* remote_panel = window->remotePanel();
    ASSERT_TRUE(test::waitFor([&]() { return local_panel->isEnabled() && remote_panel->isEnabled(); }));
    ASSERT_TRUE(window->isVisible());

    // The drive list first; "/" is a place of its own.
    EXPECT_EQ(local_panel->currentPath(), QString(":computer"));
    EXPECT_FALSE(local_panel->sendAction()->isEnabled());
    local_panel->addressBar()->setCurrentPath("/");
    // Drops the leading slash to get the name listed under the root: "/tmp" becomes "tmp". This
    // needs a temporary directory that lies directly below the root.
    ASSERT_TRUE(test::waitFor([&]() { return showsFile(local_panel, QDir::tempPath().mid(1)); }));

    local_panel->addressBar()->setCurrentPath(QString::fromStdString(local.str()));
    remote_panel->addressBar()->setCurrentPath(QString::fromStdString(remote.str()));
    ASSERT_TRUE(test::waitFor([&]()
    {
        return showsFile(local_panel, "report.txt") && showsFile(remote_panel, "docs");
    }));

    // With no layout saved, the first listing (here the remote side's) sizes every column but
    // the name to what it shows, and the name column takes the rest.
    {
        FileList* list = remote_panel->listView();
        QHeaderView* header = list->header();
        const QFontMetrics metrics(list->font());
        int width = 0;
        for (int column = 0; column < header->count(); ++column)
        {
            width += header->sectionSize(column);
            // Column 0 adds to the width but skips the text check, since the name column gets what
            // is left and may cut its text short.
            for (int row = 0; column > 0 && row < list->model()->rowCount(); ++row)
            {
                const QString text = list->model()->index(row, column).data().toString();
                EXPECT_GT(header->sectionSize(column), metrics.horizontalAdvance(text)) << text.toStdString();
            }
        }
        EXPECT_EQ(width, list->viewport()->width());
        EXPECT_GT(header->sectionSize(0), header->sectionSize(1));
        if (const char* dir = std::getenv("ORVEL_SCREENSHOT_DIR"))
        {
            QDir().mkpath(dir);
            window->grab().save(QString("%1/file_manager_first_listing.png").arg(dir));
        }
    }
    // The folder comes first, then the files by name, although report.txt was written before the
    // others.
    EXPECT_EQ(rowOf(local_panel, "photos"), 0);
    EXPECT_EQ(rowOf(local_panel, "notes.md"), 1);
    EXPECT_EQ(rowOf(local_panel, "report.txt"), 2);
    EXPECT_TRUE(local_panel->upAction()->isEnabled());

    // Send one file from the local side; the remote side lists it after the copy.
    FileList* local_list = local_panel->listView();
    local_list->selectionModel()->select(
        local_list->model()->index(rowOf(local_panel, "report.txt"), 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(local_panel->sendAction()->isEnabled());
    local_panel->sendAction()->trigger();
    // No refresh is called here: the window refreshes both panels when the transfer dialog
    // finishes.
    ASSERT_TRUE(test::waitFor([&]() { return showsFile(remote_panel, "report.txt"); }));
    EXPECT_EQ(remote.read("report.txt"), std::string(3000, 'r'));

    // A new folder named in place on the remote side: refused with a bad name, made otherwise.
    FileListModel* remote_model = remote_panel->listView()->fileListModel();
    // setData() on the new row stands for the end of an in-place edit. The slash makes the name
    // invalid, which brings up the first message box.
    remote_model->setData(remote_model->addNewFolder(), "bad/name", Qt::EditRole);
    ASSERT_TRUE(test::waitFor([&]() { return answerer.texts.size() == 1; }));
    EXPECT_EQ(answerer.texts.back(), QString("Name contains invalid characters."));
    remote_model->setData(remote_model->addNewFolder(), "made here", Qt::EditRole);
    remote_panel->refresh();
    ASSERT_TRUE(test::waitFor([&]() { return showsFile(remote_panel, "made here"); }));
    EXPECT_TRUE(remote.exists("made here"));

    // Renames in place: a change of case alone is a rename here; a bad name is refused.
    remote_model->setData(remote_model->index(rowOf(remote_panel, "report.txt"), 0), "a/b",
                          Qt::EditRole);
    ASSERT_TRUE(test::waitFor([&]() { return answerer.texts.size() == 2; }));
    EXPECT_EQ(answerer.texts.back(), QString("Name contains invalid characters."));
    remote_model->setData(remote_model->index(rowOf(remote_panel, "report.txt"), 0), "Report.txt",
                          Qt::EditRole);
    remote_panel->refresh();
    ASSERT_TRUE(test::waitFor([&]() { return showsFile(remote_panel, "Report.txt"); }));
    // Needs a file system that tells case apart; elsewhere the old spelling would still be found.
    EXPECT_FALSE(remote.exists("report.txt"));

    // Delete on the remote side, confirmed, removes the folder and what it holds.
    remote.write("made here/inside.txt", "x");
    // The file inside the folder went straight to disk after the listing, so the panel has a row
    // for the folder but has not listed what it holds.
    FileList* remote_list = remote_panel->listView();
    remote_list->selectionModel()->select(
        remote_list->model()->index(rowOf(remote_panel, "made here"), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(remote_panel, Qt::Key_Delete);
    // Two waits, as the folder leaves the disk first and its row goes when the list is refreshed
    // after the dialog.
    ASSERT_TRUE(test::waitFor([&]() { return !remote.exists("made here"); }));
    ASSERT_TRUE(test::waitFor([&]() { return rowOf(remote_panel, "made here") < 0; }));
    EXPECT_EQ(answerer.texts.back(), QString("Are you sure you want to delete the selected items?"));
    EXPECT_TRUE(remote.exists("docs/readme.txt"));

    // While one side shows the drive list the other side cannot send.
    remote_panel->addressBar()->setCurrentPath(":computer");
    ASSERT_TRUE(test::waitFor([&]() { return !remote_panel->listView()->isFileListShown(); }));
    // A row is selected so that an empty selection cannot be what disables the action.
    local_list->selectionModel()->select(local_list->model()->index(0, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_FALSE(local_panel->sendAction()->isEnabled());

    // A folder that cannot be listed: one message, then back; the drive list when the way back
    // is refused as well.
    remote_panel->addressBar()->setCurrentPath(QString::fromStdString(remote.str()) + "/nothing");
    // The fourth text in all: bad folder name, bad new name, delete question, and now the failed
    // listing.
    ASSERT_TRUE(test::waitFor([&]() { return answerer.texts.size() == 4; }));
    EXPECT_TRUE(answerer.texts.back().startsWith("Failed to get list of files: "));
    ASSERT_TRUE(test::waitFor([&]() { return !remote_panel->listView()->isFileListShown(); }));
    EXPECT_EQ(remote_panel->currentPath(), QString(":computer"));

    // Panels of another window speak another drag format.
    QtFileManagerWindow other;
    EXPECT_NE(other.mimeType(), window->mimeType());
    // "application/" has 12 characters and the UUID 38: 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(window->mimeType().size(), 12 + 38);

    // A look at it, for the record.
    remote_panel->addressBar()->setCurrentPath(QString::fromStdString(remote.str()));
    ASSERT_TRUE(test::waitFor([&]() { return showsFile(remote_panel, "Report.txt"); }));
    QDir().mkpath("/tmp/h26-shots");
    window->grab().save("/tmp/h26-shots/file_manager.png");

    // The layout is kept for the next window.
    QSplitter* splitter = window->findChild<QSplitter*>("splitter");
    ASSERT_NE(splitter, nullptr);
    // 300 and 600 are shares, not final widths: the splitter fits them to its real size, so the
    // outcome is read back for the comparison.
    splitter->setSizes({ 300, 600 });
    const QList<int> sizes = splitter->sizes();
    const QSize closed_size = window->size();
    window->close();
    ASSERT_TRUE(test::waitFor([&]() { return window.isNull(); }));

    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "ravlin", "client");
    EXPECT_FALSE(settings.value("FileManager/WindowState").toByteArray().isEmpty());
    EXPECT_FALSE(settings.value("FileManager/WindowGeometry").toByteArray().isEmpty());

    // Never connected: the layout is restored in the constructor, so showing the window is enough.
    // Sizes are compared once it is exposed, when its layout has been applied.
    QtFileManagerWindow reopened;
    reopened.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&reopened));
    EXPECT_EQ(reopened.size(), closed_size);
    EXPECT_EQ(reopened.findChild<QSplitter*>("splitter")->sizes(), sizes);
}

} // namespace client
