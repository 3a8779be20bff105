/*
 * Drives the real resize dialog through key presses, pastes and button clicks, and checks how the
 * two size fields follow each other and what ends up in the settings. Each test fills a dialog
 * from a 640 x 480 start, hands RunModal a callback that acts on the open dialog, and stores what
 * it sees in locals that are compared once the dialog has closed. The settings and the message box
 * guard come from the fixture base and are shared by the tests, so init resets the settings before
 * each one. The expected numbers follow from the 4:3 ratio: a height is 0.75 times the width.
 */
#include "ResizeDlgFixtures.h"

#include <QClipboard>

using namespace resize_dlg_fixture;

namespace {

// Counts each handler's runs by binding the same notifications ahead of the
// dialog's own table; the dialog's handlers still do the work.
class ObservedResizeDlg : public ResizeDlg {
public:
    using ResizeDlg::ResizeDlg;

    // Chains to ResizeDlg::Map() as the parent, so notifications not listed here still reach the
    // dialog's own handlers. The map is a function-local static because callers keep only its
    // address.
    static const fw::MessageMap* Map()
    {
        static const fw::MessageMap map{ResizeDlg::Map(), {
            fw::OnNotify(IDC_NEW_WIDTH, fw::EN_CHANGE, &ObservedResizeDlg::WidthChanged),
            fw::OnNotify(IDC_NEW_HEIGHT, fw::EN_CHANGE, &ObservedResizeDlg::HeightChanged),
        }};
        return &map;
    }
    const fw::MessageMap* GetMessageMap() const override { return Map(); }

    void WidthChanged()
    {
        // Counted before the call, so a run is recorded even while the dialog's handler is still
        // busy, for example with a message box open.
        ++widthRuns;
        OnChangeNewWidth();
    }
    void HeightChanged()
    {
        ++heightRuns;
        OnChangeNewHeight();
    }

    int widthRuns = 0;
    int heightRuns = 0;
};

// Replaces the field's whole text with text from the clipboard.
void Paste(QLineEdit* field, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    // With everything selected, the paste replaces the old text instead of being inserted at the
    // caret.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// Anything other than IDC_NEW_WIDTH yields the width, so pass only one of the two size field ids.
int OtherField(int id)
{
    return id == IDC_NEW_WIDTH ? IDC_NEW_HEIGHT : IDC_NEW_WIDTH;
}

} // namespace

// What the user types or pastes into the new size, and what OK or Cancel then keep.
class ResizeDlgInputTest : public QObject, private ResizeDlgFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { StartApplication(); }
    // QtTest calls this before every data row too, so sizes stored by one okAfterEdit row cannot
    // leak into the next test.
    void init() { ResetSettings(); }

    // Each key is one user change: its field's handler runs once, the other
    // field's handler never (the write into it is the exchange's), and the
    // other field is written at most once.
    void typingRecomputesOnce_data()
    {
        QTest::addColumn<int>("lock");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("keys");
        // typedTexts and otherTexts hold one entry per key: the text of each field right after
        // that key was handled.
        QTest::addColumn<QStringList>("typedTexts");
        QTest::addColumn<QStringList>("otherTexts");
        // 1 x 0.75 = 0.75 rounds to 1, 10 x 0.75 = 7.5 rounds to 8, and 100 x 0.75 = 75 is exact.
        QTest::newRow("keys 1 0 0 over the width give heights 1 8 75")
            << 1 << "width" << "100" << QStringList{"1", "10", "100"} << QStringList{"1", "8", "75"};
        QTest::newRow("101 rounds up") << 1 << "width" << "101" << QStringList{"1", "10", "101"}
                                       << QStringList{"1", "8", "76"};
        QTest::newRow("102: a half rounds up") << 1 << "width" << "102" << QStringList{"1", "10", "102"}
                                               << QStringList{"1", "8", "77"};
        // The ratio runs the other way here: 7 x 640 / 480 = 9.33 gives 9, and 75 gives 100.
        QTest::newRow("height 7 5 gives widths 9 100") << 1 << "height" << "75" << QStringList{"7", "75"}
                                                       << QStringList{"9", "100"};
        QTest::newRow("remembered lock 2 is locked") << 2 << "width" << "100" << QStringList{"1", "10", "100"}
                                                     << QStringList{"1", "8", "75"};
        // With the lock off the other field keeps its start value, so the write count expected for
        // each key is zero.
        QTest::newRow("unlocked width leaves the height") << 0 << "width" << "123" << QStringList{"1", "12", "123"}
                                                          << QStringList{"480", "480", "480"};
        QTest::newRow("unlocked height leaves the width") << 0 << "height" << "9" << QStringList{"9"}
                                                          << QStringList{"640"};
    }

