#pragma once

#include "platform/graphics/ImageLoad.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

// Runs a tool (args[0], looked up in PATH) to its end; true when it exits with 0. Its standard
// output is thrown away, and its errors too when quiet.
inline bool RunTool(const std::vector<std::string>& args, bool quiet = false)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The offscreen platform unless the run names one; before the application object is made.
inline void DefaultToOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Handles events until every file being opened has decoded, its window showing it whole.
inline void WaitForDecodes()
{
    while (gfx::ImageLoad::Pending() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
}

// Median wall time of `runs` calls in milliseconds, after `warmup` untimed calls.
inline double MedianMs(const std::function<void()>& fn, int runs = 15, int warmup = 3)
{
    for (int i = 0; i < warmup; ++i)
        fn();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A memory figure of this process from /proc/self/status ("VmHWM:", "VmRSS:") in KiB; -1
// when the kernel does not say.
inline long StatusKiB(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    const std::size_t n = std::strlen(field);
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0)
            kib = std::atol(line + n);
    if (f)
        std::fclose(f);
    return kib;
}

// The process's peak resident memory (VmHWM) in KiB.
inline long PeakKiB()
{
    return StatusKiB("VmHWM:");
}

// The process's resident memory now (VmRSS) in KiB.
inline long ResidentKiB()
{
    return StatusKiB("VmRSS:");
}

// What a measuring child reports: its time, the bytes it measured (bitmaps, say) and its own peak.
struct ChildResult {
    long long ms = -1;  // -1: the child failed
    long long bytes = 0;
    long peakKiB = -1;
};

// The child's side: the one line RunChild reads back.
inline void ReportToParent(long long ms, long long bytes)
{
    std::printf("%lld %lld %ld\n", ms, bytes, PeakKiB());
    std::fflush(stdout);
}

// Runs this program again with args, its standard output captured in text. A child of its own
// gives each measurement its own peak memory. False unless the child exited with 0.
inline bool RunSelf(const std::vector<std::string>& args, std::string& text)
{
    text.clear();
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        argv.push_back(program_invocation_short_name);
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline ChildResult RunChild(const std::vector<std::string>& args)
{
    ChildResult out;
    std::string text;
    if (!RunSelf(args, text) || std::sscanf(text.c_str(), "%lld %lld %ld", &out.ms, &out.bytes, &out.peakKiB) != 3)
        out.ms = -1;
    return out;
}

// The median child by time; its memory figures come with it. The first failure ends it.
inline ChildResult MedianChild(const std::vector<std::string>& args, int runs)
{
    std::vector<ChildResult> all;
    for (int i = 0; i < runs; ++i) {
        all.push_back(RunChild(args));
        if (all.back().ms < 0)
            return all.back();
    }
    std::sort(all.begin(), all.end(), [](const ChildResult& a, const ChildResult& b) { return a.ms < b.ms; });
    return all[all.size() / 2];
}

} // namespace bench

// Qt's Gui and Widgets modules are linked by some benchmarks only; each block is compiled only
// where its module is.
#ifdef QT_GUI_LIB
#include "platform/graphics/Halftone.h"

#include <QDir>
#include <QImage>
#include <QRect>
#include <QStringList>

namespace bench {

// The JPEGs of a folder, by name.
inline QStringList Images(const char* dir)
{
    QStringList paths;
    const QDir d(QString::fromLocal8Bit(dir));
    for (const QString& name : d.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        paths.append(d.absoluteFilePath(name));
    return paths;
}

// A top-down copy of a 24-bit bitmap in the same byte order, for Qt to draw from.
inline QImage ToQImage(const gfx::Bitmap& bmp)
{
    QImage img(bmp.Width(), bmp.Height(), QImage::Format_BGR888);
    for (int y = 0; y < bmp.Height(); ++y)
        std::memcpy(img.scanLine(y), bmp.Row(y), std::size_t(bmp.Width()) * 3);
    return img;
}

// The program's repaint less its window: the halftone stretch of the whole image, placed at
// imageRect in view coordinates, computed for the part of it inside buffer (a 32-bit view-sized
// image) only. False when the stretch ran out of memory.
inline bool StretchVisible(const gfx::Bitmap& src, QRect imageRect, QImage& buffer)
{
    const QRect visible = imageRect.intersected(buffer.rect());
    if (visible.isEmpty())
        return true;
    gfx::Surface32 surface;
    surface.bits = buffer.bits() + buffer.bytesPerLine() * visible.top() + 4 * visible.left();
    surface.pitch = buffer.bytesPerLine();
    surface.originX = visible.left();
    surface.originY = visible.top();
    surface.width = visible.width();
    surface.height = visible.height();
    return gfx::HalftoneStretch(src, gfx::Rect{0, 0, src.Width(), src.Height()}, surface,
                                gfx::Rect{imageRect.left(), imageRect.top(), imageRect.left() + imageRect.width(),
                                          imageRect.top() + imageRect.height()});
}

} // namespace bench
#endif

#ifdef QT_WIDGETS_LIB
#include <QPainter>
#include <QWidget>

namespace bench {

// Qt drawing what a view of the program shows: a window of the view's size whose paint event
// draws the image zoomed by factor and scrolled to position, smoothly scaled, so that it is
// repainted through the same kind of backing store as the program's views.
class QtView : public QWidget {
public:
    QtView(const QImage& source, QSize size) : source_(source), size_(size) { resize(size); }
    double factor = 1.0;
    QPoint position;  // the scroll position, in zoomed pixels

    // As a view scrolls: what is shown moves and only the uncovered strip is painted.
    void ScrollDown(int dy)
    {
        position.ry() += dy;
        scroll(0, -dy);
    }
    // Inside an MDI area, where cascading gives each window its size hint.
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(-position.x(), -position.y(), source_.width() * factor, source_.height() * factor), source_);
    }

private:
    const QImage& source_;
    QSize size_;
};

} // namespace bench
#endif
