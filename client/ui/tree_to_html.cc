/*
 * Turns a tree widget into an HTML document with a single table. treeToHtmlTable() writes the
 * head, the header row and then each top-level item, from which writeRow() descends through the
 * children. It works on a writer the caller has set up, so the same elements can go to a formatted
 * file or, through treeToHtml(), into a compact string.
 */
#include "client/ui/tree_to_html.h"

#include <QTreeWidget>
#include <QXmlStreamWriter>

namespace client {

namespace {

// Pixels of left padding added per level: a child gets 15, its own child 30.
constexpr int kIndentStep = 15;

// Written through writeCharacters(), which escapes markup characters, so a selector containing ">"
// would not reach the browser intact.
const char kStyleSheet[] =
    "body { font-family: Tahoma, Arial, Verdana; font-size:12px; }"
    "h1 { font-size:14px;  }"
    "td, th { padding:3px; border:1px solid black; }"
    "th { font-weight:bold; }";

// Writes the item's row, then calls itself for the children with a larger indent. The depth lives
// only in |indent|.
void writeRow(QTreeWidgetItem* item, int columns, int indent, QXmlStreamWriter* writer)
{
    writer->writeStartElement(QStringLiteral("tr"));
    for (int column = 0; column < columns; ++column)
    {
        writer->writeStartElement(QStringLiteral("td"));
        // Only the first cell carries the level: bold text for a top-level item, padding for
        // nested ones.
        if (column == 0)
        {
            writer->writeAttribute(
                QStringLiteral("style"),
                indent == 0 ? QStringLiteral("font-weight: bold;")
                            : QStringLiteral("padding-left: %1px;").arg(indent));
        }
        // The writer escapes the text: whatever the host sent stays character data.
        writer->writeCharacters(item->text(column));
        writer->writeEndElement();
    }
    // The row is closed before the children are written, so their rows follow it in the table
    // instead of nesting inside it.
    writer->writeEndElement();

    for (int i = 0; i < item->childCount(); ++i)
        writeRow(item->child(i), columns, indent + kIndentStep, writer);
}

} // namespace

void treeToHtmlTable(QTreeWidget* tree, QXmlStreamWriter* writer)
{
    writer->writeStartElement(QStringLiteral("html"));
    writer->writeStartElement(QStringLiteral("head"));

    writer->writeStartElement(QStringLiteral("meta"));
    writer->writeAttribute(QStringLiteral("http-equiv"), QStringLiteral("Content-Type"));
    writer->writeAttribute(QStringLiteral("content"), QStringLiteral("text/html; charset=utf-8"));
    writer->writeEndElement();

    writer->writeStartElement(QStringLiteral("style"));
    writer->writeAttribute(QStringLiteral("type"), QStringLiteral("text/css"));
    writer->writeCharacters(QString::fromLatin1(kStyleSheet));
    writer->writeEndElement();

    writer->writeTextElement(QStringLiteral("title"), QStringLiteral("Document"));
    writer->writeEndElement(); // head

    writer->writeStartElement(QStringLiteral("body"));
    writer->writeStartElement(QStringLiteral("table"));
    writer->writeAttribute(QStringLiteral("cellspacing"), QStringLiteral("0"));
    writer->writeAttribute(QStringLiteral("cellpadding"), QStringLiteral("0"));
    writer->writeAttribute(QStringLiteral("border"), QStringLiteral("1"));

    // The tree's column count applies to every row, so an item with fewer texts gets empty cells
    // and the table stays rectangular.
    const int columns = tree->columnCount();
    QTreeWidgetItem* header = tree->headerItem();
    writer->writeStartElement(QStringLiteral("tr"));
    for (int column = 0; column < columns; ++column)
        writer->writeTextElement(QStringLiteral("th"), header->text(column));
    writer->writeEndElement();

    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        writeRow(tree->topLevelItem(i), columns, 0, writer);

    writer->writeEndElement(); // table
    writer->writeEndElement(); // body
    writer->writeEndElement(); // html
}

QString treeToHtml(QTreeWidget* tree)
{
    QString result;
    QXmlStreamWriter writer(&result);
    writer.setCodec("UTF-8");
    // Keeps line breaks and indentation out of the string, leaving no whitespace between tags.
    writer.setAutoFormatting(false);
    treeToHtmlTable(tree, &writer);
    return result;
}

} // namespace client
