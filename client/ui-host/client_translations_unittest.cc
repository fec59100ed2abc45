/*
 * Checks client windows in two ways: that no untranslated English is left in them in Chinese, and
 * that their texts fit the room they get in both languages. The first test gathers the texts of a
 * whole window at once, hidden parts included. The second measures only what is on the screen, so
 * it turns the window to one page after another and measures again. Windows are built only after
 * the translators are installed, and both tests demand an empty list, so a failure prints the
 * texts concerned. The translators belong to the one application object, so each test removes them
 * when it ends.
 */
#include "client/ui-host/client_host_window.h"
#include "client/ui-host/client_ui_host_test_util.h"
#include "client/ui/authorization_dialog.h"
#include "client/ui/client_settings_dialog.h"
#include "client/ui/desktop_config_dialog.h"
#include "client/ui/desktop_panel.h"
#include "client/ui/elided_label.h"
#include "client/ui/file_remove_dialog.h"
#include "client/ui/file_transfer_dialog.h"
#include "client/ui/qt_file_manager_window.h"
#include "client/ui/qt_system_info_window.h"
#include "client/ui/qt_text_chat_window.h"
#include "client/ui/record_settings_dialog.h"
#include "client/ui/statistics_dialog.h"
#include "client/ui/update_settings_dialog.h"
#include "common/ui/about_dialog.h"
#include "qt_base/application.h"
#include "qt_base/locale_loader.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTextDocument>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Last: it declares client::Ui, which would hide the global form namespace from the headers above.
#include "client/ui-host/config_dialog.h"

namespace client {

namespace {

using test::settleLayouts;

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
    // findChildren searches the whole tree of children and does not ask whether they are shown, so
    // no page has to be turned to here.
    QStringList texts{ window->windowTitle() };
    // Labels may hold markup; converted to plain text, their tag and attribute names are not taken
    // for English words.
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
    // An action without a tooltip of its own returns its text there, so the same words can come
    // twice; englishTexts drops the repeats.
    for (QAction* action : window->findChildren<QAction*>())
        texts << action->text() << action->toolTip();
    for (QTreeWidget* tree : window->findChildren<QTreeWidget*>())
    {
        for (int column = 0; column < tree->columnCount(); ++column)
            texts << tree->headerItem()->text(column);
        // With with_rows false the loop ends before its first row, while the column headers above
        // are still read. Only the first column of top-level rows is taken.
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
    // Links are cut out before the search for words, otherwise "https" and the host name would
    // count as English.
    static const QRegularExpression link(QStringLiteral("https?://\\S+"));
    // Digits and signs end a word: "Ctrl+Alt+Delete" gives three words, each looked up by itself,
    // and "F1" gives none, as its only letter stands alone.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList english;
    // Taken by value because the link is removed from it; the reported text therefore lacks its
    // links too.
    for (QString text : visibleTexts(window, with_rows))
    {
        text.remove(link);
        QRegularExpressionMatchIterator it = word.globalMatch(text);
        while (it.hasNext())
        {
            // The whole run of letters must equal a kept word, case included: "ID" passes but
            // "IDs" is reported, which is why "PNG" and "png" are both in the list.
            if (!kKeptWords.contains(it.next().captured()))
            {
                english << text;
                // One foreign word is enough to report the text, so it is listed once however many
                // it holds.
                break;
            }
        }
    }
    english.removeDuplicates();
    return english;
}

// One window for the translation test; the name becomes part of the test's name and of the
// picture's file name.
struct WindowCase
{
    const char* name;
    // A function and not a widget, because the table is filled before main() runs, when there is
    // no application object to create widgets under. The caller owns the result.
    std::function<QWidget*()> create;
    bool with_rows = true; // False where the rows are technical names that stay untranslated.
};

// The names must be unique and hold only letters, digits and underscores, as GoogleTest builds
// test names from them.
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

// Installs Chinese before the test body creates its window, so texts set in the constructor are
// already translated.
class ClientTranslationsTest : public testing::TestWithParam<WindowCase>
{
protected:
    void SetUp() override { loader()->installTranslators(QStringLiteral("zh_CN")); }
    // Runs after a failed test as well, so Chinese does not leak into the next test of the
    // process.
    void TearDown() override { loader()->removeTranslators(); }

