// Zooming and scrolling in the program itself: a 6000x4000 photo in a maximised image
// window of a 1920x1080 main window. A zoom step is the view's SetZoom plus the repaint it
// causes; Qt's figure is QPainter's smooth drawImage of the same view from the same 24-bit
// image, repainted in a window of the same size. Scrolling by 100 pixels repaints only the
// strip that comes into view, beside Qt's scroll area of the same size and Qt's bare window.
#include "bench/BenchUtil.h"
#include "bench/ProgramBench.h"
#include "document/TandrelDoc.h"
#include "document/TandrelView.h"
#include "platform/graphics/Halftone.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kScrollStep = 100;

// Qt's own scroll area showing the image as the view does: both bars on, the viewport drawing
// the image smoothly scaled, and a scroll moving what is shown so that only the uncovered strip
// is painted, as the view's area does.
class QtScrollArea : public QAbstractScrollArea {
public:
    explicit QtScrollArea(const QImage& source) : source_(source)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    void SetFactor(double factor)
    {
        factor_ = factor;
        const QSize total(int(source_.width() * factor + 0.5), int(source_.height() * factor + 0.5));
        horizontalScrollBar()->setRange(0, std::max(0, total.width() - viewport()->width()));
        verticalScrollBar()->setRange(0, std::max(0, total.height() - viewport()->height()));
        viewport()->update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(viewport());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(-horizontalScrollBar()->value(), -verticalScrollBar()->value(), source_.width() * factor_,
                           source_.height() * factor_),
                    source_);
    }
    void scrollContentsBy(int dx, int dy) override { viewport()->scroll(dx, dy); }

private:
    const QImage& source_;
    double factor_ = 1.0;
};

