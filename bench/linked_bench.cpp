// Link Views in the program itself: eight windows of a 6000x4000 photo, four by two over a
// 1920x1080 main window, all visible. A zoom step and a scroll step of the active window with
// Link Views on (every window follows and repaints) against the same step taken by each window
// alone with Link Views off, summed over the windows; and one pointer move over the active
// window, which with Link Views on moves the mark in the seven others.
#include "bench/BenchUtil.h"
#include "bench/ProgramBench.h"
#include "document/TandrelDoc.h"
#include "document/TandrelView.h"
#include "frames/MainFrame.h"
#include "platform/framework/Controls.h"
#include "platform/framework/MDIChildWnd.h"
#include "res/Ids.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWindows = 8;

struct Run {
    MainFrame* main;
    std::vector<TandrelView*> views;

    void Activate(int i) const
    {
        main->MDIActivate(dynamic_cast<fw::MDIChildWnd*>(views[std::size_t(i)]->GetParentFrame()));
        QApplication::processEvents();
    }
    void SetLinked(bool on, Settings& settings) const
    {
        if ((settings.linkViews == 1) != on)
            main->ExecuteCommand(ID_WINDOW_LINKVIEWS);
        QApplication::processEvents();
    }
};

// A zoom step there and back (100% <-> 75%), each with the repaint it causes; one step's time.
// An even number of steps in all, so every window ends where it started.
double ZoomStepMs(const Run& run)
{
    bool in = false;
    return bench::MedianMs([&] {
        run.main->ExecuteCommand(in ? ID_VIEW_ZOOMIN : ID_VIEW_ZOOMOUT);
        in = !in;
        QApplication::processEvents();
    }, 9, 1);
}

// 100 pixels down, then back up, each with the strip it uncovers.
double ScrollStepMs(TandrelView* view)
{
    bool down = true;
    return bench::MedianMs([&] {
        view->ScrollToPosition(QPoint(0, down ? 600 : 500));
        down = !down;
        QApplication::processEvents();
    }, 9, 1);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s photo.jpg\n", argv[0]);
        return 2;
    }
    bench::DefaultToOffscreen();
    QApplication qt(argc, argv);
    bench::Program program;
    if (!program.Ok())
        return 1;
    TandrelApp& app = program.app;
    Run run{dynamic_cast<MainFrame*>(program.main), {}};
    run.main->resizeWindowBox.SetCheck(fw::BST_UNCHECKED);
    // The commands act on the active window, and there is one only while the main window is active.
    run.main->MainWindow()->activateWindow();
    QApplication::processEvents();
    // A file opened twice only brings its window forward: eight copies make eight windows.
    QTemporaryDir copies;
    for (int i = 0; i < kWindows; ++i) {
        const QString copy = copies.filePath(QStringLiteral("photo-%1.jpg").arg(i));
        if (!QFile::copy(QString::fromLocal8Bit(argv[1]), copy))
            return 1;
        auto* doc = dynamic_cast<TandrelDoc*>(app.OpenDocumentFile(copy));
        bench::WaitForDecodes();
        if (!doc || doc->image.IsNull())
            return 1;
        run.views.push_back(dynamic_cast<TandrelView*>(run.main->MDIGetActive()->GetActiveView()));
    }
    // Four by two over the area the windows had maximised.
    const QSize area = run.views[0]->GetParentFrame()->GetWindowRect().size();
    for (int i = 0; i < kWindows; ++i)
        run.views[std::size_t(i)]->GetParentFrame()->SetWindowPos(nullptr, (i % 4) * area.width() / 4,
                                                                  (i / 4) * area.height() / 2, area.width() / 4,
                                                                  area.height() / 2, fw::SWP_NOZORDER);
    QApplication::processEvents();
    for (TandrelView* v : run.views)
        v->ScrollToPosition(QPoint(0, 500));
    QApplication::processEvents();
    const QSize each = run.views[0]->Viewport()->size();
    std::printf("Link Views: %d windows of %dx%d, four by two in 1920x1080, each view %dx%d (median, ms)\n", kWindows,
                6000, 4000, each.width(), each.height());
    std::printf("  %-22s %10s %14s %8s %14s\n", "step", "linked", "8 alone, sum", "ratio", "linked/window");
    std::printf("  (ratio: the median of seven rounds' own ratios)\n");

    bool met = true;
    const auto report = [&](const char* name, double linked, double sum, double ratio) {
        met = met && ratio <= 1.1;
        std::printf("  %-22s %10.2f %14.2f %8.2f %14.2f\n", name, linked, sum, ratio, linked / kWindows);
    };

    // Rounds of each window alone (the same step in every window in turn, Link Views off) and
    // then linked, so that a busy machine weighs on both alike; the medians of the rounds.
    std::vector<double> zoomSums, scrollSums, zoomLinks, scrollLinks, zoomRatios, scrollRatios;
    for (int round = 0; round < 7; ++round) {
        run.SetLinked(false, app.settings);
        double zoomSum = 0.0;
        double scrollSum = 0.0;
        for (int i = 0; i < kWindows; ++i) {
            run.Activate(i);
            zoomSum += ZoomStepMs(run);
            scrollSum += ScrollStepMs(run.views[std::size_t(i)]);
        }
        run.Activate(0);
        run.SetLinked(true, app.settings);
        zoomLinks.push_back(ZoomStepMs(run));
        scrollLinks.push_back(ScrollStepMs(run.views[0]));
        zoomSums.push_back(zoomSum);
        scrollSums.push_back(scrollSum);
        zoomRatios.push_back(zoomLinks.back() / zoomSum);
        scrollRatios.push_back(scrollLinks.back() / scrollSum);
    }
    const double zoomLinked = Median(zoomLinks);
    const double scrollLinked = Median(scrollLinks);
    const double zoomSum = Median(zoomSums);
    const double scrollSum = Median(scrollSums);
    report("zoom 100% <-> 75%", zoomLinked, zoomSum, Median(zoomRatios));
    report("scroll 100 px at 100%", scrollLinked, scrollSum, Median(scrollRatios));
    std::printf("  goal linked <= 1.1 x the windows' own steps: %s\n", met ? "met" : "NOT met");

    // The pointer over the active window, one device pixel at a time along a row.
    TandrelView* active = run.views[0];
    int x = 50;
    QWidget* viewport = active->Viewport();
    const auto move = [&] {
        x = x < 250 ? x + 1 : 50;
        QMouseEvent event(QEvent::MouseMove, QPointF(x, 120), viewport->mapToGlobal(QPointF(x, 120)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
        QApplication::processEvents();
    };
    const double moveLinked = bench::MedianMs(move, 101, 10);
    bool marked = true;
    for (int i = 1; i < kWindows; ++i)
        marked = marked && run.views[std::size_t(i)]->GetMark().has_value();
    run.SetLinked(false, app.settings);
    const double moveAlone = bench::MedianMs(move, 101, 10);
    std::printf("\nOne pointer move over the active window (median, ms)\n");
    std::printf("  %-34s %8.3f%s\n", "linked: pane and 7 marks", moveLinked, marked ? "" : "  (marks missing!)");
    std::printf("  %-34s %8.3f\n", "not linked: the pane only", moveAlone);
    std::printf("  goal linked <= 1 ms: %s\n", moveLinked <= 1.0 && marked ? "met" : "NOT met");
    return 0;
}

