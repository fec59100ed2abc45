/*
 * Runs the login dialog against a fake web account server and checks three things together: the
 * visible page and button, the requests the server received and the credentials left in the
 * settings. The fixture points the "ApiServer" setting at the fake server and encrypts with a key
 * folder of its own. Replies arrive through the event loop, so tests that log in wait for the
 * dialog to change before they check the result.
 */
#include "client/ui/client_user_login_dialog.h"

#include "base/crypto/os_crypt.h"
#include "client/ui/client_settings.h"
#include "client/ui/message_box_test_util.h"
#include "client/ui/web_account_test_util.h"
#include "client/ui/window_test_util.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace client {

namespace {

const QString kLoggingIn = QStringLiteral("Logging in...");
const QString kLoginDone = QStringLiteral("Login");

// The plain view of the client settings file, used to set the server address and to see the
// password in its stored form.
QSettings rawSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("ravlin"),
                     QStringLiteral("client"));
}

// Finds a widget by type and object name. A missing one is reported here by name, before the
// caller uses the pointer.
template <class T>
T* child(QWidget* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

class ClientUserLoginDialogTest : public testing::Test
{
protected:
    // The key folder is set before the credentials are written, since the password is encrypted
    // with that key. Emptying both keeps a dialog from logging in with what an earlier test
    // stored.
    void SetUp() override
    {
        test::testApplication();
        base::OSCrypt::setKeyFolderForTesting(key_folder_.path().toStdString());
        ClientSettings settings;
        settings.setUsername(QString());
        settings.setPasswd(QString());
        rawSettings().setValue(QStringLiteral("ApiServer"), server_.baseUrl());
    }

    void TearDown() override
    {
        rawSettings().remove(QStringLiteral("ApiServer"));
        base::OSCrypt::setKeyFolderForTesting({});
    }

    // Has to run before the dialog is created, because the constructor reads the credentials once.
    void store(const QString& user, const QString& password)
    {
        ClientSettings settings;
        settings.setUsername(user);
        settings.setPasswd(password);
    }

    // Page 1 is the account view and page 0 the login form.
    static bool onAccountPage(ClientUserLoginDialog* dialog)
    {
        return child<QStackedWidget>(dialog, "stackedWidget")->currentIndex() == 1;
    }

    QTemporaryDir key_folder_;
    test::FakeWebAccount server_;
};

} // namespace

// Covers a missing password, a missing name and both missing.
TEST_F(ClientUserLoginDialogTest, NoAutomaticLoginWithoutBothCredentials)
{
    const struct
    {
        const char* user;
        const char* password;
    } cases[] = { { "anna", "" }, { "", "S3cret" }, { "", "" } };

    for (const auto& test_case : cases)
    {
        store(QString::fromUtf8(test_case.user), QString::fromUtf8(test_case.password));
        ClientUserLoginDialog dialog;
        dialog.show();
        auto* login = child<QPushButton>(&dialog, "button_login");
        // startLogin() disables the button within the constructor, so an enabled one shows that no
        // login was started.
        EXPECT_TRUE(login->isEnabled()) << test_case.user;
        EXPECT_EQ(login->text(), QStringLiteral("Login"));
        EXPECT_FALSE(onAccountPage(&dialog));
    }
    EXPECT_TRUE(server_.requests().isEmpty());
}