    // The cast is unchecked: the test program must have created a qt_base::Application, not a
    // plain QApplication.
    static qt_base::LocaleLoader* loader()
    {
        return static_cast<qt_base::Application*>(QCoreApplication::instance())->localeLoader();
    }
};

TEST_P(ClientTranslationsTest, ChineseWindowHoldsNoEnglish)
{
    // Local to the body, so the window is destroyed before TearDown takes the translators away.
    std::unique_ptr<QWidget> window(GetParam().create());
    window->show();

    const QStringList english = englishTexts(window.get(), GetParam().with_rows);
    // Compared as one joined string, so that a failure shows the texts themselves and not just
    // their number.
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

// Every page of every stacked widget (tab pages too) in |window|, each with the stacks above it
// turned to it.
void forEachPage(QWidget* window, const std::function<void(const QString&)>& check)
{
    // The window is checked first as it opens, which also covers a window without any stack.
    check(QStringLiteral("start"));
    for (QStackedWidget* stack : window->findChildren<QStackedWidget*>())
    {
        for (int index = 0; index < stack->count(); ++index)
        {
            QWidget* page = stack->widget(index);
            // Climbs from the page to the window and turns each stack on the way. For a page in a
            // stack that sits on a tab page, the first step turns the inner stack and a later one
            // selects the tab; without that the page would stay hidden and its texts would be
            // skipped. The loop ends because findChildren returns only descendants of the window.
            for (QWidget* child = page; child != window; child = child->parentWidget())
            {
                QStackedWidget* parent = qobject_cast<QStackedWidget*>(child->parentWidget());
                if (!parent)
                    continue;
                // A tab widget's stack follows its tab bar, not the other way round.
                if (QTabWidget* tabs = qobject_cast<QTabWidget*>(parent->parentWidget()))
                    tabs->setCurrentWidget(child);
                else
                    parent->setCurrentWidget(child);
            }
            // The check reads sizes, so the layouts are settled after each turn; a page that was
            // hidden until now may still have old geometry.
            settleLayouts(window);
            check(page->objectName());
        }
    }
}

// Gives the text as a button draws it. The lookahead spares the first ampersand of a pair and
// removes the last of a run: "&Open" becomes "Open" and "A && B" becomes "A & B". Longer runs need
// the second step: "&&&File" becomes "&&File", then "&File".
QString withoutMnemonic(QString text)
{
    static const QRegularExpression mnemonic(QStringLiteral("&(?!&)"));
    return text.remove(mnemonic).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// The shown labels, push buttons and drop-down lists of |window| whose text needs more room than
// they have, as "name "text": needs N px, has M"; a label that elides on purpose is left out.
QStringList cutTexts(QWidget* window)
{
    QStringList cut;
    // Records a text only when it needs more than the room; an exact fit passes.
    auto check = [&](QWidget* widget, const QString& text, int needed, int room) {
        if (needed > room)
        {
            cut << QStringLiteral("%1 \"%2\": needs %3 px, has %4")
                       .arg(widget->objectName(), text)
                       .arg(needed)
                       .arg(room);
        }
    };
    // Text past the parent's edge or under a sibling is not seen either.
    auto shown = [](QWidget* widget, const QRect& rect) {
        // Both rectangles are in the widget's own coordinates. A text area from x = 10 and 100 px
        // wide, in a widget of which only the first 80 px can be seen, leaves 70 px.
        return rect.intersected(widget->visibleRegion().boundingRect()).width();
    };

    for (QLabel* label : window->findChildren<QLabel*>())
    {
        // Labels on pages not turned to are passed over here; forEachPage brings them up in their
        // turn.
        if (!label->isVisibleTo(window) || label->text().isEmpty() ||
            qobject_cast<ElidedLabel*>(label))
        {
            continue;
        }
        // Plain text is not sent through the HTML conversion, which would fold its line feeds into
        // spaces and so lose the line breaks that the split below needs.
        const QString text = Qt::mightBeRichText(label->text()) ?
            QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
        // A label's indent is negative when unset and then counts as 0. With a margin of 2 and no
        // indent, a 100 px contents area leaves 96 px.
        const int margin = label->margin() + std::max(label->indent(), 0);
        const QRect room = label->contentsRect().adjusted(margin, 0, -margin, 0);
        // A wrapping label breaks its lines between words: each word must fit on a line.
        static const QRegularExpression word_break(QStringLiteral("\\s+"));
        const QStringList lines = label->wordWrap() ?
            text.split(word_break, Qt::SkipEmptyParts) : text.split(QLatin1Char('\n'));
        // Each line or word is held against the full width by itself, so one label can add several
        // entries.
        for (const QString& line : lines)
            check(label, line, label->fontMetrics().horizontalAdvance(line), shown(label, room));
    }

    for (QPushButton* button : window->findChildren<QPushButton*>())
    {
        if (!button->isVisibleTo(window) || button->text().isEmpty())
            continue;
        // The option is filled in by hand because the button's own initStyleOption() is protected.
        // It must carry what affects the contents area, or the style would answer for a different
        // button.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        // A style may keep extra space around a button that can become the default, which makes
        // the contents area smaller.
        if (button->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        const QRect room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        // Measured without the mnemonic marks, which take no room when drawn.
        const QString text = withoutMnemonic(button->text());
        int needed = button->fontMetrics().horizontalAdvance(text);
        // The icon shares the contents area with the text: a 60 px text beside a 16 px icon needs
        // 80 px.
        if (!button->icon().isNull())
            needed += button->iconSize().width() + 4;
        check(button, text, needed, shown(button, room));
    }

    for (QComboBox* combo : window->findChildren<QComboBox*>())
    {
        // An editable box scrolls its text in its line edit.
        if (!combo->isVisibleTo(window) || combo->isEditable())
            continue;
        // Only the geometry is asked for, so the option carries no current text; the edit field
        // rectangle excludes the drop-down arrow.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.frame = combo->hasFrame();
        option.iconSize = combo->iconSize();
        option.subControls = QStyle::SC_All;
        const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, combo);
        // Every item, not only the current one: the box shows whichever the user picks.
        for (int i = 0; i < combo->count(); ++i)
        {
            // An item with a 70 px text and a 16 px icon needs 70 + 2 + 16 + 4 = 92 px, so a field
            // of 91 px is reported.
            int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(i)) + 2;
            if (!combo->itemIcon(i).isNull())
                needed += combo->iconSize().width() + 4;
            check(combo, combo->itemText(i), needed, shown(combo, room));
        }
    }
    return cut;
}

// Like WindowCase but without with_rows, since cutTexts does not measure tree rows.
struct RoomCase
{
    const char* name;
    std::function<QWidget*()> create;
};

// The main window and the dialogs its menus open.
const RoomCase kRoomWindows[] = {
    { "MainWindow", []() -> QWidget* { return new ClientHostWindow(); } },
    { "ClientSettings", []() -> QWidget* { return new ClientSettingsDialog(); } },
    { "UpdateSettings", []() -> QWidget* { return new UpdateSettingsDialog(); } },
    { "HostSettings", []() -> QWidget* { return new ConfigDialog(); } },
    { "About",
      []() -> QWidget* { return new common::AboutDialog(QStringLiteral("Orvel Client")); } },
};

// Has no SetUp because the test body installs each locale itself; TearDown still cleans up when an
// assertion leaves the body early.
class TextRoomTest : public testing::TestWithParam<RoomCase>
{
protected:
    void TearDown() override { loader()->removeTranslators(); }

    static qt_base::LocaleLoader* loader()
    {
        return static_cast<qt_base::Application*>(QCoreApplication::instance())->localeLoader();
    }
};

TEST_P(TextRoomTest, EveryTextFitsInEnglishAndChinese)
{
    for (const QString& locale : { QStringLiteral("en"), QStringLiteral("zh_CN") })
    {
        SCOPED_TRACE(locale.toStdString());
        loader()->installTranslators(locale);
        // A new window for each locale, destroyed at the end of the round, so no text from the
        // previous language remains in it.
        std::unique_ptr<QWidget> window(GetParam().create());
        window->show();
        // The measurements rely on the visible region, so the window must really be on the screen
        // first; if it never is, the test stops here instead of measuring nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settleLayouts(window.get());

        QStringList cut;
        forEachPage(window.get(), [&](const QString& page) {
            // The page name in front tells where to look; the check's first run reports under
            // "start".
            for (const QString& text : cutTexts(window.get()))
                cut << page + QStringLiteral(": ") + text;
            test::saveShot(window.get(), QStringLiteral("%1_%2_%3").arg(
                QString::fromLatin1(GetParam().name), locale, page));
        });
        // Only entries with the same page name, text and sizes merge. A text cut on every page
        // stays listed once per differently named page.
        cut.removeDuplicates();
        EXPECT_EQ(cut.join(QLatin1Char('\n')).toStdString(), std::string());
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, TextRoomTest, testing::ValuesIn(kRoomWindows),
                         [](const testing::TestParamInfo<RoomCase>& info)
                         { return std::string(info.param.name); });

} // namespace

} // namespace client
