// Link Views over real program runs: tables of zoom and scroll steps over windows of different
// image sizes, checked after every step; the pixel pane; the other windows' marks.
#include "MainFrameFixtures.h"
#include "document/TandrelDoc.h"
#include "document/TandrelView.h"
#include "frames/MainFrame.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/Ids.h"
#include "platform/graphics/Image.h"
#include "res/Ids.h"
#include "settings/Settings.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollBar>
#include <QtTest>

#include <cmath>
#include <cstring>

using namespace main_frame_fixture;
using test::ProgramRun;

namespace {

const QColor kFill(30, 60, 200);

QAbstractScrollArea* Area(TandrelView* view)
{
    return qobject_cast<QAbstractScrollArea*>(view->GetSafeHwnd());
}

QPoint MaxScroll(TandrelView* view)
{
    return QPoint(Area(view)->horizontalScrollBar()->maximum(), Area(view)->verticalScrollBar()->maximum());
}

struct State {
    double zoom;
    QPoint scroll;
    bool operator==(const State& o) const { return zoom == o.zoom && scroll == o.scroll; }
};

// The windows of one run, by letter: A is the first image opened.
class Windows {
public:
    Windows(ProgramRun& run, const QStringList& files) : run(run)
    {
        Frame(run)->MainWindow()->resize(1000, 800);
        QApplication::processEvents();
        for (const QString& f : files) {
            run.app->OpenDocumentFile(f);
            QVERIFY(test::WaitForDecodes());
            views.push_back(run.ActiveView());
        }
        ResizeBox(run)->setChecked(false);
        QApplication::processEvents();
    }
    TandrelView* operator[](int i) const { return views[std::size_t(i)]; }
    int Count() const { return int(views.size()); }
    std::vector<State> States() const
    {
        std::vector<State> s;
        for (TandrelView* v : views)
            s.push_back(v ? State{v->zoomFactor, v->GetScrollPosition()} : State{0, QPoint()});
        return s;
    }

    // One step: a window's letter and what is done to it; "L" toggles Link Views.
    // + - zoom in, out  ^ v Ctrl+wheel up, down  * fit  %N typed  #N preset  @X,Y scroll
    // |Y the vertical bar dragged to Y  ! activate  x close
    void Do(const QString& step)
    {
        MainFrame* main = Frame(run);
        if (step == QStringLiteral("L")) {
            QVERIFY(main->ExecuteCommand(ID_WINDOW_LINKVIEWS));
            return;
        }
        const int i = step[0].unicode() - 'A';
        TandrelView* view = views[std::size_t(i)];
        QVERIFY(view);
        const QChar what = step[1];
        const QString arg = step.mid(2);
        if (what != u'^' && what != u'v')
            main->MDIActivate(dynamic_cast<fw::MDIChildWnd*>(view->GetParentFrame()));
        active = i;
        if (what == u'+')
            QVERIFY(main->ExecuteCommand(ID_VIEW_ZOOMIN));
        else if (what == u'-')
            QVERIFY(main->ExecuteCommand(ID_VIEW_ZOOMOUT));
        else if (what == u'^' || what == u'v')
            view->OnMouseWheel(fw::MK_CONTROL, what == u'^' ? fw::WHEEL_DELTA : -fw::WHEEL_DELTA, QPoint(5, 5));
        else if (what == u'*')
            QVERIFY(main->ExecuteCommand(ID_VIEW_ZOOMFIT));
        else if (what == u'%') {
            ZoomCombo(run)->lineEdit()->setText(arg);
            main->Router().OnControlNotify(IDC_ZOOM, fw::CBN_KILLFOCUS);
        } else if (what == u'#') {
            ZoomCombo(run)->setCurrentIndex(arg.toInt());
            main->Router().OnControlNotify(IDC_ZOOM, fw::CBN_SELCHANGE);
        } else if (what == u'@') {
            view->ScrollToPosition(QPoint(arg.section(u',', 0, 0).toInt(), arg.section(u',', 1, 1).toInt()));
        } else if (what == u'|') {
            Area(view)->verticalScrollBar()->setValue(arg.toInt());
        } else if (what == u'x') {
            view->GetDocument()->OnCloseDocument();
            views[std::size_t(i)] = nullptr;
        }
        QApplication::processEvents();
    }

