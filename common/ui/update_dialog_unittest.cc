/*
 * Drives the update dialog against a local HTTP server, with a timer answering message boxes and
 * recorders in place of the installer launcher and the browser. A test sets the server's replies,
 * opens the dialog, clicks its buttons and reads widgets found by object name. Everything shares
 * one thread, so progress needs a running event loop, either from waitUntil or from the loops
 * nested in a click. TMPDIR points to a directory of the fixture, which shows whether a download
 * was left behind.
 */
#include "common/ui/update_dialog.h"

#include "common/ui/installer_launcher.h"
#include "common/ui/widget_test_util.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <optional>

namespace common {

namespace {

constexpr int kHangGuardMs = 60000;

// Runs the event loop for about 10 ms between tries, since the test server lives in this thread
// and could not answer while it blocks. Returns false once the guard time has passed, so callers
// have to check the result.
template <class Predicate>
bool waitUntil(Predicate predicate)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate())
    {
        if (timer.elapsed() > kHangGuardMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

QByteArray updateReply(const QString& version, const QString& url = QString(),
                       const QByteArray& installer = QByteArray())
{
    QByteArray xml = "<update><version>" + version.toUtf8() + "</version>"
                     "<description>Faster &amp; safer</description>";
    if (!url.isEmpty())
        xml += "<url>" + url.toUtf8() + "</url>";
    // Null and empty differ here: a null array leaves the checksum out, an empty one that is not
    // null gets the hash of zero bytes.
    if (!installer.isNull())
        xml += "<sha256>" + QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex() +
            "</sha256>";
    return xml + "</update>";
}

// QDesktopServices calls its handler by slot name through the meta-object, so this class needs
// Q_OBJECT and the moc include at the end.
class UrlRecorder final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void openUrl(const QUrl& url) { urls.append(url); }
};

class UpdateDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp_dir_.isValid());
        // Put back by TearDown, because the environment belongs to the whole process and later
        // tests would otherwise inherit a directory that is gone.
        saved_tmpdir_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp_dir_.path().toLocal8Bit());

        // Reads the file during the launch call, because the dialog removes it again when the
        // launch fails.
        InstallerLauncher::setLaunchForTesting([this](const QString& program) {
            QFile file(program);
            launched_content_ = file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
            launched_path_ = program;
            return launch_result_;
        });
        QDesktopServices::setUrlHandler("https", &browser_, "openUrl");
        QDesktopServices::setUrlHandler("http", &browser_, "openUrl");
    }

    void TearDown() override
    {
        // These hooks point into the fixture and have to go before it is destroyed.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
        InstallerLauncher::setLaunchForTesting(nullptr);
        qputenv("TMPDIR", saved_tmpdir_);
    }

    QLabel* label(UpdateDialog& dialog, const char* name)
    {
        return dialog.findChild<QLabel*>(name);
    }

    QPushButton* button(UpdateDialog& dialog, const char* name)
    {
        return dialog.findChild<QPushButton*>(name);
    }

    QString description(UpdateDialog& dialog)
    {
        return dialog.findChild<QTextEdit*>("edit_description")->toPlainText();
    }

    // Opens the dialog against the server and waits for the check's result.
    std::unique_ptr<UpdateDialog> openChecked()
    {
        auto dialog = std::make_unique<UpdateDialog>(server_.baseUrl(), "client");
        dialog->show();
        // The placeholder text stands until the result is in. EXPECT is used because a fatal
        // assertion cannot stand in a function that returns a value.
        EXPECT_TRUE(waitUntil([&]() {
            return label(*dialog, "label_available")->text() != "Receiving information...";
        }));
        return dialog;
    }

    QStringList tempFiles() const
    {
        return QDir(temp_dir_.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    QTemporaryDir temp_dir_;
    QByteArray saved_tmpdir_;
    TestHttpServer server_;
    UrlRecorder browser_;
    ModalAnswerer answerer_;
    bool launch_result_ = true;
    // No value means the launcher was not called; a test with several launches has to reset it in
    // between.
    std::optional<QString> launched_path_;
    QByteArray launched_content_;
};

} // namespace

