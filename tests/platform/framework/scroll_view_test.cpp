/*
 * Checks which scroll bars a view needs and what steps and range they get. One test passes sizes
 * straight to the rule in ScrollBarsNeeded; the other creates a view inside a parent widget and
 * reads the outcome back from its Qt scroll area.
 */
#include "platform/framework/ScrollView.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace fw;

namespace {

class BlankView : public ScrollView {
public:
    void OnDraw(gfx::DC*) override {}
    // Call it only after Create; the cast is unchecked and needs the view's window to be a
    // QAbstractScrollArea.
    QAbstractScrollArea* Area() const { return static_cast<QAbstractScrollArea*>(GetSafeHwnd()); }
};

} // namespace

class ScrollViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void barsOnlyWhereNeeded_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QSize>("total");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("fits") << QSize(200, 100) << QSize(200, 100) << false << false;
        QTest::newRow("too wide") << QSize(200, 100) << QSize(201, 50) << true << false;
        QTest::newRow("too tall") << QSize(200, 100) << QSize(50, 101) << false << true;
        // The 10 pixel bar for the width leaves 90 of the 100 pixels of height, so 95 no longer
        // fits.
        QTest::newRow("wide, and the bar makes it too tall") << QSize(200, 100) << QSize(300, 95) << true << true;
        // The vertical bar leaves a width of 190, too little for 195.
        QTest::newRow("tall, and the bar makes it too wide") << QSize(200, 100) << QSize(195, 300) << true << true;
        QTest::newRow("both") << QSize(200, 100) << QSize(400, 400) << true << true;
    }

    void barsOnlyWhereNeeded()
    {
        QFETCH(QSize, client);
        QFETCH(QSize, total);
        QFETCH(bool, horizontal);
        QFETCH(bool, vertical);
        const ScrollBarNeed need = ScrollBarsNeeded(client, total, QSize(10, 10));
        QCOMPARE(need.horizontal, horizontal);
        QCOMPARE(need.vertical, vertical);
    }

    void stepsAndRanges()
    {
        QWidget parent;
        BlankView view;
        QWidget* w = view.Create(&parent);
        w->resize(300, 200);
        view.SetScrollSizes(MM_TEXT, QSize(1009, 150));
        // A page is a tenth of the total, rounded down, and a line a tenth of that: 1009 gives 100
        // and 10, 150 gives 15 and 1.
        QCOMPARE(view.GetPageSize(), QSize(100, 15));
        QCOMPARE(view.GetLineSize(), QSize(10, 1));
        QAbstractScrollArea* area = view.Area();
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(area->horizontalScrollBar()->pageStep(), 100);
        QCOMPARE(area->horizontalScrollBar()->singleStep(), 10);
        // At the last position, 709, the right edge of the content meets the right edge of the
        // view.
        QCOMPARE(area->horizontalScrollBar()->maximum(), 1009 - 300);
        view.SetScrollSizes(MM_TEXT, QSize(1, 1));
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
};

QTEST_MAIN(ScrollViewTest)
#include "scroll_view_test.moc"