    ProgramRun& run;
    std::vector<TandrelView*> views;
    int active = 0;
};

// Every other window shows the active window's top-left image point, to within half of one of
// its own device pixels, unless its own range holds it short of it.
bool Aligned(const Windows& w, QString* why)
{
    TandrelView* a = w[w.active];
    const QPointF want(a->GetScrollPosition().x() / a->zoomFactor, a->GetScrollPosition().y() / a->zoomFactor);
    for (int i = 0; i < w.Count(); ++i) {
        TandrelView* v = w[i];
        if (!v || v == a)
            continue;
        const QPoint pos = v->GetScrollPosition();
        const QPoint max = MaxScroll(v);
        const auto axis = [&](double want, int pos, int max) {
            const double got = pos / v->zoomFactor;
            return std::fabs(got - want) <= 0.5 / v->zoomFactor + 1e-9 || (pos == max && got < want);
        };
        if (!axis(want.x(), pos.x(), max.x()) || !axis(want.y(), pos.y(), max.y())) {
            *why = QStringLiteral("window %1 at (%2, %3) of (%4, %5), zoom %6; active %7 at (%8, %9), zoom %10")
                       .arg(QChar(u'A' + i)).arg(pos.x()).arg(pos.y()).arg(max.x()).arg(max.y()).arg(v->zoomFactor)
                       .arg(QChar(u'A' + w.active)).arg(a->GetScrollPosition().x()).arg(a->GetScrollPosition().y())
                       .arg(a->zoomFactor);
            return false;
        }
    }
    return true;
}

} // namespace

class LinkViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempConfig> config;

    QStringList Images(const QList<QSize>& sizes)
    {
        QStringList files;
        for (int i = 0; i < sizes.size(); ++i)
            files << test::WriteFlatImage(config->Path(), QStringLiteral("img%1.png").arg(i), sizes[i], kFill);
        return files;
    }