TEST_F(ClientUserLoginDialogTest, AutomaticLoginShowsTheAccount)
{
    server_.setReply(200, R"({"code":0,"desc":"","data":{"username":"Anna A."}})");
    store(QStringLiteral("anna"), QStringLiteral("S3cret"));

    ClientUserLoginDialog dialog;
    dialog.show();
    auto* login = child<QPushButton>(&dialog, "button_login");
    // The constructor has started the login and the test has not waited yet, so the reply is still
    // to be handled.
    EXPECT_FALSE(login->isEnabled());
    EXPECT_EQ(login->text(), kLoggingIn);
    // The stored name is used for the login without being filled into the form.
    EXPECT_TRUE(child<QLineEdit>(&dialog, "edit_username")->text().isEmpty());

    // onLoginFinished() switches the page as its last step, so after this wait the label, the
    // button and the stored credentials are settled.
    ASSERT_TRUE(test::waitFor([&]() { return onAccountPage(&dialog); }));
    EXPECT_EQ(child<QLabel>(&dialog, "label_username_view")->text(), QStringLiteral("Anna A."));
    EXPECT_EQ(login->text(), kLoginDone);
    EXPECT_TRUE(login->isEnabled());
    test::saveScreenshot(&dialog, QStringLiteral("login_dialog_account_page"));

    // Fatal on a mismatch, because the next line takes the first request.
    ASSERT_EQ(server_.requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(server_.requests()[0].body).object();
    EXPECT_EQ(body.value("user").toString(), QStringLiteral("anna"));
    EXPECT_EQ(body.value("passwd").toString(), QStringLiteral("S3cret"));

    ClientSettings settings;
    EXPECT_EQ(settings.username(), QStringLiteral("anna"));
    EXPECT_EQ(settings.passwd(), QStringLiteral("S3cret"));
    // Kept encrypted, never in clear.
    EXPECT_FALSE(rawSettings().value(QStringLiteral("Passwd")).toString().contains("S3cret"));
}

TEST_F(ClientUserLoginDialogTest, LoginButtonStoresAndLogoutForgets)
{
    server_.setReply(200, R"({"code":0,"desc":"","data":{"username":"Bob"}})");
    ClientUserLoginDialog dialog;
    dialog.show();
    auto* user = child<QLineEdit>(&dialog, "edit_username");
    auto* password = child<QLineEdit>(&dialog, "edit_password");
    auto* login = child<QPushButton>(&dialog, "button_login");

    EXPECT_EQ(user->maxLength(), 64);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    // An empty field is refused before anything is sent.
    const struct
    {
        const char* user;
        const char* password;
    } empty_cases[] = { { "", "pw" }, { "bob", "" } };
    for (const auto& test_case : empty_cases)
    {
        user->setText(QString::fromUtf8(test_case.user));
        password->setText(QString::fromUtf8(test_case.password));
        // The click opens a modal warning and returns when it is closed, so the answerer must
        // already exist.
        test::MessageBoxAnswerer answerer;
        login->click();
        ASSERT_EQ(answerer.texts().size(), 1);
        EXPECT_EQ(answerer.texts()[0],
                  QStringLiteral("The user name or password must not be empty."));
    }
    EXPECT_TRUE(server_.requests().isEmpty());

    user->setText(QStringLiteral(" bob "));
    password->setText(QStringLiteral("Pa ss"));
    test::saveScreenshot(&dialog, QStringLiteral("login_dialog_login_page"));
    login->click();
    ASSERT_TRUE(test::waitFor([&]() { return onAccountPage(&dialog); }));
    // Taken as typed, without trimming.
    ClientSettings settings;
    EXPECT_EQ(settings.username(), QStringLiteral(" bob "));
    EXPECT_EQ(settings.passwd(), QStringLiteral("Pa ss"));

    // Logout waits for no reply, so its effects can be checked right after the click.
    child<QPushButton>(&dialog, "button_logout")->click();
    EXPECT_FALSE(onAccountPage(&dialog));
    // This settings object was created before the logout, so it also has to pick up what the
    // dialog wrote through its own instance.
    EXPECT_TRUE(settings.username().isEmpty());
    EXPECT_TRUE(settings.passwd().isEmpty());

    // Nothing stored, so the next opening starts no login.
    ClientUserLoginDialog next;
    EXPECT_TRUE(child<QPushButton>(&next, "button_login")->isEnabled());
    // The single request is the login above; neither the logout nor the second dialog added one.
    EXPECT_EQ(server_.requests().size(), 1);
}

// The HTTP status is 200 here, so the failure is carried by the reply body alone, and its "desc"
// text becomes the warning.
TEST_F(ClientUserLoginDialogTest, FailedLoginWarnsAndKeepsStoredCredentials)
{
    server_.setReply(200, R"({"code":3,"desc":"Wrong password"})");
    store(QStringLiteral("anna"), QStringLiteral("Old-pass"));

    // Created before the dialog, because the automatic login raises the warning while the test is
    // inside a wait.
    test::MessageBoxAnswerer answerer;
    ClientUserLoginDialog dialog;
    dialog.show();
    auto* login = child<QPushButton>(&dialog, "button_login");
    ASSERT_TRUE(test::waitFor([&]() { return login->isEnabled(); }));
    // The button is enabled before the warning opens, so the wait above does not prove that the
    // warning was shown.
    ASSERT_TRUE(test::waitFor([&]() { return !answerer.texts().isEmpty(); }));

    EXPECT_EQ(answerer.texts()[0], QStringLiteral("Wrong password"));
    EXPECT_EQ(login->text(), kLoginDone);
    EXPECT_FALSE(onAccountPage(&dialog));
    ClientSettings settings;
    // A failed login returns before the settings are written, so the earlier pair stays and is
    // tried again at the next opening.
    EXPECT_EQ(settings.username(), QStringLiteral("anna"));
    EXPECT_EQ(settings.passwd(), QStringLiteral("Old-pass"));
}

} // namespace client
