#ifndef CLIENT_UI_SYS_INFO_TEST_UTIL_H
#define CLIENT_UI_SYS_INFO_TEST_UTIL_H

#include <QString>
#include <QStringList>

class QTreeWidget;

namespace client::test {

// Every row of |tree| in display order, one line each: two spaces per level, then the texts of
// the row's columns joined by " | " (trailing empty columns left out).
QStringList treeLines(QTreeWidget* tree);

// The clipboard's text.
QString clipboardText();

} // namespace client::test

#endif // CLIENT_UI_SYS_INFO_TEST_UTIL_H
