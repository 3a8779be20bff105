/*
 * Checks how ResizeDlg ties the new width and height to the old image size: first the bare
 * arithmetic, then the values shown on opening, then the check box, an unreadable field and an old
 * size of 0 x 0. Slots ending in _data supply the rows for the slot of the same name. A dialog
 * test fills the members, drives the controls in the callback it gives RunModal, copies results
 * into locals there and compares them once the dialog has closed. Comparing inside the callback
 * would not do, since a failed QCOMPARE returns only from the function it stands in.
 */
#include "ResizeDlgFixtures.h"

#include <limits>

using namespace resize_dlg_fixture;

// The aspect lock: its formula, the state the dialog opens in, and the box itself.
class ResizeDlgAspectTest : public QObject, private ResizeDlgFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { StartApplication(); }
    // Qt Test calls init() before each data row, not just once per slot. The rows of
    // noImageGivesZero press OK, which writes the settings, so a later row must not find what an
    // earlier one stored.
    void init() { ResetSettings(); }

    // A row gives the new value of one side, the old size of the other side, then the old size of
    // the same side. Width 100 of 640 x 480 is 100 * 480 / 640 = 75.
    void aspectFormula_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("oldOther");
        QTest::addColumn<int>("oldGiven");
        QTest::addColumn<int>("result");
        QTest::newRow("width 100 of 640 x 480") << 100 << 480 << 640 << 75;
        QTest::newRow("width 101: 75.75 rounds up") << 101 << 480 << 640 << 76;
        QTest::newRow("width 102: a half rounds up") << 102 << 480 << 640 << 77;
        QTest::newRow("width 1: 0.75") << 1 << 480 << 640 << 1;
        QTest::newRow("width 0") << 0 << 480 << 640 << 0;
        QTest::newRow("height 75") << 75 << 640 << 480 << 100;
        QTest::newRow("height 1: 1.33") << 1 << 640 << 480 << 1;
        QTest::newRow("product beyond 32 bits") << 100000 << 100000 << 50000 << 200000;
        // -20 * 480 / 640 is -15; adding 0.5 gives -14.5, and cutting the fraction leaves -14,
        // where rounding down would leave -15.
        QTest::newRow("negative truncates toward zero") << -20 << 480 << 640 << -14;
        QTest::newRow("old 0 x 0 gives 0") << 640 << 0 << 0 << 0;
        QTest::newRow("old width 0 gives 0") << 640 << 480 << 0 << 0;
        QTest::newRow("above int range clamps")
            << std::numeric_limits<int>::max() << std::numeric_limits<int>::max() << 1
            << std::numeric_limits<int>::max();
        QTest::newRow("below int range clamps")
            << std::numeric_limits<int>::min() << std::numeric_limits<int>::max() << 1
            << std::numeric_limits<int>::min();
    }

    void aspectFormula()
    {
        QFETCH(int, given);
        QFETCH(int, oldOther);
        QFETCH(int, oldGiven);
        QFETCH(int, result);
        QCOMPARE(AspectDimension(given, oldOther, oldGiven), result);
    }

    void opensWithRememberedValues_data()
    {
        QTest::addColumn<QSize>("old");
        QTest::addColumn<QSize>("remembered");
        QTest::addColumn<int>("lock");
        QTest::addColumn<int>("shown");  // Qt::CheckState
        QTest::newRow("640 x 480 locked") << k640x480 << k640x480 << 1 << int(Qt::Checked);
        // A 1000 x 500 image would turn width 640 into height 320 if opening recomputed; the
        // remembered 480 has to stay.
        QTest::newRow("other ratio is not recomputed") << QSize(1000, 500) << k640x480 << 1 << int(Qt::Checked);
        QTest::newRow("unlocked") << k640x480 << QSize(200, 999) << 0 << int(Qt::Unchecked);
        QTest::newRow("remembered lock 2 shows checked") << k640x480 << k640x480 << 2 << int(Qt::Checked);
        QTest::newRow("remembered lock -1 shows unchecked") << k640x480 << k640x480 << -1 << int(Qt::Unchecked);
        QTest::newRow("no image: 0 x 0") << QSize(0, 0) << k640x480 << 1 << int(Qt::Checked);
    }

    void opensWithRememberedValues()
    {
        QFETCH(QSize, old);
        QFETCH(QSize, remembered);
        QFETCH(int, lock);
        QFETCH(int, shown);
        ResizeDlg dlg(settings);
        Fill(dlg, old, remembered, lock);
        QStringList texts;
        QString selected, title;
        // Each start value is the opposite of what is expected, so the checks fail if the callback
        // does not run.
        bool focusOnWidth = false, tristate = true, oldReadOnly = false;
        int state = -1;
        RunModal(dlg, [&](QDialog* w) {
            title = w->windowTitle();
            for (int id : {IDC_OLD_WIDTH, IDC_OLD_HEIGHT, IDC_NEW_WIDTH, IDC_NEW_HEIGHT})
                texts << Edit(dlg, id)->text();
            oldReadOnly = Edit(dlg, IDC_OLD_WIDTH)->isReadOnly() && Edit(dlg, IDC_OLD_HEIGHT)->isReadOnly();
            focusOnWidth = Focused(dlg) == Edit(dlg, IDC_NEW_WIDTH);
            selected = Edit(dlg, IDC_NEW_WIDTH)->selectedText();
            state = int(LockBox(dlg)->checkState());
            tristate = LockBox(dlg)->isTristate();
        });
        QCOMPARE(title, QStringLiteral("Resize image"));
        QCOMPARE(texts, (QStringList{QString::number(old.width()), QString::number(old.height()),
                                     QString::number(remembered.width()), QString::number(remembered.height())}));
        QVERIFY(oldReadOnly);
        QVERIFY(focusOnWidth);
        QCOMPARE(selected, QString::number(remembered.width()));
        QCOMPARE(state, shown);
        QVERIFY(!tristate);
        QCOMPARE(guard.shown, 0);
    }

    void checkingTheBox_data()
    {
        QTest::addColumn<int>("lock");
        QTest::addColumn<QString>("height");
        QTest::addColumn<int>("lockAfter");
        // 200 * 480 / 640 = 150: checking derives the height from the width, and the 999 that
        // stood there has no say.
        QTest::newRow("checking: 200 x 999 gives height 150") << 0 << "150" << 1;
        QTest::newRow("unchecking recomputes nothing") << 1 << "999" << 0;
    }

    void checkingTheBox()
    {
        QFETCH(int, lock);
        QFETCH(QString, height);
        QFETCH(int, lockAfter);
        ResizeDlg dlg(settings);
        Fill(dlg, k640x480, QSize(200, 999), lock);
        QString shownHeight, shownWidth;
        int member = -1;
        RunModal(dlg, [&](QDialog*) {
            QTest::keyClick(LockBox(dlg), Qt::Key_Space);
            shownWidth = Edit(dlg, IDC_NEW_WIDTH)->text();
            shownHeight = Edit(dlg, IDC_NEW_HEIGHT)->text();
            member = dlg.lockAspect;
        });
        QCOMPARE(shownWidth, QStringLiteral("200"));
        QCOMPARE(shownHeight, height);
        QCOMPARE(member, lockAfter);
        QCOMPARE(guard.shown, 0);
    }

    // A click whose read failed leaves the recorded lock as it was; the next
    // change follows that record, reads the box and recomputes once.
    void uncheckingReadsAnEmptyField()
    {
        // The steps: emptying the width while locked gives the first message; Space unchecks the
        // box, but reading the empty width gives the second, so lockAspect stays 1; the digit 8 is
        // then handled as locked, giving height 8 * 480 / 640 = 6, and the same read brings
        // lockAspect to 0.
        ResizeDlg dlg(settings);
        Fill(dlg, k640x480, k640x480, 1);
        std::shared_ptr<test::MessageBoxAnswer> onEmptying, onClick;
        int lockAfterClick = -1, lockAfterDigit = -1;
        bool boxChecked = true;
        QString heightAfterDigit;
        RunModal(dlg, [&](QDialog*) {
            QLineEdit* width = Edit(dlg, IDC_NEW_WIDTH);
            onEmptying = guard.Expect([&] { TypeKey(width, QLatin1Char('\b')); });
            onClick = guard.Expect([&] { QTest::keyClick(LockBox(dlg), Qt::Key_Space); });
            lockAfterClick = dlg.lockAspect;
            boxChecked = LockBox(dlg)->isChecked();
            TypeKey(width, QLatin1Char('8'));
            lockAfterDigit = dlg.lockAspect;
            heightAfterDigit = Edit(dlg, IDC_NEW_HEIGHT)->text();
        });
        QVERIFY(onEmptying && onEmptying->seen);
        QVERIFY(onClick && onClick->seen);
        QCOMPARE(onClick->text, QStringLiteral("Please enter an integer."));
        QVERIFY(!boxChecked);
        QCOMPARE(lockAfterClick, 1);
        QCOMPARE(lockAfterDigit, 0);
        QCOMPARE(heightAfterDigit, QStringLiteral("6"));
        QCOMPARE(guard.shown, 2);
    }

    void noImageGivesZero_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("click");  // check the box instead of typing
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::newRow("width typed") << "width" << false << "5" << "0";
        QTest::newRow("height typed") << "height" << false << "0" << "5";
        // Checking computes the height from the width, so 640 stays and the height becomes 0: with
        // an old width of 0 there is no ratio, and the formula answers 0.
        QTest::newRow("box checked") << "width" << true << "640" << "0";
    }

    void noImageGivesZero()
    {
        QFETCH(QString, field);
        QFETCH(bool, click);
        QFETCH(QString, width);
        QFETCH(QString, height);
        ResizeDlg dlg(settings);
        // The click row opens unlocked so that Space checks the box; the typed rows open locked so
        // that the digit recomputes the other field at once.
        Fill(dlg, QSize(0, 0), k640x480, click ? 0 : 1);
        QString shownWidth, shownHeight;
        const int result = RunModal(dlg, [&](QDialog*) {
            if (click) {
                QTest::keyClick(LockBox(dlg), Qt::Key_Space);
            } else {
                QLineEdit* edit = Edit(dlg, FieldFor(field));
                // With the old text selected the digit replaces it in one change; emptying the
                // field first would raise a message while the lock is on.
                edit->selectAll();
                TypeKey(edit, QLatin1Char('5'));
            }
            shownWidth = Edit(dlg, IDC_NEW_WIDTH)->text();
            shownHeight = Edit(dlg, IDC_NEW_HEIGHT)->text();
            qobject_cast<QPushButton*>(dlg.GetDlgItem(fw::IDOK))->click();
        });
        QCOMPARE(shownWidth, width);
        QCOMPARE(shownHeight, height);
        QCOMPARE(result, int(fw::IDOK));
        QCOMPARE(settings.resizeWidth, width.toInt());
        QCOMPARE(settings.resizeHeight, height.toInt());
        QCOMPARE(guard.shown, 0);
    }
};

QTEST_MAIN(ResizeDlgAspectTest)
#include "resize_dlg_ratio_test.moc"
