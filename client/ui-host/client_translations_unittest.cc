#include "client/ui-host/client_host_window.h"
#include "client/ui/authorization_dialog.h"
#include "client/ui/client_settings_dialog.h"
#include "client/ui/desktop_config_dialog.h"
#include "client/ui/desktop_panel.h"
#include "client/ui/file_remove_dialog.h"
#include "client/ui/file_transfer_dialog.h"
#include "client/ui/qt_file_manager_window.h"
#include "client/ui/qt_system_info_window.h"
#include "client/ui/qt_text_chat_window.h"
#include "client/ui/record_settings_dialog.h"
#include "client/ui/statistics_dialog.h"
#include "client/ui/update_settings_dialog.h"
#include "qt_base/application.h"
#include "qt_base/locale_loader.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace client {

namespace {

// What stays as it is in Chinese: names, units, key names and technical abbreviations.
const QStringList kKeptWords = {
    QStringLiteral("Orvel"), QStringLiteral("Ravlin"), QStringLiteral("Google"),
    QStringLiteral("NAT"),   QStringLiteral("ID"),     QStringLiteral("HTML"),
    QStringLiteral("PNG"),   QStringLiteral("BMP"),    QStringLiteral("Ctrl"),
    QStringLiteral("Alt"),   QStringLiteral("Delete"), QStringLiteral("Backspace"),
    QStringLiteral("png"),   QStringLiteral("bmp"),    QStringLiteral("html"),
};

// The texts a user reads in |window| and its children, hidden pages and menus included; the rows
// of the trees when |with_rows|.
QStringList visibleTexts(QWidget* window, bool with_rows)
{
    QStringList texts{ window->windowTitle() };
    for (QLabel* label : window->findChildren<QLabel*>())
        texts << QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip();
    for (QGroupBox* box : window->findChildren<QGroupBox*>())
        texts << box->title();
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
    {
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
    }
    for (QAction* action : window->findChildren<QAction*>())
        texts << action->text() << action->toolTip();
    for (QTreeWidget* tree : window->findChildren<QTreeWidget*>())
    {
        for (int column = 0; column < tree->columnCount(); ++column)
            texts << tree->headerItem()->text(column);
        for (int row = 0; with_rows && row < tree->topLevelItemCount(); ++row)
            texts << tree->topLevelItem(row)->text(0);
    }
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        texts << edit->placeholderText();
    return texts;
}

// The texts that still hold an English word (a single letter is a key name, a link is no word).
QStringList englishTexts(QWidget* window, bool with_rows)
{
    static const QRegularExpression link(QStringLiteral("https?://\\S+"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList english;
    for (QString text : visibleTexts(window, with_rows))
    {
        text.remove(link);
        QRegularExpressionMatchIterator it = word.globalMatch(text);
        while (it.hasNext())
        {
            if (!kKeptWords.contains(it.next().captured()))
            {
                english << text;
                break;
            }
        }
    }
    english.removeDuplicates();
    return english;
}

struct WindowCase
{
    const char* name;
    std::function<QWidget*()> create;
    bool with_rows = true; // False where the rows are technical names that stay untranslated.
};

const WindowCase kWindows[] = {
    { "MainWindow", []() -> QWidget* { return new ClientHostWindow(); } },
    { "ClientSettings", []() -> QWidget* { return new ClientSettingsDialog(); } },
    { "UpdateSettings", []() -> QWidget* { return new UpdateSettingsDialog(); } },
    { "RecordSettings", []() -> QWidget* { return new RecordSettingsDialog(nullptr); } },
    { "Statistics", []() -> QWidget* { return new StatisticsDialog(nullptr); }, false },
    { "Authorization", []() -> QWidget* { return new AuthorizationDialog(); } },
    { "DesktopConfig",
      []() -> QWidget* {
          return new DesktopConfigDialog(proto::SESSION_TYPE_DESKTOP_MANAGE, proto::DesktopConfig(),
                                         nullptr);
      } },
    { "DesktopPanel",
      []() -> QWidget* { return new DesktopPanel(proto::SESSION_TYPE_DESKTOP_MANAGE, nullptr); } },
    { "FileManager", []() -> QWidget* { return new QtFileManagerWindow(); } },
    { "FileTransfer", []() -> QWidget* { return new FileTransferDialog(); } },
    { "FileRemove", []() -> QWidget* { return new FileRemoveDialog(); } },
    { "SystemInfo", []() -> QWidget* { return new QtSystemInfoWindow(); } },
    { "TextChat", []() -> QWidget* { return new QtTextChatWindow(); } },
};

class ClientTranslationsTest : public testing::TestWithParam<WindowCase>
{
protected:
    void SetUp() override { loader()->installTranslators(QStringLiteral("zh_CN")); }
    void TearDown() override { loader()->removeTranslators(); }

    static qt_base::LocaleLoader* loader()
    {
        return static_cast<qt_base::Application*>(QCoreApplication::instance())->localeLoader();
    }
};

TEST_P(ClientTranslationsTest, ChineseWindowHoldsNoEnglish)
{
    std::unique_ptr<QWidget> window(GetParam().create());
    window->show();

    const QStringList english = englishTexts(window.get(), GetParam().with_rows);
    EXPECT_EQ(english.join(QStringLiteral(" | ")).toStdString(), std::string());

    // Looked at by a person: ORVEL_SCREENSHOT_DIR=/some/folder keeps a picture of each window.
    const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
    if (!folder.isEmpty())
    {
        const QString name = QString::fromLatin1(GetParam().name) + QStringLiteral("_zh_CN.png");
        window->grab().save(QDir(folder).filePath(name));
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, ClientTranslationsTest, testing::ValuesIn(kWindows),
                         [](const testing::TestParamInfo<WindowCase>& info)
                         { return std::string(info.param.name); });

} // namespace

} // namespace client
