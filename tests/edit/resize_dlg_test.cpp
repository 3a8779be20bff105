/*
 * Drives ResizeDlg with key presses, clipboard pastes and button clicks, and checks what its
 * fields, its members and the three Resize settings hold afterwards. A test fills a dialog, hands
 * RunModal a callback that acts while the modal loop runs, and compares the values copied out
 * there after the dialog has closed. MessageGuard sits on the application as an event filter for
 * the whole run, counting message boxes and closing those that come outside Expect(). The settings
 * and that count are shared by the tests, so init() resets them before each data row.
 */
#include "app/Settings.h"
#include "edit/ResizeDlg.h"
#include "platform/framework/Application.h"
#include "platform/framework/Ids.h"
#include "res/Ids.h"
#include "support/Modal.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <limits>

namespace {

// Gives null when the control is not a line edit. Callers use the result at once, so they pass
// only ids of the width and height fields, and call while the dialog is open.
QLineEdit* Edit(const fw::Dialog& dlg, int id)
{
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(id));
}

QCheckBox* LockBox(const fw::Dialog& dlg)
{
    return qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_LOCK_ASPECT));
}

// focusWidget() names the child that has the focus or would get it within this window, so the
// answer does not depend on the test window being the active one. Null when the dialog has no
// window.
QWidget* Focused(const fw::Dialog& dlg)
{
    return dlg.GetSafeHwnd() ? dlg.GetSafeHwnd()->focusWidget() : nullptr;
}

// Filled as the Resize command fills it.
void Fill(ResizeDlg& dlg, QSize old, QSize remembered, int lock)
{
    // Sets members only, so it has to run before DoModal shows them. The Resize settings stay as
    // they are, which lets a test give the two different values.
    dlg.oldWidth = old.width();
    dlg.oldHeight = old.height();
    dlg.newWidth = remembered.width();
    dlg.newHeight = remembered.height();
    dlg.lockAspect = lock;
}

// Counts each handler's runs by binding the same notifications ahead of the
// dialog's own table; the dialog's handlers still do the work.
class ObservedResizeDlg : public ResizeDlg {
public:
    // The function-local static is built once and outlives the dialogs, so the pointer handed to
    // the framework stays valid. Messages other than the two listed here are left to
    // ResizeDlg::Map().
    static const fw::MessageMap* Map()
    {
        static const fw::MessageMap map{ResizeDlg::Map(), {
            fw::OnNotify(IDC_NEW_WIDTH, fw::EN_CHANGE, &ObservedResizeDlg::WidthChanged),
            fw::OnNotify(IDC_NEW_HEIGHT, fw::EN_CHANGE, &ObservedResizeDlg::HeightChanged),
        }};
        return &map;
    }
    const fw::MessageMap* GetMessageMap() const override { return Map(); }

