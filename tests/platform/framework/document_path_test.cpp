/*
 * Runs NormalizeDocumentPath on paths to real files in a temporary folder. The folder's name is
 * known only at run time, so the rows write "@" for it and normalize puts it into both the given
 * and the expected text before comparing.
 */
#include "platform/framework/DocTemplate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Paths that reach the open-document step: quoted command-line paths lose their
// quotes, and a double quote that is part of a file name is kept.
class DocumentPathTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalize_data()
    {
        QTest::addColumn<QString>("given");  // "@" stands for the folder
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "@/a b.png" << "@/a b.png";
        QTest::newRow("in double quotes") << "\"@/a b.png\"" << "@/a b.png";
        QTest::newRow("quote inside a name kept") << "@/say \"hi\".png" << "@/say \"hi\".png";
        QTest::newRow("quote at the end of a name kept") << "@/quote\"" << "@/quote\"";
        // Only the outer pair goes; the quote between a and b belongs to the name.
        QTest::newRow("quoted, with a quote inside") << "\"@/a\"b.png\"" << "@/a\"b.png";
        QTest::newRow("dots resolved") << "@/sub/../a b.png" << "@/a b.png";
    }

    void normalize()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The temporary folder may itself be reached through a link, and the expected text must
        // not differ from the result for that reason.
        const QString folder = QDir(dir.path()).canonicalPath();
        // Must exist for "@/sub/../a b.png" to be a real path on disk.
        QDir(folder).mkdir(QStringLiteral("sub"));
        // Both quote" and quote exist, so wrongly dropping the last quote would still lead to a
        // real file, and only the comparison would show it.
        for (const QString& name : {QStringLiteral("a b.png"), QStringLiteral("say \"hi\".png"),
                                    QStringLiteral("quote\""), QStringLiteral("a\"b.png"), QStringLiteral("quote")}) {
            QFile f(folder + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        given.replace(QLatin1Char('@'), folder);
        expected.replace(QLatin1Char('@'), folder);
        QCOMPARE(fw::NormalizeDocumentPath(given), expected);
    }
};

QTEST_MAIN(DocumentPathTest)
#include "document_path_test.moc"