private Q_SLOTS:
    void init() { config = std::make_unique<test::TempConfig>(); }
    void cleanup() { config.reset(); }

    void menuItem()
    {
        {
            ProgramRun run({});
            MainFrame* main = Frame(run);
            QCOMPARE(run.app->settings.linkViews, 0);
            for (int check : {1, 0, 1}) {
                QVERIFY(main->ExecuteCommand(ID_WINDOW_LINKVIEWS));
                fw::CmdUI ui(ID_WINDOW_LINKVIEWS);
                main->Router().UpdateCmdUI(ui);
                QVERIFY(ui.enabled);
                QCOMPARE(ui.check, check);
                QCOMPARE(run.app->settings.linkViews, check);
            }
        }
        QCOMPARE(config->Value(QStringLiteral("Settings/LinkViews")).toInt(), 1);
        ProgramRun again({});
        QCOMPARE(again.app->settings.linkViews, 1);
    }

    void steps_data()
    {
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<QString>("steps");
        // After the last step: every open window's zoom, and its scroll position.
        QTest::addColumn<QList<double>>("zooms");
        QTest::addColumn<QList<QPoint>>("scrolls");
        const QList<QSize> two{{3000, 2000}, {2600, 2400}};
        const QList<QSize> three{{3000, 2000}, {2600, 2400}, {3400, 1800}};
        QTest::newRow("scroll follows") << three << "L A@300,200" << QList<double>{1, 1, 1}
                                        << QList<QPoint>{{300, 200}, {300, 200}, {300, 200}};
        QTest::newRow("zoom in, then scroll") << three << "L A+ A@450,300" << QList<double>{1.5, 1.5, 1.5}
                                              << QList<QPoint>{{450, 300}, {450, 300}, {450, 300}};
        QTest::newRow("the other window leads") << two << "L B@100,50 A+" << QList<double>{1.5, 1.5}
                                                << QList<QPoint>{{100, 50}, {100, 50}};
        QTest::newRow("bar dragged") << two << "L A|333" << QList<double>{1, 1}
                                     << QList<QPoint>{{0, 333}, {0, 333}};
        // B at 50% before the link: a scroll maps by image pixels; the next zoom makes them one.
        QTest::newRow("different zooms") << two << "B#7 L A@200,100" << QList<double>{1, 0.5}
                                         << QList<QPoint>{{200, 100}, {100, 50}};
        QTest::newRow("different zooms, then zoom") << two << "B#7 L A@200,100 A-" << QList<double>{0.75, 0.75}
                                                    << QList<QPoint>{{200, 100}, {200, 100}};
        QTest::newRow("ctrl+wheel on the other") << three << "L B^ Bv Bv" << QList<double>{0.75, 0.75, 0.75}
                                                 << QList<QPoint>{{0, 0}, {0, 0}, {0, 0}};
        QTest::newRow("typed percentage") << two << "L A%250 A@500,400" << QList<double>{2.5, 2.5}
                                          << QList<QPoint>{{500, 400}, {500, 400}};
        QTest::newRow("preset") << two << "L B#3 B@10,20" << QList<double>{2, 2} << QList<QPoint>{{10, 20}, {10, 20}};
        QTest::newRow("activating changes nothing") << three << "L A@300,200 B! C! A!"
                                                    << QList<double>{1, 1, 1}
                                                    << QList<QPoint>{{300, 200}, {300, 200}, {300, 200}};
        QTest::newRow("closed while linked") << three << "L A@30,20 Cx B@60,40 A+"
                                             << QList<double>{1.5, 1.5, 0} << QList<QPoint>{{60, 40}, {60, 40}, {}};
        QTest::newRow("one window") << QList<QSize>{{3000, 2000}} << "L A+ A@100,100 A- A*" << QList<double>{}
                                    << QList<QPoint>{};
        // 20% of A fits its window: it cannot scroll; the windows at 500% still map to it.
        QTest::newRow("20% and 500%") << two << "A#10 B#0 L B@1000,800" << QList<double>{0.2, 5}
                                      << QList<QPoint>{{0, 0}, {1000, 800}};
        QTest::newRow("500% leads 20%") << QList<QSize>{{30000, 200}, {3000, 2000}} << "A#10 B#0 L B@5000,1000"
                                        << QList<double>{0.2, 5} << QList<QPoint>{{200, 0}, {5000, 1000}};
        QTest::newRow("ticking alone changes nothing") << two << "B#7 A@40,40 L" << QList<double>{1, 0.5}
                                                        << QList<QPoint>{{40, 40}, {0, 0}};
        QTest::newRow("unlinked") << two << "A+ A@40,40" << QList<double>{1.5, 1} << QList<QPoint>{{40, 40}, {0, 0}};
    }
    void steps()
    {
        QFETCH(QList<QSize>, sizes);
        QFETCH(QString, steps);
        QFETCH(QList<double>, zooms);
        QFETCH(QList<QPoint>, scrolls);
        ProgramRun run({});
        QVERIFY(run.started);
        Windows w(run, Images(sizes));
        bool linked = false;
        for (const QString& step : steps.split(u' ')) {
            const std::vector<State> before = w.States();
            w.Do(step);
            if (QTest::currentTestFailed())
                return;
            linked = step == QStringLiteral("L") ? !linked : linked;
            if (step.endsWith(u'x')) {
                w.active = 0;
                continue;
            }
            if (step == QStringLiteral("L") || step.endsWith(u'!')) {
                QVERIFY2(w.States() == before, qPrintable(step));
                continue;
            }
            if (!linked)
                continue;
            QString why;
            QVERIFY2(Aligned(w, &why), qPrintable(step + QStringLiteral(": ") + why));
            const bool zoomed = !step.contains(u'@') && !step.contains(u'|') && !step.contains(u'x');
            for (int i = 0; zoomed && i < w.Count(); ++i)
                if (w[i])
                    QCOMPARE(w[i]->zoomFactor, w[w.active]->zoomFactor);
        }
        for (int i = 0; i < zooms.size(); ++i) {
            if (!w[i])
                continue;
            QCOMPARE(w[i]->zoomFactor, zooms[i]);
            QCOMPARE(w[i]->GetScrollPosition(), scrolls[i]);
        }
    }

    // A thousand alternating scrolls and zoom steps, the active window changing each time.
    void noDrift()
    {
        const QList<QSize> sizes{{3000, 2000}, {2600, 2400}};
        ProgramRun run({});
        Windows w(run, Images(sizes));
        w.Do(QStringLiteral("L"));
        const QString zoomSteps[] = {QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("-"),
                                     QStringLiteral("+"), QStringLiteral("^"), QStringLiteral("v")};
        // The zoom goes between 50% and 200%; the scrolls stay within both windows' ranges at 50%,
        // so that at the end the positions themselves must be equal.
        for (int i = 0; i < 1000; ++i) {
            const QChar who = i % 2 ? u'B' : u'A';
            const QString step = i % 4 < 2 ? QStringLiteral("%1@%2,%3").arg(who).arg(37 * i % 500).arg(53 * i % 300)
                                           : who + zoomSteps[(i / 4) % 6];
            w.Do(step);
            QString why;
            QVERIFY2(Aligned(w, &why), qPrintable(QStringLiteral("step %1 %2: %3").arg(i).arg(step, why)));
        }
        QCOMPARE(w[0]->zoomFactor, w[1]->zoomFactor);
        QCOMPARE(w[0]->GetScrollPosition(), w[1]->GetScrollPosition());
    }

    // With Resize window checked, each linked window fits its own image at the common zoom just
    // as it does when zoomed by itself.
    void eachWindowFits()
    {
        const QList<QSize> sizes{{3000, 2000}, {2600, 2400}, {1000, 3000}};
        const auto frameSizes = [&](const QStringList& steps) {
            ProgramRun run({});
            Windows w(run, Images(sizes));
            ResizeBox(run)->setChecked(true);
            for (const QString& step : steps)
                w.Do(step);
            QList<QSize> out;
            for (int i = 0; i < w.Count(); ++i) {
                out << w[i]->GetParentFrame()->GetWindowRect().size();
                if (w[i]->zoomFactor != 0.2)
                    out << QSize();
            }
            return out;
        };
        const QList<QSize> alone = frameSizes({QStringLiteral("A#10"), QStringLiteral("B#10"), QStringLiteral("C#10")});
        config = std::make_unique<test::TempConfig>();
        const QList<QSize> linked = frameSizes({QStringLiteral("L"), QStringLiteral("B#10")});
        QCOMPARE(linked, alone);
        QVERIFY(alone[0] != alone[1] && alone[1] != alone[2]);
    }

    void pixelPane_data()
    {
        QTest::addColumn<QPoint>("point");  // client point over window A, at 100%
        QTest::addColumn<QString>("text");
        QTest::newRow("over the image") << QPoint(10, 20) << QStringLiteral("10, 20  30 60 200");
        QTest::newRow("corner") << QPoint(0, 0) << QStringLiteral("0, 0  30 60 200");
        QTest::newRow("right of the image") << QPoint(150, 20) << QString();
    }
    void pixelPane()
    {
        QFETCH(QPoint, point);
        QFETCH(QString, text);
        ProgramRun run({});
        Windows w(run, Images({{120, 90}, {300, 200}}));
        Frame(run)->MainWindow()->resize(900, 700);
        MainFrame* main = Frame(run);
        w.Do(QStringLiteral("A!"));
        w[0]->GetParentFrame()->SetWindowPos(nullptr, 0, 0, 300, 300, fw::SWP_NOMOVE | fw::SWP_NOZORDER);
        QApplication::processEvents();
        QCOMPARE(main->statusBar.GetPaneText(1), QString());
        w[0]->OnMouseMove(0, point);
        QCOMPARE(main->statusBar.GetPaneText(1), text);
        // The pointer over a window that is not the active one shows nothing.
        w[0]->OnMouseLeave();
        w[1]->OnMouseMove(0, point);
        QCOMPARE(main->statusBar.GetPaneText(1), QString());
    }

    // Linked, the pointer over A marks the same pixel in B; leaving A takes the mark away. Only
    // the mark is drawn: the image around it stays as it was.
    void crosshair_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPoint>("pointer");  // over A
        QTest::addColumn<QPoint>("pixel");
        QTest::newRow("100%") << 1.0 << QPoint(40, 30) << QPoint(40, 30);
        QTest::newRow("300%") << 3.0 << QPoint(40, 30) << QPoint(13, 10);
        QTest::newRow("33%") << 1.0 / 3.0 << QPoint(20, 10) << QPoint(60, 30);
    }
    void crosshair()
    {
        QFETCH(double, zoom);
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, pixel);
        ProgramRun run({});
        Windows w(run, Images({{400, 300}, {500, 400}}));
        w.Do(QStringLiteral("L"));
        w.Do(QStringLiteral("A%") + QString::number(int(zoom * 100 + 0.5)));
        const QImage plain = w[1]->Viewport()->grab().toImage();
        w[0]->OnMouseMove(0, pointer);
        QCOMPARE(w[1]->GetMark(), std::optional<QPoint>(pixel));
        QCOMPARE(w[0]->GetMark(), std::nullopt);
        QApplication::processEvents();
        const QRect ring = w[1]->MarkRect();
        QVERIFY(ring.width() >= 15 && ring.height() >= 15);
        // Around the pixel's own cell.
        const QPoint cell(int(pixel.x() * zoom + 0.5), int(pixel.y() * zoom + 0.5));
        QVERIFY2(ring.adjusted(1, 1, -1, -1).contains(cell), qPrintable(QStringLiteral("%1,%2").arg(cell.x()).arg(cell.y())));
        const QImage marked = w[1]->Viewport()->grab().toImage();
        const QRgb white = qRgb(255, 255, 255);
        for (const QPoint p : {ring.topLeft(), ring.topRight(), ring.bottomLeft(), ring.bottomRight(),
                               QPoint(ring.center().x(), ring.top())})
            QCOMPARE(marked.pixel(p), white);
        // Inside and outside the ring, the image as before.
        for (const QPoint p : {ring.center(), ring.topLeft() + QPoint(1, 1), ring.topLeft() - QPoint(1, 1)})
            QCOMPARE(marked.pixel(p), plain.pixel(p));
        // The mark moves with no stretch at all, the window showing what it kept: an image
        // changed behind its back (no update) shows only when it is drawn again.
        gfx::Image& image = w[1]->GetDocument()->image;
        for (int y = 0; y < image.GetHeight(); ++y)
            std::memset(static_cast<std::uint8_t*>(image.GetBits()) + y * image.GetPitch(), 0xFF,
                        std::size_t(image.GetWidth() * image.GetBPP() / 8));
        w[0]->OnMouseMove(0, pointer + QPoint(5, 3));
        QApplication::processEvents();
        const QImage moved = w[1]->Viewport()->grab().toImage();
        QVERIFY(w[1]->MarkRect() != ring);
        QCOMPARE(moved.pixel(ring.topLeft()), plain.pixel(ring.topLeft()));
        QCOMPARE(moved.pixel(ring.center()), plain.pixel(ring.center()));
        // The new mark is black: it contrasts with the pixel as it is now, white.
        QCOMPARE(moved.pixel(w[1]->MarkRect().topLeft()), qRgb(0, 0, 0));
        w[0]->OnMouseLeave();
        QApplication::processEvents();
        QCOMPARE(w[1]->GetMark(), std::nullopt);
        QCOMPARE(w[1]->Viewport()->grab().toImage(), plain);
        // Drawn again, the window shows the image as it is now.
        w[1]->Invalidate(true);
        QCOMPARE(w[1]->Viewport()->grab().toImage().pixel(ring.center()), white);
    }
};

QTEST_MAIN(LinkViewsTest)
#include "link_views_test.moc"