    void typingRecomputesOnce()
    {
        QFETCH(int, lock);
        QFETCH(QString, field);
        QFETCH(QString, keys);
        QFETCH(QStringList, typedTexts);
        QFETCH(QStringList, otherTexts);
        const int typedId = FieldFor(field);
        const int otherId = OtherField(typedId);
        ObservedResizeDlg dlg(settings);
        Fill(dlg, k640x480, k640x480, lock);
        QStringList typed, other;
        // The callback only records. A failing QCOMPARE returns from the function it stands in, so
        // inside the lambda it would leave just the lambda and the test would carry on.
        QList<int> carets, typedRuns, otherRuns, otherWrites;
        RunModal(dlg, [&](QDialog*) {
            QLineEdit* edit = Edit(dlg, typedId);
            // The width's text is selected from the opening on.
            if (typedId != IDC_NEW_WIDTH) {
                // Selecting the old text makes the first key replace it; otherwise 7 would be
                // added to 480.
                edit->setFocus();
                edit->selectAll();
            }
            // textChanged also fires for text set by code, which textEdited would not, so the
            // dialog's own writes are counted.
            QSignalSpy writes(Edit(dlg, otherId), &QLineEdit::textChanged);
            for (QChar key : keys) {
                const int before = dlg.widthRuns + dlg.heightRuns;
                const int typedBefore = typedId == IDC_NEW_WIDTH ? dlg.widthRuns : dlg.heightRuns;
                // Cleared before each key so that the count belongs to that key alone.
                writes.clear();
                TypeKey(edit, key);
                const int typedNow = typedId == IDC_NEW_WIDTH ? dlg.widthRuns : dlg.heightRuns;
                typed << edit->text();
                carets << edit->cursorPosition();
                other << Edit(dlg, otherId)->text();
                typedRuns << typedNow - typedBefore;
                // Total growth minus the typed field's growth leaves the other handler's runs. If
                // the sum goes from 3 to 4 and the typed count also from 3 to 4, the result is 0.
                otherRuns << (dlg.widthRuns + dlg.heightRuns - before) - (typedNow - typedBefore);
                otherWrites << int(writes.count());
            }
        });
        QCOMPARE(typed, typedTexts);
        QCOMPARE(other, otherTexts);
        QList<int> ends;
        for (const QString& t : typedTexts)
            ends << int(t.size());
        // The caret must sit behind the last typed character. Rewriting the field during typing
        // would move it, and the next digit would land in the wrong place.
        QCOMPARE(carets, ends);
        QCOMPARE(typedRuns, QList<int>(keys.size(), 1));
        QCOMPARE(otherRuns, QList<int>(keys.size(), 0));
        // One write into the other field, and only when its number changed.
        QString previous = typedId == IDC_NEW_WIDTH ? QStringLiteral("480") : QStringLiteral("640");
        // Typing 100 into the width takes the height from 480 to 1, 8 and 75, so one write is
        // expected per key.
        for (int i = 0; i < otherTexts.size(); ++i) {
            QCOMPARE(otherWrites[i], otherTexts[i] != previous ? 1 : 0);
            previous = otherTexts[i];
        }
        QCOMPARE(guard.shown, 0);
    }

    void backspaceToEmptyWidth()
    {
        ResizeDlg dlg(settings);
        Fill(dlg, k640x480, k640x480, 1);
        QStringList heights;
        std::shared_ptr<test::MessageBoxAnswer> answer;
        bool focusOnWidth = false;
        QString widthAfterMessage, heightAfterMessage, heightAfterDigit;
        RunModal(dlg, [&](QDialog*) {
            QLineEdit* width = Edit(dlg, IDC_NEW_WIDTH);
            // End drops the initial selection; without it the first backspace would clear the
            // whole width instead of one digit.
            QTest::keyClick(width, Qt::Key_End);
            for (int i = 0; i < 2; ++i) {
                TypeKey(width, QLatin1Char('\b'));
                heights << Edit(dlg, IDC_NEW_HEIGHT)->text();
            }
            // This third backspace removes the last digit. The message appears while the key is
            // still being handled, so the key press itself is handed to the guard.
            answer = guard.Expect([&] { TypeKey(width, QLatin1Char('\b')); });
            focusOnWidth = Focused(dlg) == width;
            widthAfterMessage = width->text();
            heightAfterMessage = Edit(dlg, IDC_NEW_HEIGHT)->text();
            // Typing must work again after the message: 8 x 0.75 = 6 replaces the height left at
            // 5.
            TypeKey(width, QLatin1Char('8'));
            heightAfterDigit = Edit(dlg, IDC_NEW_HEIGHT)->text();
        });
        // 640 shrinks to 64 and then 6, giving 48 and 4.5, which rounds up to 5.
        QCOMPARE(heights, (QStringList{"48", "5"}));
        QVERIFY(answer && answer->seen);
        QCOMPARE(answer->text, QStringLiteral("Please enter an integer."));
        QCOMPARE(answer->title, QStringLiteral("Tandrel"));
        QVERIFY(focusOnWidth);
        QCOMPARE(widthAfterMessage, QString());
        QCOMPARE(heightAfterMessage, QStringLiteral("5"));
        QCOMPARE(heightAfterDigit, QStringLiteral("6"));
        QCOMPARE(guard.shown, 1);
    }

