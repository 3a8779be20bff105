/*
 * Checks how values move between a dialog's controls and its members, using a real modal dialog
 * built from a template that initTestCase registers once. Tests that show the dialog hand a
 * callback to WhenModal before calling DoModal, because DoModal does not return until the dialog
 * closes. The callback works the controls and ends the dialog, leaving its findings in locals
 * captured by reference. The checks mostly come after DoModal, since a failing QCOMPARE inside a
 * callback leaves only the lambda, not the test.
 */
#include "platform/framework/Application.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/Ids.h"
#include "platform/framework/Resources.h"
#include "support/Modal.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace fw;

namespace {

enum { kTemplate = 500, kFieldA = 10, kFieldB = 11, kCheck = 12 };

// Binds two number fields and a check box to members, and counts change notifications from the two
// fields. The count lets a test see whether a write by the program or an edit during an error
// message reached OnChange.
class ExchangeDialog : public Dialog {
public:
    ExchangeDialog() : Dialog(kTemplate) {}

    // The function-local static is built on first use and then shared by all instances.
    // Dialog::Map() is passed in as the base map, and both fields lead to the same handler.
    static const MessageMap* Map()
    {
        static const MessageMap map{Dialog::Map(), {
            OnNotify(kFieldA, EN_CHANGE, &ExchangeDialog::OnChange),
            OnNotify(kFieldB, EN_CHANGE, &ExchangeDialog::OnChange),
        }};
        return &map;
    }
    const MessageMap* GetMessageMap() const override { return Map(); }

    // One body serves both directions: UpdateData(false) writes the members to the controls and
    // UpdateData(true) reads them back, with dx telling which is under way.
    void DoDataExchange(DataExchange* dx) override
    {
        DDX_Text(dx, kFieldA, a);
        DDX_Text(dx, kFieldB, b);
        DDX_Check(dx, kCheck, check);
    }
    void OnChange() { ++changes; }

    // Gives null for a control that is not a line edit, such as kCheck, so it is meant for kFieldA
    // and kFieldB only.
    QLineEdit* Field(int id) const { return qobject_cast<QLineEdit*>(GetDlgItem(id)); }

    // These starting values are what the controls show when the dialog opens; the tests below
    // count on 5 in field A and a checked box.
    int a = 5;
    int b = 1;
    int check = 1;
    int changes = 0;
};

} // namespace

class DialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Application> app;