double QtViewMs(bench::QtView& view, double factor)
{
    view.factor = factor;
    return bench::MedianMs([&] { view.repaint(); }, 31, 5);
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
    fw::MDIFrameWnd* main = program.main;
    auto* doc = dynamic_cast<TandrelDoc*>(program.app.OpenDocumentFile(QString::fromLocal8Bit(argv[1])));
    bench::WaitForDecodes();
    if (!doc || doc->image.IsNull())
        return 1;
    fw::MDIChildWnd* child = main->MDIGetActive();
    child->SubWindow()->showMaximized();
    QApplication::processEvents();
    auto* view = dynamic_cast<TandrelView*>(child->GetActiveView());
    QWidget* viewport = view->Viewport();
    const QImage source = bench::ToQImage(*doc->image.GetBitmap());
    bench::QtView qtView(source, viewport->size());
    qtView.show();
    QApplication::processEvents();
    std::printf("Zoom step in the program: SetZoom and the repaint of a %dx%d view (median, ms)\n",
                viewport->width(), viewport->height());
    std::printf("  %-14s %8s %8s %8s %10s\n", "step", "ours", "ours 1T", "Qt", "ours/Qt");

    struct Step {
        const char* name;
        double from;
        double to;
    };
    const Step steps[] = {{"100% -> 75%", 1.0, 0.75}, {"50% -> 33%", 0.5, 1.0 / 3.0}, {"25% -> 20%", 0.25, 0.2},
                          {"150% -> 200%", 1.5, 2.0}, {"400% -> 500%", 4.0, 5.0}};
    bool met = true;
    for (const Step& s : steps) {
        auto zoom = [&] {
            view->SetZoom(false, s.from);
            QApplication::processEvents();
            view->SetZoom(false, s.to);
            viewport->repaint();
        };
        // Only the second SetZoom and its repaint count: the first sets the scene up.
        auto timed = [&] {
            return bench::MedianMs([&] {
                view->SetZoom(false, s.to);
                viewport->repaint();
            }, 31, 5);
        };
        zoom();
        const double ours = timed();
        gfx::SetHalftoneThreadLimit(1);
        const double oursOne = timed();
        gfx::SetHalftoneThreadLimit(0);
        const double qtMs = QtViewMs(qtView, s.to);
        met = met && ours <= qtMs;
        std::printf("  %-14s %8.2f %8.2f %8.2f %10.2f\n", s.name, ours, oursOne, qtMs, ours / qtMs);
    }
    std::printf("  goal ours <= Qt at every step: %s\n\n", met ? "met" : "NOT met");

    // Each step moves 100 pixels, down to the end of the range and back up, so that every step
    // repaints only the strip that comes into view; Qt's windows scroll alike. Qt's scroll area
    // repaints its bar on each step as the view does; the bare window has no bars.
    std::printf("Scrolling 100 pixels (only the uncovered strip is drawn; median, ms)\n");
    std::printf("  %-6s %10s %8s %8s %8s %8s %8s %8s %8s\n", "zoom", "strip", "ours", "ours 1T", "Qt", "ours/Qt",
                "Qt bare", "ours/bare", "full");
    QtScrollArea qtArea(source);
    bool scrollMet = true, bareMet = true;
    for (double factor : {3.0, 1.0 / 3.0, 0.2}) {
        view->SetZoom(false, factor);
        view->ScrollToPosition(QPoint(0, 0));
        QApplication::processEvents();
        const int range = view->GetTotalSize().height() - viewport->height();
        if (range < 2 * kScrollStep) {
            std::printf("  %5.0f%%   no scrolling: the zoomed image (%dx%d) fits the view\n", factor * 100,
                        view->GetTotalSize().width(), view->GetTotalSize().height());
            continue;
        }
        auto stepper = [range](int& y, int& dir) {
            if (y + dir * kScrollStep < 0 || y + dir * kScrollStep > range)
                dir = -dir;
            y += dir * kScrollStep;
            return dir * kScrollStep;
        };
        int y = 0, dir = 1;
        auto scroll = [&] {
            stepper(y, dir);
            view->ScrollToPosition(QPoint(0, y));
            QApplication::processEvents();
        };
        const double strip = bench::MedianMs(scroll, 31, 5);
        gfx::SetHalftoneThreadLimit(1);
        const double stripOne = bench::MedianMs(scroll, 31, 5);
        gfx::SetHalftoneThreadLimit(0);
        const double full = bench::MedianMs([&] { viewport->repaint(); }, 9, 2);

        qtArea.resize(viewport->parentWidget()->size());
        qtArea.show();
        QApplication::processEvents();
        qtArea.SetFactor(factor);
        qtArea.verticalScrollBar()->setValue(0);
        qtArea.repaint();
        QApplication::processEvents();
        int ay = 0, adir = 1;
        const double qtMs = bench::MedianMs([&] {
            stepper(ay, adir);
            qtArea.verticalScrollBar()->setValue(ay);
            QApplication::processEvents();
        }, 31, 5);
        qtArea.hide();

        qtView.resize(viewport->size());
        qtView.factor = factor;
        qtView.position = QPoint(0, 0);
        qtView.repaint();
        QApplication::processEvents();
        int qy = 0, qdir = 1;
        const double bareMs = bench::MedianMs([&] {
            qtView.ScrollDown(stepper(qy, qdir));
            QApplication::processEvents();
        }, 31, 5);
        scrollMet = scrollMet && strip <= qtMs && stripOne <= qtMs;
        bareMet = bareMet && strip <= bareMs && stripOne <= bareMs;
        char shown[32];
        std::snprintf(shown, sizeof shown, "%dx%d", viewport->width(), kScrollStep);
        std::printf("  %5.0f%% %10s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n", factor * 100, shown, strip,
                    stripOne, qtMs, strip / qtMs, bareMs, strip / bareMs, full);
    }
    std::printf("  Qt: QAbstractScrollArea with both bars; Qt bare: a window of the viewport's size, no bars\n");
    std::printf("  goal ours <= Qt on all threads and on one: %s; against the bare window: %s\n",
                scrollMet ? "met" : "NOT met", bareMet ? "met" : "NOT met");
    return 0;
}
