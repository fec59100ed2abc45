/*
 * Tests the HTML report in both its forms, the formatted file and the compact string, on one small
 * tree with awkward texts. The saved form is compared with a stored file, the two forms are
 * compared with each other, and the compact one is printed to a PDF whose text is read back with
 * pdftotext.
 */
#include "client/ui/tree_to_html.h"

#include "base/files/scoped_temp_dir.h"

#include <QBuffer>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTreeWidget>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace client {

namespace {

// Three columns, three levels, a group row with text in column 0 only, and texts with the
// characters HTML gives a meaning to.
void fillTree(QTreeWidget* tree)
{
    tree->setColumnCount(3);
    tree->setHeaderLabels({ "Name", "Value", "Note <b>" });

    // Items are created without a parent; addChild() and addTopLevelItem() hand them over, and the
    // tree deletes them in the end.
    auto* group = new QTreeWidgetItem(QStringList{ "Group & Co" });
    auto* child = new QTreeWidgetItem(QStringList{ "Path", "C:\\<dir>", "\"quoted\"" });
    auto* grandchild = new QTreeWidgetItem(QStringList{ "Deep", "", "a>b&c" });
    child->addChild(grandchild);
    group->addChild(child);
    tree->addTopLevelItem(group);
    // Has two texts for three columns, so the report must fill in an empty last cell.
    tree->addTopLevelItem(new QTreeWidgetItem(QStringList{ "Plain", QString::fromUtf8("Größe 日本") }));
}

QByteArray fileReport(QTreeWidget* tree)
{
    // As the window saves a page: UTF-8, formatted, one tab per level.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.setCodec("UTF-8");
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(-1);
    treeToHtmlTable(tree, &writer);
    return buffer.data();
}

// Returns an empty string if the tool cannot be started, takes longer than a minute or fails. The
// final "-" sends the text to standard output.
QString pdfText(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST(TreeToHtmlTest, SavedReportMatchesTheGoldenFile)
{
    QTreeWidget tree;
    fillTree(&tree);

    QFile golden(QStringLiteral(ORVEL_CLIENT_UI_TESTDATA "/tree_report.html"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray expected = golden.readAll();
    const QByteArray actual = fileReport(&tree);

    // The variable holds the path to write the new report to. The expected bytes were read before,
    // so a run that replaces the golden file still fails if the report has changed.
    if (const char* out = std::getenv("ORVEL_WRITE_GOLDEN"))
    {
        QFile file(QString::fromLocal8Bit(out));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(actual);
    }
    EXPECT_EQ(actual.toStdString(), expected.toStdString());
}

TEST(TreeToHtmlTest, PrintedAndSavedReportsHoldTheSameElements)
{
    QTreeWidget tree;
    fillTree(&tree);

    // Whitespace between tags goes together with the brackets around it, so "<tr>", a line break
    // and "<td>" become "<trtd>". Dropping "><" from the compact form gives the same. Tags that
    // touch even in the formatted form, as in an empty cell, are handled by the last removal, and
    // line breaks outside a pair of tags by the second.
    QString saved = QString::fromUtf8(fileReport(&tree));
    saved.remove(QRegularExpression(QStringLiteral(">\\s+<"))).remove(QLatin1Char('\n'));
    QString printed = treeToHtml(&tree);
    printed.remove(QRegularExpression(QStringLiteral("><")));
    EXPECT_EQ(saved.remove(QRegularExpression(QStringLiteral("><"))), printed);
    EXPECT_FALSE(printed.contains(QLatin1Char('\n')));
}

TEST(TreeToHtmlTest, TreeWithoutRowsGivesTheHeaderRowOnly)
{
    QTreeWidget tree;
    tree.setColumnCount(2);
    tree.setHeaderLabels({ "Parameter", "Value" });
    // Compares the end only, which leaves the head and its style sheet out of this check.
    EXPECT_TRUE(treeToHtml(&tree).endsWith(
        QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\" border=\"1\"><tr><th>Parameter</th>"
                       "<th>Value</th></tr></table></body></html>")));
}

TEST(TreeToHtmlTest, PrintedPageShowsTheTextsUnchanged)
{
    QTreeWidget tree;
    fillTree(&tree);

    base::ScopedTempDir dir;
    const QString pdf = QString::fromStdString((dir.path() / "report.pdf").string());
    {
        // The inner block destroys the printer and the document before the PDF is read.
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        QTextDocument document;
        // setHtml() turns the escapes back into characters, so the page must show "Note <b>"
        // literally rather than start bold text.
        document.setHtml(treeToHtml(&tree));
        document.print(&printer);
    }

    const QString text = pdfText(pdf);
    ASSERT_FALSE(text.isEmpty()) << "pdftotext found no text";
    for (const char* expected : { "Note <b>", "Group & Co", "C:\\<dir>", "\"quoted\"", "a>b&c" })
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected << "\n" << text.toStdString();
    // A machine without a font for the CJK glyphs prints them as nothing; the rest must stay.
    EXPECT_TRUE(text.contains(QString::fromUtf8("Größe"))) << text.toStdString();
}

} // namespace client