private Q_SLOTS:
    // Runs once before the tests, and the template then serves each ExchangeDialog through
    // kTemplate. ES_NUMBER on both edit fields is what digitsOnlyFieldRefusesTypedLetters depends
    // on.
    void initTestCase()
    {
        app = std::make_unique<Application>();
        app->SetAppName(QStringLiteral("Test"));
        Resources::AddDialog(kTemplate, DialogRes{
            QStringLiteral("Exchange"), QStringLiteral("Sans"), 8, 120, 60, false, {
                {ControlRes::Kind::Edit, kFieldA, QString(), 5, 5, 50, 14, ES_NUMBER | WS_TABSTOP},
                {ControlRes::Kind::Edit, kFieldB, QString(), 5, 22, 50, 14, ES_NUMBER | WS_TABSTOP},
                {ControlRes::Kind::CheckBox, kCheck, QStringLiteral("Check"), 60, 5, 50, 10, WS_TABSTOP},
                {ControlRes::Kind::DefPushButton, IDOK, QStringLiteral("OK"), 60, 22, 50, 14, WS_TABSTOP},
                {ControlRes::Kind::PushButton, IDCANCEL, QStringLiteral("Cancel"), 60, 40, 50, 14, WS_TABSTOP},
            }});
    }

    // The rows pin the rule: skip blanks, take an optional sign, then read digits up to the first
    // other character. "0x10" therefore stops at the x and gives 0. At least one digit is needed,
    // and the number must fit an int.
    void parsesLeadingInteger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("trailing letters ignored") << "12abc" << true << 12;
        QTest::newRow("hexadecimal reads its 0") << "0x10" << true << 0;
        QTest::newRow("leading blanks") << "  7" << true << 7;
        QTest::newRow("negative") << "-20" << true << -20;
        QTest::newRow("plus sign") << "+4" << true << 4;
        QTest::newRow("empty fails") << "" << false << 0;
        QTest::newRow("sign alone fails") << "-" << false << 0;
        QTest::newRow("letters fail") << "abc" << false << 0;
        QTest::newRow("beyond 32 bits fails") << "99999999999" << false << 0;
        // Written as a subtraction because 2147483648 does not fit an int, so the plain literal
        // with a minus sign would not have type int.
        QTest::newRow("smallest int") << "-2147483648" << true << int(-2147483647 - 1);
    }

    void parsesLeadingInteger()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        // No row expects -999, so finding it afterwards proves that a failed parse leaves the
        // output alone.
        int v = -999;
        QCOMPARE(ParseDialogInteger(text, v), ok);
        if (ok)
            QCOMPARE(v, value);
        else
            QCOMPARE(v, -999);
    }

    // One dialog goes through a refused OK and then an accepted one. "abc" in field B makes the
    // first OK show a message; field A is changed to 77 while that message is up; then B is
    // corrected and OK is pressed again. The second OK reads the fields afresh, which is why a
    // ends as 77 although its change was not notified.
    void exchangeBothWays()
    {
        ExchangeDialog dlg;
        // The init and rewrite counts are expected to be 0, so starting at -1 makes the test fail
        // if the callback never ran.
        int changesAtInit = -1, changesDuringMessage = -1, changesBeforeMessage = -1, rewrites = -1;
        QString message, selected;
        bool focusOnFailingField = false;
        test::WhenModal([&](QWidget* w) {
            changesAtInit = dlg.changes;
            QCOMPARE(dlg.Field(kFieldA)->text(), QStringLiteral("5"));
            // Field A already shows 5, so writing the members again must not emit textChanged.
            QSignalSpy spy(dlg.Field(kFieldA), &QLineEdit::textChanged);
            dlg.UpdateData(false);
            rewrites = int(spy.count());
            // setText gets letters into a digits-only field, which typing could not do.
            dlg.Field(kFieldB)->setText(QStringLiteral("abc"));
            // Has to be in place before the OK click further down, because the message box comes
            // up during that click.
            test::WhenModal([&](QWidget* box) {
                message = static_cast<QMessageBox*>(box)->text();
                changesBeforeMessage = dlg.changes;
                dlg.Field(kFieldA)->setText(QStringLiteral("77"));
                changesDuringMessage = dlg.changes;
                static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
                // Focus and selection are looked at only after the message box has closed and
                // control is back in the dialog, hence the queued call. Passing w as context drops
                // the call if the dialog has gone.
                QTimer::singleShot(0, w, [&, w] {
                    focusOnFailingField = w->focusWidget() == dlg.Field(kFieldB);
                    selected = dlg.Field(kFieldB)->selectedText();
                    // Accepted on the second try: the leading digits count, so b becomes 12.
                    dlg.Field(kFieldB)->setText(QStringLiteral("12abc"));
                    qobject_cast<QCheckBox*>(dlg.GetDlgItem(kCheck))->click();
                    for (QPushButton* b : w->findChildren<QPushButton*>())
                        if (b->text() == QLatin1String("OK"))
                            b->click();
                });
            });
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("OK"))
                    b->click();
        });
        QCOMPARE(dlg.DoModal(), int(IDOK));
        QCOMPARE(changesAtInit, 0);
        QCOMPARE(rewrites, 0);
        QCOMPARE(message, QStringLiteral("Please enter an integer."));
        QCOMPARE(changesDuringMessage, changesBeforeMessage);
        QVERIFY(focusOnFailingField);
        QCOMPARE(selected, QStringLiteral("abc"));
        QCOMPARE(dlg.a, 77);
        QCOMPARE(dlg.b, 12);
        QCOMPARE(dlg.check, 0);
    }

    // Only 0, 1 and 2 are states of the box. Any other stored value, such as 3 or -1, shows as
    // unchecked and is also set to 0 in the member.
    void checkWriteState_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");  // Qt::CheckState
        QTest::addColumn<int>("member");
        QTest::newRow("0 clears") << 0 << int(Qt::Unchecked) << 0;
        QTest::newRow("1 checks") << 1 << int(Qt::Checked) << 1;
        QTest::newRow("2 is indeterminate") << 2 << int(Qt::PartiallyChecked) << 2;
        QTest::newRow("3 becomes 0") << 3 << int(Qt::Unchecked) << 0;
        QTest::newRow("-1 becomes 0") << -1 << int(Qt::Unchecked) << 0;
    }

    void checkWriteState()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        QFETCH(int, member);
        ExchangeDialog dlg;
        dlg.check = stored;
        int state = -1, memberAfterWrite = -99;
        test::WhenModal([&](QWidget* w) {
            state = int(qobject_cast<QCheckBox*>(dlg.GetDlgItem(kCheck))->checkState());
            // Read before the dialog is closed, so the corrected value can only come from writing
            // the control, not from reading it back.
            memberAfterWrite = dlg.check;
            static_cast<QDialog*>(w)->reject();
        });
        QCOMPARE(dlg.DoModal(), int(IDCANCEL));
        QCOMPARE(state, shown);
        QCOMPARE(memberAfterWrite, member);
    }

    // A write replaces the text only if it differs from the number's own form. "007" is read as 7
    // and written back as "7", which puts the caret at 0, where a plain setText would leave it at
    // the end. "12" already matches, so its caret stays at 1.
    void writeKeepsOrResetsCaret()
    {
        ExchangeDialog dlg;
        int rewrittenCaret = -1, keptCaret = -1;
        QString rewritten;
        test::WhenModal([&](QWidget* w) {
            dlg.Field(kFieldA)->setText(QStringLiteral("007"));
            dlg.Field(kFieldB)->setText(QStringLiteral("12"));
            dlg.Field(kFieldB)->setCursorPosition(1);
            dlg.UpdateData(true);
            dlg.UpdateData(false);
            rewritten = dlg.Field(kFieldA)->text();
            rewrittenCaret = dlg.Field(kFieldA)->cursorPosition();
            keptCaret = dlg.Field(kFieldB)->cursorPosition();
            static_cast<QDialog*>(w)->reject();
        });
        dlg.DoModal();
        QCOMPARE(rewritten, QStringLiteral("7"));
        QCOMPARE(rewrittenCaret, 0);
        QCOMPARE(keptCaret, 1);
    }

    // Rejecting the dialog must not read the controls: 900 stays behind in the field and a keeps
    // 5.
    void cancelLeavesMembers()
    {
        ExchangeDialog dlg;
        test::WhenModal([&](QWidget* w) {
            dlg.Field(kFieldA)->setText(QStringLiteral("900"));
            static_cast<QDialog*>(w)->reject();
        });
        QCOMPARE(dlg.DoModal(), int(IDCANCEL));
        QCOMPARE(dlg.a, 5);
    }

    // Key clicks pass through the field's input filter, unlike setText. The field opens with "5",
    // so it is cleared first; then 4 is taken, x refused and 2 taken.
    void digitsOnlyFieldRefusesTypedLetters()
    {
        ExchangeDialog dlg;
        QString typed;
        test::WhenModal([&](QWidget* w) {
            QLineEdit* field = dlg.Field(kFieldA);
            field->clear();
            QTest::keyClicks(field, QStringLiteral("4x2"));
            typed = field->text();
            static_cast<QDialog*>(w)->reject();
        });
        dlg.DoModal();
        QCOMPARE(typed, QStringLiteral("42"));
    }
};

// The tests create widgets, so they need a full QApplication, which the guiless main does not
// provide.
QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