    // Pasting with the lock on: what cannot be read is reported at once and
    // selected; what reads is written back in its own format.
    void pasteWithLockOn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("message");
        QTest::addColumn<QString>("ownText");
        QTest::addColumn<QString>("otherText");
        // No number was read, so the width keeps its start value of 640.
        QTest::newRow("abc into the height") << "height" << "abc" << true << "abc" << "640";
        QTest::newRow("beyond 32 bits into the width") << "width" << "99999999999" << true << "99999999999" << "480";
        // 2147483648 is one more than a signed 32-bit integer can hold.
        QTest::newRow("2^31 into the height") << "height" << "2147483648" << true << "2147483648" << "640";
        // The leading digits are read and the rest is dropped; 12 x 0.75 = 9.
        QTest::newRow("12abc into the width becomes 12") << "width" << "12abc" << false << "12" << "9";
        QTest::newRow("007 into the width becomes 7") << "width" << "007" << false << "7" << "5";
        // The exact product is -15. The expected -14 is what adding a half and then truncating
        // toward zero gives: -14.5 becomes -14.
        QTest::newRow("-20 into the width") << "width" << "-20" << false << "-20" << "-14";
    }

    void pasteWithLockOn()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, message);
        QFETCH(QString, ownText);
        QFETCH(QString, otherText);
        const int id = FieldFor(field);
        ResizeDlg dlg(settings);
        Fill(dlg, k640x480, k640x480, 1);
        std::shared_ptr<test::MessageBoxAnswer> answer;
        QString own, other, selected;
        bool focusOnField = false;
        // Starts at -1, a position no line edit reports, so a callback that never ran cannot pass.
        int caret = -1;
        RunModal(dlg, [&](QDialog*) {
            QLineEdit* edit = Edit(dlg, id);
            if (message)
                answer = guard.Expect([&] { Paste(edit, text); });
            else
                Paste(edit, text);
            own = edit->text();
            other = Edit(dlg, OtherField(id))->text();
            selected = edit->selectedText();
            focusOnField = Focused(dlg) == edit;
            caret = edit->cursorPosition();
        });
        QCOMPARE(own, ownText);
        QCOMPARE(other, otherText);
        QCOMPARE(guard.shown, message ? 1 : 0);
        if (message) {
            QCOMPARE(answer->text, QStringLiteral("Please enter an integer."));
            QVERIFY(focusOnField);
            // The rejected text stays in place and selected, so the next key or paste replaces it.
            QCOMPARE(selected, text);
        } else {
            // Rewritten when the number formats differently, which puts the caret first.
            QCOMPARE(caret, ownText == text ? int(text.size()) : 0);
        }
    }

    // What OK confirms after one edit; a field that does not read keeps the
    // dialog open with the settings as they were.
    void okAfterEdit_data()
    {
        QTest::addColumn<int>("lock");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("paste");  // else typed over the selection
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("message");
        QTest::addColumn<QList<int>>("stored");  // width, height, lock
        // Must equal the values okAfterEdit puts into the settings before it opens the dialog.
        const QList<int> unchanged{1111, 2222, 3};
        QTest::newRow("locked: 100 gives 100 x 75") << 1 << "width" << false << "100" << false
                                                    << QList<int>{100, 75, 1};
        // Any nonzero lock acts as locked, but OK stores it as 1. The width of 100 is derived from
        // the typed 75.
        QTest::newRow("remembered lock 2 stores 1") << 2 << "height" << false << "75" << false
                                                    << QList<int>{100, 75, 1};
        // With the lock off the height is not recomputed and stays at 480.
        QTest::newRow("unlocked: 12abc confirmed as 12") << 0 << "width" << true << "12abc" << false
                                                         << QList<int>{12, 480, 0};
        QTest::newRow("unlocked: -20 kept") << 0 << "height" << true << "-20" << false
                                            << QList<int>{640, -20, 0};
        QTest::newRow("unlocked: 0 kept") << 0 << "width" << false << "0" << false << QList<int>{0, 480, 0};
        // The backspace meets a fully selected field, so a single key empties it.
        QTest::newRow("unlocked: emptied width stays open") << 0 << "width" << false << "\b" << true << unchanged;
        QTest::newRow("unlocked: emptied height stays open") << 0 << "height" << false << "\b" << true << unchanged;
        QTest::newRow("unlocked: beyond 32 bits stays open") << 0 << "width" << true << "99999999999" << true
                                                             << unchanged;
    }

    void okAfterEdit()
    {
        QFETCH(int, lock);
        QFETCH(QString, field);
        QFETCH(bool, paste);
        QFETCH(QString, text);
        QFETCH(bool, message);
        QFETCH(QList<int>, stored);
        // These differ from the dialog's 640 x 480 and from the locks used in the rows, so a stray
        // write to the settings shows up.
        settings.resizeWidth = 1111;
        settings.resizeHeight = 2222;
        settings.resizeLockAspect = 3;
        const int id = FieldFor(field);
        ResizeDlg dlg(settings);
        Fill(dlg, k640x480, k640x480, lock);
        std::shared_ptr<test::MessageBoxAnswer> answer;
        int messagesWhileEditing = -1;
        bool openAfterOk = false, focusOnField = false;
        const int result = RunModal(dlg, [&](QDialog* w) {
            QLineEdit* edit = Edit(dlg, id);
            if (paste) {
                Paste(edit, text);
            } else {
                edit->setFocus();
                edit->selectAll();
                for (QChar key : text)
                    TypeKey(edit, key);
            }
            // Taken before OK is clicked, to show that an unlocked field is not reported while it
            // is being edited, even when it cannot be read.
            messagesWhileEditing = guard.shown;
            QPushButton* resize = qobject_cast<QPushButton*>(dlg.GetDlgItem(fw::IDOK));
            if (message)
                answer = guard.Expect([&] { resize->click(); });
            else
                resize->click();
            // Has to be read inside the callback, because the dialog is closed by the time
            // RunModal returns.
            openAfterOk = w->isVisible();
            focusOnField = Focused(dlg) == edit;
        });
        QCOMPARE(messagesWhileEditing, 0);
        // A dialog that stayed open after OK is expected to end with IDCANCEL instead.
        QCOMPARE(result, message ? int(fw::IDCANCEL) : int(fw::IDOK));
        QCOMPARE(openAfterOk, message);
        QCOMPARE((QList<int>{settings.resizeWidth, settings.resizeHeight, settings.resizeLockAspect}), stored);
        QCOMPARE(guard.shown, message ? 1 : 0);
        if (message) {
            QCOMPARE(answer->text, QStringLiteral("Please enter an integer."));
            QVERIFY(focusOnField);
        } else {
            // The dialog's public results must agree with what was stored.
            QCOMPARE(dlg.newWidth, stored[0]);
            QCOMPARE(dlg.newHeight, stored[1]);
        }
    }

    void cancelLeavesSettings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel button") << "button";
        QTest::newRow("Esc key") << "escape";
        QTest::newRow("close box") << "close";
    }

    void cancelLeavesSettings()
    {
        QFETCH(QString, how);
        ResizeDlg dlg(settings);
        // Filled from the settings themselves, so the edits below are the only source of a
        // difference.
        Fill(dlg, k640x480, QSize(settings.resizeWidth, settings.resizeHeight), settings.resizeLockAspect);
        const int result = RunModal(dlg, [&](QDialog* w) {
            QLineEdit* width = Edit(dlg, IDC_NEW_WIDTH);
            for (QChar key : QStringLiteral("100"))
                TypeKey(width, key);
            // Together with the typed width this changes both the size and the lock, giving each
            // way of cancelling something to discard.
            QTest::keyClick(LockBox(dlg), Qt::Key_Space);
            if (how == QLatin1String("button"))
                qobject_cast<QPushButton*>(dlg.GetDlgItem(fw::IDCANCEL))->click();
            else if (how == QLatin1String("escape"))
                QTest::keyClick(width, Qt::Key_Escape);
            else
                w->close();
        });
        QCOMPARE(result, int(fw::IDCANCEL));
        // The test assigns no settings, so these are the values left by init.
        QCOMPARE((QList<int>{settings.resizeWidth, settings.resizeHeight, settings.resizeLockAspect}), (QList<int>{640, 480, 1}));
    }
};

// Generates main(). The .moc include below is needed because the Q_OBJECT class is defined in this
// source file; without it the class's meta-object code would be missing at link time.
QTEST_MAIN(ResizeDlgInputTest)
#include "resize_dlg_input_test.moc"