TEST_F(UpdateDialogTest, ShowsWhatTheServerOffers)
{
    const struct
    {
        const char* name;
        TestHttpServer::Response response;
        QString available;
        QString description;
        bool update_enabled;
        QString heading;
    } kCases[] = {
        {"same version", {200, updateReply("2.10.0")}, "2.10.0", "No updates available.", false,
         "No updates available"},
        {"same version, four parts", {200, updateReply("2.10.0.0")}, "2.10.0",
         "No updates available.", false, "No updates available"},
        {"older version", {200, updateReply("2.9.9")}, "2.10.0", "No updates available.", false,
         "No updates available"},
        {"newer version", {200, updateReply("2.10.1")}, "2.10.1", "Faster & safer", true,
         "Update available"},
        {"malformed reply", {200, "<update><version>"}, "Unknown",
         "Error retrieving update information.", false, "Update check failed"},
        {"server error", {503, QByteArray()}, "Unknown", "Error retrieving update information.",
         false, "Update check failed"},
    };

    for (const auto& test_case : kCases)
    {
        SCOPED_TRACE(test_case.name);
        server_.setResponse("/update", test_case.response);
        auto dialog = openChecked();
        EXPECT_EQ(label(*dialog, "label_current")->text(), "2.10.0");
        EXPECT_EQ(label(*dialog, "label_available")->text(), test_case.available);
        EXPECT_EQ(description(*dialog), test_case.description);
        EXPECT_EQ(button(*dialog, "button_update")->isEnabled(), test_case.update_enabled);
        // Once the check is over the heading no longer says it is checking.
        EXPECT_EQ(label(*dialog, "label_title")->text(), test_case.heading);
        if (test_case.update_enabled)
            saveScreenshot(dialog.get(), "update_dialog");
    }
}

TEST_F(UpdateDialogTest, StartsOnlyAnInstallerThatMatchesItsChecksum)
{
    const QByteArray installer = "#!/bin/sh\necho installing\n";
    server_.setResponse("/files/ravlin-2.10.1.run", {200, installer});
    // Boxes titled Warning need no entry, as the answerer falls back to Ok.
    answerer_.setAnswer("Confirmation", QMessageBox::Yes);

    // A different file than the reply announces: nothing is started, nothing is left.
    server_.setResponse("/update", {200, updateReply("2.10.1",
                                                     server_.baseUrl() + "/files/ravlin-2.10.1.run",
                                                     "another file")});
    {
        auto dialog = openChecked();
        // The click returns after the download and its message boxes are over, as they run in
        // nested event loops, so the results can be checked directly.
        button(*dialog, "button_update")->click();
        // This case has to come first: it relies on launched_path_ not having been set yet.
        EXPECT_FALSE(launched_path_);
        EXPECT_TRUE(tempFiles().isEmpty());
        ASSERT_FALSE(answerer_.seen().empty());
        EXPECT_EQ(answerer_.seen().back().title, "Warning");
        EXPECT_TRUE(answerer_.seen().back().text.contains("does not match"));
        EXPECT_TRUE(dialog->isVisible());
    }

    // The matching file, but the launch is refused (say the password prompt was cancelled).
    server_.setResponse("/update", {200, updateReply("2.10.1",
                                                     server_.baseUrl() + "/files/ravlin-2.10.1.run",
                                                     installer)});
    launch_result_ = false;
    {
        auto dialog = openChecked();
        button(*dialog, "button_update")->click();
        ASSERT_TRUE(launched_path_);
        EXPECT_EQ(launched_content_, installer);
        EXPECT_FALSE(QFile::exists(*launched_path_));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(button(*dialog, "button_update")->isEnabled());
    }

    // Started: the file stays for the installer and the application's loop ends.
    launched_path_.reset();
    launch_result_ = true;
    {
        auto dialog = openChecked();
        // Queued so that the click happens inside exec() below: a quit requested before the loop
        // runs would have no effect, and exec() would not return.
        QTimer::singleShot(0, dialog.get(), [&]() { button(*dialog, "button_update")->click(); });
        // Exit code 1 differs from the 0 expected below, so a loop the dialog does not end fails
        // the test instead of hanging it.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, []() { QCoreApplication::exit(1); });
        guard.start(kHangGuardMs);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        ASSERT_TRUE(launched_path_);
        EXPECT_EQ(launched_content_, installer);
        EXPECT_TRUE(launched_path_->startsWith(temp_dir_.path() + "/ravlin-"));
        EXPECT_TRUE(launched_path_->endsWith(".run"));
        EXPECT_TRUE(QFile::exists(*launched_path_));
    }
}

