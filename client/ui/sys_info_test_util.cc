/*
 * Flattens a tree into lines of text that a test can compare whole, and reads the clipboard's
 * text. Linking it in also registers the step that sets up the application object before the first
 * test.
 */
#include "client/ui/sys_info_test_util.h"

#include "client/ui/window_test_util.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace client::test {

namespace {

// The pages need the application object before the first of them is made.
class ApplicationEnvironment final : public testing::Environment
{
public:
    void SetUp() final { testApplication(); }
};

// googletest takes ownership of the environment and runs its SetUp before the first test.
[[maybe_unused]] const testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment());

void addLines(QTreeWidgetItem* item, int level, QStringList* lines)
{
    // Trailing empty columns are dropped, inner ones and column 0 stay: "a", "", "b", "" gives "a
    // |  | b".
    int last = item->columnCount() - 1;
    while (last > 0 && item->text(last).isEmpty())
        --last;

    QStringList texts;
    for (int column = 0; column <= last; ++column)
        texts.append(item->text(column));
    lines->append(QString(level * 2, QLatin1Char(' ')) + texts.join(QStringLiteral(" | ")));

    for (int i = 0; i < item->childCount(); ++i)
        addLines(item->child(i), level + 1, lines);
}

} // namespace

QStringList treeLines(QTreeWidget* tree)
{
    QStringList lines;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        addLines(tree->topLevelItem(i), 0, &lines);
    return lines;
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

} // namespace client::test
