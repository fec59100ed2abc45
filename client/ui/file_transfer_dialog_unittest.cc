/*
 * Runs both progress dialogs against real engines on the IO thread, with a session that gives no
 * reply, and checks that a close request ends in a finished engine and a deleted dialog. The test
 * thread drives the dialog and waits with test::waitFor(), while the engine reports its end
 * through a counter. A further test checks error texts and action masks without opening a dialog.
 */
#include "client/ui/file_transfer_dialog.h"

#include "client/file_transfer.h"
#include "client/file_remover.h"
#include "client/ui/file_remove_dialog.h"
#include "client/ui/window_test_util.h"
#include "common/file_task_consumer_proxy.h"
#include "qt_base/application.h"
#include "qt_base/qt_task_runner.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>

namespace client {

namespace {

// A session that never answers: the copy waits at its first step.
std::shared_ptr<common::FileTaskConsumerProxy> silentSession()
{
    return std::make_shared<common::FileTaskConsumerProxy>(nullptr);
}

} // namespace

TEST(FileTransferDialogTest, ClosingTwiceCancelsOnce)
{
    qt_base::Application* application = test::testApplication();

    // With WA_DeleteOnClose an accepted close deletes the dialog and the QPointer turns null,
    // while a refused close leaves it alive; the checks below rely on that.
    QPointer<FileTransferDialog> dialog = new FileTransferDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    // The engine lives on the IO thread, as in a session.
    std::atomic<int> finished = 0;
    // Created and reset on the IO thread. The task holds references to these locals, so the test
    // has to wait for the callback before it returns.
    std::unique_ptr<FileTransfer> engine;
    auto io = application->ioTaskRunner();
    io->postTask([&, proxy = dialog->windowProxy(), io]()
    {
        engine = std::make_unique<FileTransfer>(io, proxy, silentSession(), FileTransfer::DOWNLOAD);
        engine->start("/nowhere", "/elsewhere", { { "file", false, 10 } }, [&]()
        {
            engine.reset();
            // Counted last, so a count of 1 means that the engine is already gone.
            ++finished;
        });
    });
    ASSERT_TRUE(test::waitFor([&]() { return dialog->isVisible(); }));

    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findChild<QLabel*>("label_task")->text(),
              QString("Current Task: Cancel transfer of files."));
    EXPECT_FALSE(dialog->findChild<QDialogButtonBox*>("button_box")->isEnabled());
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());

    // The engine gives up on the unanswered step and closes the dialog once.
    ASSERT_TRUE(test::waitFor([&]() { return dialog.isNull(); }));
    ASSERT_TRUE(test::waitFor([&]() { return finished == 1; }));
}

TEST(FileTransferDialogTest, TextsOfCopyErrors)
{
    test::testApplication();
    FileTransfer::Error error;
    error.type = FileTransfer::Error::ALREADY_EXISTS;
    error.code = proto::FILE_ERROR_PATH_ALREADY_EXISTS;
    error.path = "/tmp/a";
    EXPECT_EQ(FileTransferDialog::errorToMessage(error),
              QString("Failed to create file \"/tmp/a\": Path already exists"));
    // OTHER has no case of its own and takes the default text.
    error.type = FileTransfer::Error::OTHER;
    EXPECT_EQ(FileTransferDialog::errorToMessage(error),
              QString("Unknown error type while copying files"));
    // 31 is binary 11111, five bits set; 0 leaves nothing to offer.
    EXPECT_EQ(FileTransfer::Error::availableActions(FileTransfer::Error::ALREADY_EXISTS), 31u);
    EXPECT_EQ(FileTransfer::Error::availableActions(FileTransfer::Error::QUEUE), 0u);
}

TEST(FileTransferDialogTest, ClosingTheDeletionDialogStopsTheDeletion)
{
    qt_base::Application* application = test::testApplication();

    QPointer<FileRemoveDialog> dialog = new FileRemoveDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    std::atomic<int> finished = 0;
    std::unique_ptr<FileRemover> remover;
    auto io = application->ioTaskRunner();
    io->postTask([&, proxy = dialog->windowProxy(), io]()
    {
        remover = std::make_unique<FileRemover>(io, proxy, silentSession(),
                                                common::FileTask::Target::REMOTE);
        remover->start({ { "/nowhere/a", false } }, [&]()
        {
            remover.reset();
            ++finished;
        });
    });
    ASSERT_TRUE(test::waitFor([&]() { return dialog->isVisible(); }));

    // This close is refused as well: the dialog goes away only when the remover calls stop() on
    // it.
    dialog->close();
    ASSERT_TRUE(test::waitFor([&]() { return dialog.isNull(); }));
    ASSERT_TRUE(test::waitFor([&]() { return finished == 1; }));
}

} // namespace client