    // Counted before the call, so a run that ends in a message box still counts. The call is
    // needed: this entry takes the notification in place of the dialog's own, and without it
    // nothing would be recomputed.
    void WidthChanged()
    {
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

// Runs the dialog with act on it; a dialog that act leaves open is cancelled,
// so a failed check inside act cannot hang the test.
int RunModal(ResizeDlg& dlg, const std::function<void(QDialog*)>& act)
{
    // The callback has to be registered first, because DoModal returns only when the dialog has
    // closed.
    test::WhenModal([&](QWidget* w) {
        auto* dialog = static_cast<QDialog*>(w);
        act(dialog);
        // When act has already closed the dialog it is hidden, and the result of that close
        // stands; otherwise reject() makes DoModal return IDCANCEL.
        if (dialog->isVisible())
            dialog->reject();
    });
    return dlg.DoModal();
}

// Counts message boxes; while none is expected it also closes any that comes,
// so a wrong message fails the test instead of blocking it.
class MessageGuard : public QObject {
public:
    // Expected boxes count too, so a test that uses Expect() once compares with 1, not 0.
    int shown = 0;

    // act raises exactly one message box, answered with OK; what it said.
    std::shared_ptr<test::MessageBoxAnswer> Expect(const std::function<void()>& act)
    {
        // The flag and the answer are both set up before act, since act does not return until the
        // box it raises has closed. The flag keeps eventFilter from also closing the box that
        // AnswerMessageBox is to answer.
        expecting_ = true;
        auto answer = test::AnswerMessageBox(QMessageBox::Ok);
        act();
        expecting_ = false;
        return answer;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(object)) {
                ++shown;
                // At Show the box has not yet entered its own event loop, so the close is queued
                // with a zero timer and runs inside that loop. With box as the context, the call
                // is dropped if the box is destroyed first.
                if (!expecting_)
                    QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
            }
        // False lets the event go on to its receiver; the filter only watches.
        return false;
    }

private:
    bool expecting_ = false;
};

// Digits as key presses, '\b' as Backspace.
void TypeKey(QWidget* w, QChar key)
{
    // Keys other than Backspace pass through toLatin1(), so the helper suits digits and other
    // Latin-1 characters only.
    if (key == QLatin1Char('\b'))
        QTest::keyClick(w, Qt::Key_Backspace);
    else
        QTest::keyClick(w, key.toLatin1());
}

// Replaces the field's whole text with text from the clipboard.
void Paste(QLineEdit* field, const QString& text)
{
    // The whole text arrives as one change, so the dialog meets 12abc or 99999999999 as it stands
    // instead of reacting to each character on the way.
    QGuiApplication::clipboard()->setText(text);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

int FieldFor(const QString& name)
{
    // A name other than "width" gives the height, so data rows have to spell it exactly.
    return name == QLatin1String("width") ? IDC_NEW_WIDTH : IDC_NEW_HEIGHT;
}

int OtherField(int id)
{
    return id == IDC_NEW_WIDTH ? IDC_NEW_HEIGHT : IDC_NEW_WIDTH;
}

// A 4:3 image: before rounding, a width times 0.75 gives its height, and a height times 4/3 gives
// its width.
const QSize k640x480(640, 480);

} // namespace

class ResizeDlgTest : public QObject {
    Q_OBJECT

    std::unique_ptr<fw::Application> app;
    // Watches across the whole run, while its count is per data row.
    MessageGuard guard;

private Q_SLOTS:
    void initTestCase()
    {
        // The filter goes on qApp because the message boxes are created inside the code under
        // test, where a test holds no pointer to them; a filter on the application sees their Show
        // events as well.
        app = std::make_unique<fw::Application>();
        RegisterResources();
        qApp->installEventFilter(&guard);
    }

    // OK writes these settings, so each data row needs them put back. cancelLeavesSettings
    // compares with the literals 640, 480 and 1, so the values here and there have to change
    // together.
    void init()
    {
        guard.shown = 0;
        ResizeWidth = 640;
        ResizeHeight = 480;
        ResizeLockAspect = 1;
    }

