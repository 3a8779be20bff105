/*
 * Checks the recent file list from adding paths to storing them. Order, limit, shortened paths and
 * menu texts are tested on plain values. The last test writes a list through a ProfileStore, looks
 * at the resulting settings text, and reads it back into a second list.
 */
#include "platform/framework/MenuBuilder.h"
#include "platform/framework/ProfileStore.h"
#include "platform/framework/RecentFileList.h"
#include "support/TempConfig.h"

#include <QtTest>

using namespace fw;

class RecentFilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addingMovesToTopAndKeepsFifteen()
    {
        RecentFileList list(QStringLiteral("Recent File List"), QStringLiteral("File%1"), 15, 30);
        // Seventeen paths go into fifteen places, so 1 and 2 drop out. The newest is at index 0
        // and 3.png, the oldest left, at index 14.
        for (int i = 1; i <= 17; ++i)
            list.Add(QStringLiteral("/p/%1.png").arg(i));
        QCOMPARE(list.Count(), 15);
        QCOMPARE(list[0], QStringLiteral("/p/17.png"));
        QCOMPARE(list[14], QStringLiteral("/p/3.png"));
        // Already in the list, so it moves to the top without a second entry and without pushing
        // another path out.
        list.Add(QStringLiteral("/p/10.png"));
        QCOMPARE(list.Count(), 15);
        QCOMPARE(list[0], QStringLiteral("/p/10.png"));
        QCOMPARE(list.Paths().count(QStringLiteral("/p/10.png")), 1);
    }

    // Up to 30 characters a path stays as it is. Beyond that, leading folders give way to "..."
    // until the rest fits: "/.../2026/trip/photo.jpg" has 24 characters, and keeping "/pictures"
    // as well would make 33. If no folder fits, the bare file name is shown, even when it is
    // longer than 30.
    void abbreviation_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short path unchanged") << "/home/a/b.png" << "/home/a/b.png";
        QTest::newRow("middle folders dropped") << "/home/someone/pictures/2026/trip/photo.jpg"
                                                << "/.../2026/trip/photo.jpg";
        QTest::newRow("exactly thirty") << "/aaaaaaaaa/bbbbbbbbb/ccccc.png" << "/aaaaaaaaa/bbbbbbbbb/ccccc.png";
        QTest::newRow("long file name kept whole") << "/home/x/a-very-long-file-name-of-a-photo.jpeg"
                                                   << "a-very-long-file-name-of-a-photo.jpeg";
    }

    void abbreviation()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        const QString got = AbbreviatePath(path, 30);
        QCOMPARE(got, shown);
        // The bare file name is the one result allowed to exceed the limit.
        QVERIFY(got.size() <= 30 || got == path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    }

    // The index counts from 0 and the shown number from 1. Numbers 1 to 9 have their digit as the
    // shortcut, 10 uses its 0, and 15 has none. An ampersand in the file name is doubled so that
    // the menu shows it instead of taking it as a shortcut mark.
    void menuTexts_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("first") << 0 << "&1 a&&b.png";
        QTest::newRow("ninth") << 8 << "&9 a&&b.png";
        QTest::newRow("tenth") << 9 << "1&0 a&&b.png";
        QTest::newRow("fifteenth") << 14 << "15 a&&b.png";
    }

    void menuTexts()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        QCOMPARE(RecentFileMenuText(index, QStringLiteral("a&b.png")), text);
    }

    void savedAndLoadedThroughTheStore()
    {
        test::TempConfig config;
        ProfileStore store(QStringLiteral("Korvath's programs"), QStringLiteral("Tandrel"));
        RecentFileList list(QStringLiteral("Recent File List"), QStringLiteral("File%1"), 15, 30);
        // Added first, so it ends up below a.png and is stored as File2.
        list.Add(QStringLiteral("/b.png"));
        list.Add(QStringLiteral("/a.png"));
        list.WriteList(store);
        QCOMPARE(config.Value(QStringLiteral("Recent File List/File1")).toString(), QStringLiteral("/a.png"));
        QCOMPARE(config.Value(QStringLiteral("Recent File List/File2")).toString(), QStringLiteral("/b.png"));
        QVERIFY2(config.Text().startsWith(QStringLiteral("[Recent File List]\nFile1=/a.png\nFile2=/b.png\n")),
                 qPrintable(config.Text()));
        RecentFileList loaded(QStringLiteral("Recent File List"), QStringLiteral("File%1"), 15, 30);
        loaded.ReadList(store);
        QCOMPARE(loaded.Paths(), list.Paths());

        // Names may hold anything a file name can.
        RecentFileList odd(QStringLiteral("Recent File List"), QStringLiteral("File%1"), 15, 30);
        // The name holds characters with a meaning of their own in a settings file, among them an
        // equals sign, a backslash, brackets and a line break. It must come back unchanged, and
        // reading must replace the two paths already in loaded.
        odd.Add(QStringLiteral("/odd dir/a=b\\c [1];x\n.png"));
        odd.WriteList(store);
        loaded.ReadList(store);
        QCOMPARE(loaded.Paths(), odd.Paths());
        // Two entries are stored, then one is removed and the list stored again. The second write
        // has to erase the old File2 key, or a later load would bring back an entry that is no
        // longer in the list.
        list.WriteList(store);
        list.Remove(0);
        list.WriteList(store);
        QVERIFY(!config.Value(QStringLiteral("Recent File List/File2")).isValid());
    }
};

QTEST_GUILESS_MAIN(RecentFilesTest)
#include "recent_files_test.moc"