TEST_F(UpdateDialogTest, NothingIsDownloadedWithoutConsentOrChecksum)
{
    // Served although no case may fetch it, so that an unwanted download would succeed and show up
    // in the checks at the end.
    server_.setResponse("/files/f.run", {200, "data"});

    // No checksum in the reply: the download page opens in the browser instead.
    server_.setResponse("/update", {200, updateReply("2.10.1", server_.baseUrl() + "/files/f.run")});
    {
        auto dialog = openChecked();
        button(*dialog, "button_update")->click();
        ASSERT_EQ(browser_.urls.size(), 1);
        EXPECT_EQ(browser_.urls[0], QUrl(server_.baseUrl() + "/files/f.run"));
    }

    // The user answers No.
    server_.setResponse("/update", {200, updateReply("2.10.1", server_.baseUrl() + "/files/f.run",
                                                     "data")});
    answerer_.setAnswer("Confirmation", QMessageBox::No);
    {
        auto dialog = openChecked();
        button(*dialog, "button_update")->click();
        EXPECT_EQ(answerer_.seen().back().title, "Confirmation");
    }

    // A plain-http installer for an update found over https is refused before any download.
    UpdateDialog dialog(UpdateInfo::fromXml(updateReply("2.10.1", server_.baseUrl() + "/files/f.run",
                                                        "data")));
    // No waiting is needed: this constructor gets a finished result, so the labels are filled when
    // it returns.
    EXPECT_EQ(label(dialog, "label_available")->text(), "2.10.1");
    EXPECT_TRUE(button(dialog, "button_update")->isEnabled());
    // This dialog has no server setting that could allow http. Confirmation is still answered No,
    // so a last box titled Warning also shows that the download was refused, not declined.
    button(dialog, "button_update")->click();
    EXPECT_EQ(answerer_.seen().back().title, "Warning");
    EXPECT_TRUE(answerer_.seen().back().text.contains("https"));

    // These checks cover all three cases together, since the request list and the launch record
    // are not reset in between.
    EXPECT_FALSE(server_.requests().contains("/files/f.run"));
    EXPECT_FALSE(launched_path_);
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(UpdateDialogTest, CancelledDownloadLeavesNoFile)
{
    server_.setResponse("/update", {200, updateReply("2.10.1", server_.baseUrl() + "/files/big.run",
                                                     "data")});
    // The server holds this reply and the test never releases it, so the download stays open until
    // it is cancelled.
    server_.setResponse("/files/big.run", {200, "data", QByteArray(), true});
    answerer_.setAnswer("Confirmation", QMessageBox::Yes);

    auto dialog = openChecked();
    QTimer cancel;
    // The click below blocks in a nested event loop, so the cancel has to come from a timer firing
    // inside it. Waiting for the held request makes sure that a running download is cancelled, not
    // one that has yet to start.
    QObject::connect(&cancel, &QTimer::timeout, [&]() {
        for (auto* box : dialog->findChildren<QDialogButtonBox*>("button_box"))
        {
            if (box->isVisible() && server_.heldCount() == 1)
                box->button(QDialogButtonBox::Cancel)->click();
        }
    });
    cancel.start(20);

    button(*dialog, "button_update")->click();
    EXPECT_FALSE(launched_path_);
    EXPECT_TRUE(tempFiles().isEmpty());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(UpdateDialogTest, ClosingWhileCheckingWaitsForTheCheck)
{
    server_.setResponse("/update", {200, updateReply("2.10.1"), QByteArray(), true});

    UpdateDialog dialog(server_.baseUrl(), "host");
    dialog.show();
    // Escape must come while the check is running, and release() below needs a held request to
    // answer.
    ASSERT_TRUE(waitUntil([&]() { return server_.heldCount() == 1; }));

    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(label(dialog, "label_available")->text(),
              "Cancel checking for updates. Please wait.");
    EXPECT_FALSE(button(dialog, "button_close")->isEnabled());
    EXPECT_TRUE(dialog.isVisible());

    server_.release();
    // The dialog closes by itself once the check ends; the test does not ask a second time.
    ASSERT_TRUE(waitUntil([&]() { return !dialog.isVisible(); }));
    EXPECT_EQ(label(dialog, "label_available")->text(), "2.10.1");
}

} // namespace common

#include "update_dialog_unittest.moc"
