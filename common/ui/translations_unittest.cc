/*
 * Checks that the Chinese translation files are complete against the current sources.
 * translations() learns from the build's manifest which files there are, the test lets lupdate
 * merge the source texts into a temporary copy of each, and faults() reads that copy message by
 * message and returns a line for each problem, using placeholders() to compare a text with its
 * translation. A file passes only when that list is empty.
 */
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace common {

namespace {

struct Translation
{
    QString name;
    QString ts_file;
    // File that lists the sources; lupdate gets it with a leading '@' and reads the paths from it.
    QString source_list;
};

// The translations the build compiles, as its manifest lists them.
std::vector<Translation> translations()
{
    std::vector<Translation> result;
    QFile manifest(QStringLiteral(ORVEL_TRANSLATIONS_MANIFEST));
    // An unreadable manifest gives an empty list, which the test's comparison of names turns into
    // a failure.
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text))
        return result;
    for (const QString& line : QString::fromUtf8(manifest.readAll()).split(QLatin1Char('\n')))
    {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 3)
            result.push_back({ fields[0], fields[1], fields[2] });
    }
    return result;
}

// Collected as a set, so order and repetition do not count: "%2 of %1, %1" and "%1 %2" both give
// "%1" and "%2". All digits are taken together, so "%10" is not mistaken for "%1".
QSet<QString> placeholders(const QString& text)
{
    QSet<QString> result;
    static const QRegularExpression kPlaceholder(QStringLiteral("%(\\d+|n)"));
    for (auto it = kPlaceholder.globalMatch(text); it.hasNext();)
        result.insert(it.next().captured());
    return result;
}

// Every message of a .ts file that a Chinese screen would show in English or garbled: not
// translated (unfinished, new from the sources) or with placeholders other than its source's.
QStringList faults(QIODevice* ts)
{
    QStringList result;
    QXmlStreamReader xml(ts);
    QString context;
    QString source;
    QString type;
    QStringList forms;
    bool numerus = false;

    while (!xml.atEnd())
    {
        xml.readNext();
        if (xml.isStartElement())
        {
            if (xml.name() == QLatin1String("name"))
            {
                context = xml.readElementText();
            }
            else if (xml.name() == QLatin1String("message"))
            {
                // The state of a message starts afresh here, while |context| stays for the
                // messages that follow it.
                source.clear();
                forms.clear();
                type.clear();
                numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
            }
            else if (xml.name() == QLatin1String("source"))
            {
                source = xml.readElementText();
            }
            else if (xml.name() == QLatin1String("translation"))
            {
                // Taken before readElementText(), which moves the reader past this element and its
                // attributes.
                type = xml.attributes().value(QLatin1String("type")).toString();
                // A plural message keeps its texts in numerusform child elements, on which
                // readElementText() would raise an error; the branch below collects them instead.
                if (!numerus)
                    forms.append(xml.readElementText());
            }
            else if (xml.name() == QLatin1String("numerusform"))
            {
                forms.append(xml.readElementText());
            }
        }
        else if (xml.isEndElement() && xml.name() == QLatin1String("message"))
        {
            // The source text of these entries is gone from the program, so their translations do
            // not matter.
            if (type == QLatin1String("vanished") || type == QLatin1String("obsolete"))
                continue;

            const QString where = context + QLatin1String(": ") + source;
            // A null QString equals an empty one, so a single blank plural form is enough to
            // report the message.
            if (!type.isEmpty() || forms.isEmpty() || forms.contains(QString()))
            {
                result.append(where + QLatin1String(" (") +
                              (type.isEmpty() ? QStringLiteral("empty") : type) +
                              QLatin1Char(')'));
                continue;
            }
            for (const QString& form : forms)
            {
                if (placeholders(form) != placeholders(source))
                    result.append(where + QLatin1String(" (placeholders differ: ") + form +
                                  QLatin1Char(')'));
            }
        }
    }

    // A parse error ends the loop early; without this line a damaged file could pass on the
    // messages read so far.
    if (xml.hasError())
        result.append(QLatin1String("unreadable: ") + xml.errorString());
    return result;
}

} // namespace

// Refreshes a copy of each .ts file from its sources as a developer would, so a text added to
// the sources without its translation shows up as unfinished.
TEST(TranslationsTest, EveryTextOfTheSourcesHasAChineseTranslation)
{
    const QString lupdate = QStringLiteral(ORVEL_LUPDATE);
    if (!QFileInfo(lupdate).isExecutable())
        GTEST_SKIP() << "lupdate is not installed (" << lupdate.toStdString()
                     << "); Debian package qttools5-dev-tools";

    const std::vector<Translation> all = translations();
    QStringList names;
    for (const Translation& translation : all)
        names.append(translation.name);
    // Makes the manifest's order irrelevant. The comparison also keeps an empty list from passing
    // with no file checked.
    names.sort();
    ASSERT_EQ(names, QStringList({ "orvel_client_zh_CN", "orvel_common_zh_CN",
                                   "orvel_host_zh_CN" }));

    for (const Translation& translation : all)
    {
        SCOPED_TRACE(translation.ts_file.toStdString());

        // lupdate rewrites the file it is given, so it works on a copy and the source tree stays
        // unchanged.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString copy = dir.filePath(QFileInfo(translation.ts_file).fileName());
        ASSERT_TRUE(QFile::copy(translation.ts_file, copy));

        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(lupdate, { QStringLiteral("-locations"), QStringLiteral("none"),
                                 QStringLiteral("-no-obsolete"),
                                 QLatin1Char('@') + translation.source_list,
                                 QStringLiteral("-ts"), copy });
        ASSERT_TRUE(process.waitForFinished(300000));
        const QString output = QString::fromUtf8(process.readAll());
        ASSERT_EQ(process.exitCode(), 0) << output.toStdString();
        // An empty source list would pass vacuously.
        EXPECT_FALSE(output.contains(QLatin1String("Found 0 source text"))) << output.toStdString();

        QFile ts(copy);
        ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
        const QStringList found = faults(&ts);
        EXPECT_TRUE(found.isEmpty()) << found.size() << " texts without a proper translation:\n"
                                     << found.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace common
