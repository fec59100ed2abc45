#ifndef CLIENT_UI_TREE_TO_HTML_H
#define CLIENT_UI_TREE_TO_HTML_H

#include <QString>

class QTreeWidget;
class QXmlStreamWriter;

namespace client {

// Writes |tree| as an HTML document with one table: the header row, then every row of the tree,
// parents before their children, nested rows indented. The caller sets up the writer.
void treeToHtmlTable(QTreeWidget* tree, QXmlStreamWriter* writer);

// The same document as one UTF-8 string without formatting.
QString treeToHtml(QTreeWidget* tree);

} // namespace client

#endif // CLIENT_UI_TREE_TO_HTML_H