    // The columns follow the parameters of AspectDimension: the new value, the old size of the
    // other side, the old size of the same side. Height 75 of 640 x 480 therefore asks for 75 *
    // 640 / 480 = 100.
    void aspectFormula_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("oldOther");
        QTest::addColumn<int>("oldGiven");
        QTest::addColumn<int>("result");
        QTest::newRow("width 100 of 640 x 480") << 100 << 480 << 640 << 75;
        QTest::newRow("width 101: 75.75 rounds up") << 101 << 480 << 640 << 76;
        // 102 * 480 / 640 = 76.5, and the half goes up to 77; the 75.75 of the row above becomes
        // 76.
        QTest::newRow("width 102: a half rounds up") << 102 << 480 << 640 << 77;
        QTest::newRow("width 1: 0.75") << 1 << 480 << 640 << 1;
        QTest::newRow("width 0") << 0 << 480 << 640 << 0;
        QTest::newRow("height 75") << 75 << 640 << 480 << 100;
        QTest::newRow("height 1: 1.33") << 1 << 640 << 480 << 1;
        // 100000 * 100000 is 10^10, more than 32 bits hold, although the quotient 200000 fits an
        // int; the multiplication has to be done in a wider type.
        QTest::newRow("product beyond 32 bits") << 100000 << 100000 << 50000 << 200000;
        QTest::newRow("negative truncates toward zero") << -20 << 480 << 640 << -14;
        // An old size of 0 offers no ratio, so the answer is 0 and nothing is divided by it.
        QTest::newRow("old 0 x 0 gives 0") << 640 << 0 << 0 << 0;
        QTest::newRow("old width 0 gives 0") << 640 << 480 << 0 << 0;
        // 2147483647 squared is about 4.6 * 10^18, which 64 bits hold but int does not; the result
        // has to stop at the end of the int range instead of wrapping.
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
        QTest::newRow("other ratio is not recomputed") << QSize(1000, 500) << k640x480 << 1 << int(Qt::Checked);
        QTest::newRow("unlocked") << k640x480 << QSize(200, 999) << 0 << int(Qt::Unchecked);
        // The lock is a plain int: 2 shows as checked, and the -1 of the next row as unchecked,
        // not as the partly checked state.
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
        ResizeDlg dlg;
        Fill(dlg, old, remembered, lock);
        QStringList texts;
        QString selected, title;
        // These start out as the wrong answers, so a callback that does not run cannot pass for a
        // good result.
        bool focusOnWidth = false, tristate = true, oldReadOnly = false;
        int state = -1;
        RunModal(dlg, [&](QDialog* w) {
            title = w->windowTitle();
            for (int id : {IDC_OLD_WIDTH, IDC_OLD_HEIGHT, IDC_NEW_WIDTH, IDC_NEW_HEIGHT})
                texts << Edit(dlg, id)->text();
            oldReadOnly = Edit(dlg, IDC_OLD_WIDTH)->isReadOnly() && Edit(dlg, IDC_OLD_HEIGHT)->isReadOnly();
            // Focus and a full selection together mean that the first digit typed replaces the
            // remembered width; typingRecomputesOnce and cancelLeavesSettings count on it.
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

    // Each key is one user change: its field's handler runs once, the other
    // field's handler never (the write into it is the exchange's), and the
    // other field is written at most once.
    void typingRecomputesOnce_data()
    {
        QTest::addColumn<int>("lock");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("typedTexts");
        QTest::addColumn<QStringList>("otherTexts");
        // Each key computes from the width as it then stands: 1 gives 0.75 and so 1, 10 gives 7.5
        // and so 8, 100 gives 75.
        QTest::newRow("keys 1 0 0 over the width give heights 1 8 75")
            << 1 << "width" << "100" << QStringList{"1", "10", "100"} << QStringList{"1", "8", "75"};
        QTest::newRow("101 rounds up") << 1 << "width" << "101" << QStringList{"1", "10", "101"}
                                       << QStringList{"1", "8", "76"};
        QTest::newRow("102: a half rounds up") << 1 << "width" << "102" << QStringList{"1", "10", "102"}
                                               << QStringList{"1", "8", "77"};
        // 7 * 640 / 480 = 9.33, so 9; then 75 gives exactly 100.
        QTest::newRow("height 7 5 gives widths 9 100") << 1 << "height" << "75" << QStringList{"7", "75"}
                                                       << QStringList{"9", "100"};
        QTest::newRow("remembered lock 2 is locked") << 2 << "width" << "100" << QStringList{"1", "10", "100"}
                                                     << QStringList{"1", "8", "75"};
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
        ObservedResizeDlg dlg;
        Fill(dlg, k640x480, k640x480, lock);
        QStringList typed, other;
        QList<int> carets, typedRuns, otherRuns, otherWrites;
        RunModal(dlg, [&](QDialog*) {
            QLineEdit* edit = Edit(dlg, typedId);
            // The width's text is selected from the opening on.
            if (typedId != IDC_NEW_WIDTH) {
                edit->setFocus();
                edit->selectAll();
            }
            // textChanged also fires for text set by code, which textEdited does not, so the spy
            // catches the exchange's writes. Setting the text a field already has does not fire
            // it.
            QSignalSpy writes(Edit(dlg, otherId), &QLineEdit::textChanged);
            for (QChar key : keys) {
                // The counters only grow, so differences against these copies give the runs caused
                // by this one key. What the total gained beyond the typed field's share belongs to
                // the other field.
                const int before = dlg.widthRuns + dlg.heightRuns;
                const int typedBefore = typedId == IDC_NEW_WIDTH ? dlg.widthRuns : dlg.heightRuns;
                writes.clear();
                TypeKey(edit, key);
                const int typedNow = typedId == IDC_NEW_WIDTH ? dlg.widthRuns : dlg.heightRuns;
                typed << edit->text();
                carets << edit->cursorPosition();
                other << Edit(dlg, otherId)->text();
                typedRuns << typedNow - typedBefore;
                otherRuns << (dlg.widthRuns + dlg.heightRuns - before) - (typedNow - typedBefore);
                otherWrites << int(writes.count());
            }
        });
        QCOMPARE(typed, typedTexts);
        QCOMPARE(other, otherTexts);
        // After each key the caret has to stand behind the last digit. Were the field rewritten
        // with the caret at 0, the keys 1 and 0 would give 01 instead of 10.
        QList<int> ends;
        for (const QString& t : typedTexts)
            ends << int(t.size());
        QCOMPARE(carets, ends);
        // Round brackets build one entry of 1 per key; braces would build a list of just these two
        // numbers.
        QCOMPARE(typedRuns, QList<int>(keys.size(), 1));
        QCOMPARE(otherRuns, QList<int>(keys.size(), 0));
        // One write into the other field, and only when its number changed.
        QString previous = typedId == IDC_NEW_WIDTH ? QStringLiteral("480") : QStringLiteral("640");
        // Typing 100 over the width takes the height from 480 to 1, 8 and 75, so each key needs
        // one write; unlocked it stays 480 and no write may come.
        for (int i = 0; i < otherTexts.size(); ++i) {
            QCOMPARE(otherWrites[i], otherTexts[i] != previous ? 1 : 0);
            previous = otherTexts[i];
        }
        QCOMPARE(guard.shown, 0);
    }

    void backspaceToEmptyWidth()
    {
        ResizeDlg dlg;
        Fill(dlg, k640x480, k640x480, 1);
        QStringList heights;
        std::shared_ptr<test::MessageBoxAnswer> answer;
        bool focusOnWidth = false;
        QString widthAfterMessage, heightAfterMessage, heightAfterDigit;
        RunModal(dlg, [&](QDialog*) {
            QLineEdit* width = Edit(dlg, IDC_NEW_WIDTH);
            // End drops the selection made on opening; with it in place the first Backspace would
            // empty the whole field. From 640 the loop then leaves 64 (height 48) and 6 (4.5, so
            // 5).
            QTest::keyClick(width, Qt::Key_End);
            for (int i = 0; i < 2; ++i) {
                TypeKey(width, QLatin1Char('\b'));
                heights << Edit(dlg, IDC_NEW_HEIGHT)->text();
            }
            // The third Backspace empties the width, which cannot be read: one message, and the
            // height keeps its last good value 5. The 8 typed afterwards computes again, 8 * 480 /
            // 640 = 6.
            answer = guard.Expect([&] { TypeKey(width, QLatin1Char('\b')); });
            focusOnWidth = Focused(dlg) == width;
            widthAfterMessage = width->text();
            heightAfterMessage = Edit(dlg, IDC_NEW_HEIGHT)->text();
            TypeKey(width, QLatin1Char('8'));
            heightAfterDigit = Edit(dlg, IDC_NEW_HEIGHT)->text();
        });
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
        // The width keeps its opening 640, since nothing is computed from a read that failed.
        QTest::newRow("abc into the height") << "height" << "abc" << true << "abc" << "640";
        QTest::newRow("beyond 32 bits into the width") << "width" << "99999999999" << true << "99999999999" << "480";
        // One more than 2147483647, the largest int.
        QTest::newRow("2^31 into the height") << "height" << "2147483648" << true << "2147483648" << "640";
        // The leading number is taken and the rest dropped: 12 * 480 / 640 = 9. In the next row 7
        // gives 5.25 and so 5.
        QTest::newRow("12abc into the width becomes 12") << "width" << "12abc" << false << "12" << "9";
        QTest::newRow("007 into the width becomes 7") << "width" << "007" << false << "7" << "5";
        // -20 formats just as it was pasted, so the field is not rewritten and the caret stays at
        // 3. The height is -15 before rounding and -14 after.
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
        ResizeDlg dlg;
        Fill(dlg, k640x480, k640x480, 1);
        std::shared_ptr<test::MessageBoxAnswer> answer;
        QString own, other, selected;
        bool focusOnField = false;
        int caret = -1;
        RunModal(dlg, [&](QDialog*) {
            QLineEdit* edit = Edit(dlg, id);
            // answer is filled only where a message is expected, so the checks below use it in
            // that branch alone.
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
        // The same three numbers okAfterEdit puts into the settings before it opens the dialog.
        // They differ from what the dialog holds, so an unwanted write shows.
        const QList<int> unchanged{1111, 2222, 3};
        QTest::newRow("locked: 100 gives 100 x 75") << 1 << "width" << false << "100" << false
                                                    << QList<int>{100, 75, 1};
        // Height 75 gives width 100, and the lock comes back from the box as 1, whatever positive
        // number was remembered.
        QTest::newRow("remembered lock 2 stores 1") << 2 << "height" << false << "75" << false
                                                    << QList<int>{100, 75, 1};
        // Unlocked, the edit alone is not read: 12abc stays in the field without a message until
        // OK reads it as 12. The height keeps its 480.
        QTest::newRow("unlocked: 12abc confirmed as 12") << 0 << "width" << true << "12abc" << false
                                                         << QList<int>{12, 480, 0};
        QTest::newRow("unlocked: -20 kept") << 0 << "height" << true << "-20" << false
                                            << QList<int>{640, -20, 0};
        // Like the -20 above, 0 is stored as it is; OK sets no lower limit at these values.
        QTest::newRow("unlocked: 0 kept") << 0 << "width" << false << "0" << false << QList<int>{0, 480, 0};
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
        ResizeWidth = 1111;
        ResizeHeight = 2222;
        ResizeLockAspect = 3;
        const int id = FieldFor(field);
        ResizeDlg dlg;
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
            // Even the emptied and the too large entries are silent up to here, because their rows
            // are unlocked; their message has to come from OK.
            messagesWhileEditing = guard.shown;
            QPushButton* resize = qobject_cast<QPushButton*>(dlg.GetDlgItem(fw::IDOK));
            if (message)
                answer = guard.Expect([&] { resize->click(); });
            else
                resize->click();
            // Has to be read inside the callback: RunModal rejects a dialog that is still open
            // afterwards, which is also why a refused OK ends in IDCANCEL.
            openAfterOk = w->isVisible();
            focusOnField = Focused(dlg) == edit;
        });
        QCOMPARE(messagesWhileEditing, 0);
        QCOMPARE(result, message ? int(fw::IDCANCEL) : int(fw::IDOK));
        QCOMPARE(openAfterOk, message);
        QCOMPARE((QList<int>{ResizeWidth, ResizeHeight, ResizeLockAspect}), stored);
        QCOMPARE(guard.shown, message ? 1 : 0);
        if (message) {
            QCOMPARE(answer->text, QStringLiteral("Please enter an integer."));
            QVERIFY(focusOnField);
        } else {
            // The accepted numbers have to be in the members too, in agreement with the settings.
            QCOMPARE(dlg.newWidth, stored[0]);
            QCOMPARE(dlg.newHeight, stored[1]);
        }
    }

    void checkingTheBox_data()
    {
        QTest::addColumn<int>("lock");
        QTest::addColumn<QString>("height");
        QTest::addColumn<int>("lockAfter");
        // 999 does not fit width 200 at 640 x 480, so it gives away whether a recompute took
        // place: checking has to replace it with 200 * 480 / 640 = 150, and unchecking has to
        // leave it.
        QTest::newRow("checking: 200 x 999 gives height 150") << 0 << "150" << 1;
        QTest::newRow("unchecking recomputes nothing") << 1 << "999" << 0;
    }

    void checkingTheBox()
    {
        QFETCH(int, lock);
        QFETCH(QString, height);
        QFETCH(int, lockAfter);
        ResizeDlg dlg;
        Fill(dlg, k640x480, QSize(200, 999), lock);
        QString shownHeight, shownWidth;
        int member = -1;
        RunModal(dlg, [&](QDialog*) {
            // Space clicks the box as a user would; setChecked() would change its state without
            // emitting clicked().
            QTest::keyClick(LockBox(dlg), Qt::Key_Space);
            shownWidth = Edit(dlg, IDC_NEW_WIDTH)->text();
            shownHeight = Edit(dlg, IDC_NEW_HEIGHT)->text();
            // Read while the dialog is open, since the click itself has to update the member,
            // without waiting for OK.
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
        ResizeDlg dlg;
        Fill(dlg, k640x480, k640x480, 1);
        std::shared_ptr<test::MessageBoxAnswer> onEmptying, onClick;
        int lockAfterClick = -1, lockAfterDigit = -1;
        bool boxChecked = true;
        QString heightAfterDigit;
        RunModal(dlg, [&](QDialog*) {
            QLineEdit* width = Edit(dlg, IDC_NEW_WIDTH);
            onEmptying = guard.Expect([&] { TypeKey(width, QLatin1Char('\b')); });
            // The box flips before the fields are read, so it shows unchecked although the empty
            // width makes the read fail and the member keeps its 1.
            onClick = guard.Expect([&] { QTest::keyClick(LockBox(dlg), Qt::Key_Space); });
            lockAfterClick = dlg.lockAspect;
            boxChecked = LockBox(dlg)->isChecked();
            // The member still says locked, so this key recomputes the height, 8 * 480 / 640 = 6,
            // and the same read takes in the unchecked box. Had the key followed the box instead,
            // the height would still be 480.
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
        // With an old size of 0 x 0 the computed side becomes 0, while the side the user typed, or
        // the width when the box is checked, keeps its value.
        QTest::newRow("width typed") << "width" << false << "5" << "0";
        QTest::newRow("height typed") << "height" << false << "0" << "5";
        QTest::newRow("box checked") << "width" << true << "640" << "0";
    }

    void noImageGivesZero()
    {
        QFETCH(QString, field);
        QFETCH(bool, click);
        QFETCH(QString, width);
        QFETCH(QString, height);
        ResizeDlg dlg;
        // Opens unlocked for the click row, so that Space checks the box instead of clearing it.
        Fill(dlg, QSize(0, 0), k640x480, click ? 0 : 1);
        QString shownWidth, shownHeight;
        const int result = RunModal(dlg, [&](QDialog*) {
            if (click) {
                QTest::keyClick(LockBox(dlg), Qt::Key_Space);
            } else {
                QLineEdit* edit = Edit(dlg, FieldFor(field));
                edit->selectAll();
                TypeKey(edit, QLatin1Char('5'));
            }
            shownWidth = Edit(dlg, IDC_NEW_WIDTH)->text();
            shownHeight = Edit(dlg, IDC_NEW_HEIGHT)->text();
            // OK has to accept the 0 without a message and store both numbers.
            qobject_cast<QPushButton*>(dlg.GetDlgItem(fw::IDOK))->click();
        });
        QCOMPARE(shownWidth, width);
        QCOMPARE(shownHeight, height);
        QCOMPARE(result, int(fw::IDOK));
        QCOMPARE(ResizeWidth, width.toInt());
        QCOMPARE(ResizeHeight, height.toInt());
        QCOMPARE(guard.shown, 0);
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
        ResizeDlg dlg;
        Fill(dlg, k640x480, QSize(ResizeWidth, ResizeHeight), ResizeLockAspect);
        const int result = RunModal(dlg, [&](QDialog* w) {
            QLineEdit* width = Edit(dlg, IDC_NEW_WIDTH);
            // The keys make the dialog 100 x 75 and Space then clears its lock, so width, height
            // and lock all differ from the settings at the moment of cancelling.
            for (QChar key : QStringLiteral("100"))
                TypeKey(width, key);
            QTest::keyClick(LockBox(dlg), Qt::Key_Space);
            // QDialog turns both Esc and closing the window into reject(), so these two have to
            // end in IDCANCEL just as the button does.
            if (how == QLatin1String("button"))
                qobject_cast<QPushButton*>(dlg.GetDlgItem(fw::IDCANCEL))->click();
            else if (how == QLatin1String("escape"))
                QTest::keyClick(width, Qt::Key_Escape);
            else
                w->close();
        });
        QCOMPARE(result, int(fw::IDCANCEL));
        QCOMPARE((QList<int>{ResizeWidth, ResizeHeight, ResizeLockAspect}), (QList<int>{640, 480, 1}));
    }
};

// Creates the QApplication before the test object, so qApp exists when initTestCase installs the
// filter. The moc output is included after the class because Q_OBJECT stands in a .cpp, not in a
// header.
QTEST_MAIN(ResizeDlgTest)
#include "resize_dlg_test.moc"
