// Open to drawn in a real X server, the program against feh. Each run is a fresh process of
// either, timed from its spawn until its window shows the image, so that both pay their start-up.
// The X server is an Xvfb of our own. A pause comes before every run, as in pages_bench: a
// virtual machine hands freed memory back to its host within seconds, and a process started at
// once after another freed its bitmap would find those pages still at hand.
#include "bench/BenchUtil.h"
#include "bench/ProgramBench.h"
#include "document/TandrelDoc.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Expose...) would clash with Qt's names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

constexpr int kRuns = 5;
constexpr unsigned kPauseSeconds = 3;
constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;
constexpr double kTimeoutMs = 120000;

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double MsSince(long long ns)
{
    return double(NowNs() - ns) / 1e6;
}

bool OnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string file = dirs.substr(at, end - at) + "/" + name;
        if (access(file.c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// --- the child: the program opening one file ---------------------------------------------

// Sees the viewport paint once the image is whole: that paint and the backing store's flush
// that follows it in the same repaint are what a person sees.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const TandrelDoc& doc) : doc_(doc) {}
    bool whole = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && gfx::ImageLoad::Pending() == 0 && !doc_.image.IsNull())
            whole = true;
        return false;
    }

private:
    const TandrelDoc& doc_;
};

// Prints: spawn to drawn, open to drawn (ms), the viewport's width and height.
int Open(const char* path, long long spawnNs)
{
    int argc = 1;
    char name[] = "feh_bench";
    char* argv[] = {name, nullptr};
    QApplication qt(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "the child runs on %s, not xcb\n", qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    Display* display = nullptr;
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        display = x11->display();
    if (!display) {
        std::fprintf(stderr, "no Xlib display behind Qt's xcb connection\n");
        return 1;
    }

    // The screen's size, as feh's window takes up to the screen for a large image. Settings of
    // its own, so that no earlier run's state shapes this one; an ordinary exit at the end, so
    // that the parent's spawn-to-exit figure is the whole process.
    bench::Program program(kScreenW, kScreenH);
    if (!program.Ok())
        return 1;

    const long long openNs = NowNs();
    auto* doc = dynamic_cast<TandrelDoc*>(program.app.OpenDocumentFile(QString::fromLocal8Bit(path)));
    TandrelView* view = program.ActiveView();
    if (!doc || !view)
        return 1;
    PaintWatch watch(*doc);
    view->Viewport()->installEventFilter(&watch);
    while (!watch.whole) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if ((gfx::ImageLoad::Pending() == 0 && doc->image.IsNull()) || MsSince(openNs) > kTimeoutMs) {
            std::fprintf(stderr, "%s: not drawn\n", path);
            return 1;
        }
    }
    // The flush was sent; the round trip makes sure the server has put it on the screen.
    XSync(display, False);
    const long long drawnNs = NowNs();
    view->Viewport()->removeEventFilter(&watch);
    std::printf("%.3f %.3f %d %d\n", double(drawnNs - spawnNs) / 1e6, double(drawnNs - openNs) / 1e6,
                view->Viewport()->width(), view->Viewport()->height());
    std::fflush(stdout);
    return 0;
}

// --- the parent ----------------------------------------------------------------------------

// An Xvfb on the first free display from :90 to :99, gone with this process.
class XServer {
public:
    bool Start()
    {
        for (int n = 90; n <= 99; ++n) {
            char lock[64], socket[64];
            std::snprintf(lock, sizeof lock, "/tmp/.X%d-lock", n);
            std::snprintf(socket, sizeof socket, "/tmp/.X11-unix/X%d", n);
            socket_ = socket;
            if (access(lock, F_OK) == 0 || access(socket, F_OK) == 0)
                continue;
            if (Launch(n))
                return true;
        }
        return false;
    }
    ~XServer()
    {
        if (display_)
            XCloseDisplay(display_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string Name() const { return name_; }
    Display* Connection() const { return display_; }

private:
    bool Launch(int n)
    {
        char name[16];
        std::snprintf(name, sizeof name, ":%d", n);
        name_ = name;
        const pid_t pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            // Should the benchmark die, the server goes with it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", name_.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        const long long t0 = NowNs();
        while (MsSince(t0) < 10000) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return false;  // taken after all, or it could not start
            if (access(socket_.c_str(), F_OK) == 0 && (display_ = XOpenDisplay(name_.c_str())))
                break;
            usleep(10000);
        }
        pid_ = pid;
        return display_ != nullptr;
    }

    pid_t pid_ = -1;
    std::string name_;
    std::string socket_;
    Display* display_ = nullptr;
};

struct Ours {
    double drawn = -1;      // spawn to drawn
    double inProcess = -1;  // open to drawn
    double exited = -1;     // spawn to exit
    int viewW = 0;
    int viewH = 0;
};

Ours RunOurs(const std::string& path)
{
    Ours o;
    std::string text;
    const long long spawnNs = NowNs();
    const bool ok = bench::RunSelf({"--open", path, std::to_string(spawnNs)}, text);
    o.exited = MsSince(spawnNs);
    if (!ok || std::sscanf(text.c_str(), "%lf %lf %d %d", &o.drawn, &o.inProcess, &o.viewW, &o.viewH) != 4)
        o.drawn = -1;
    return o;
}

struct Feh {
    double drawn = -1;   // spawn to its window mapped
    double exited = -1;  // spawn to exit
    bool black = false;  // the window's centre was still unpainted when it was mapped
};

// feh renders the image into its window's background pixmap before it maps the window, and the
// server paints that background as it maps it; so once the map is seen and a round trip made,
// the image is on the screen.
Feh RunFeh(Display* x, const std::string& path)
{
    Feh f;
    const Window root = DefaultRootWindow(x);
    XSelectInput(x, root, SubstructureNotifyMask);
    XSync(x, True);  // no event from an earlier run

    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"feh", "-D", "0.01", "--on-last-slide", "quit", path.c_str(), nullptr};
    pid_t pid = -1;
    const long long t0 = NowNs();
    const int err = posix_spawnp(&pid, "feh", &io, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&io);
    if (err != 0)
        return f;
    // A pidfd tells the exit at once; without one the loop polls every millisecond.
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    bool exitedOk = false;
    while (f.exited < 0) {
        pollfd fds[2] = {{ConnectionNumber(x), POLLIN, 0}, {pidfd, POLLIN, 0}};
        poll(fds, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? 1000 : 1);
        while (XPending(x) > 0) {
            XEvent ev;
            XNextEvent(x, &ev);
            if (ev.type != MapNotify || f.drawn >= 0)
                continue;
            XSync(x, False);
            f.drawn = MsSince(t0);
            // After the clock: a look at the centre of what was mapped.
            XWindowAttributes a;
            if (XGetWindowAttributes(x, ev.xmap.window, &a)) {
                const int w = std::min(16, a.width), h = std::min(16, a.height);
                if (XImage* img = XGetImage(x, ev.xmap.window, (a.width - w) / 2, (a.height - h) / 2, w, h, AllPlanes,
                                            ZPixmap)) {
                    f.black = true;
                    for (int yy = 0; yy < h; ++yy)
                        for (int xx = 0; xx < w; ++xx)
                            f.black = f.black && XGetPixel(img, xx, yy) == 0;
                    XDestroyImage(img);
                }
            }
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            f.exited = MsSince(t0);
            exitedOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        } else if (MsSince(t0) > kTimeoutMs) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    XSelectInput(x, root, NoEventMask);
    if (!exitedOk)
        f.drawn = -1;
    return f;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--open") == 0)
        return Open(argv[2], std::atoll(argv[3]));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE.jpg...\n", argv[0]);
        return 2;
    }
    if (!OnPath("Xvfb") || !OnPath("feh")) {
        std::printf("feh_bench: skipped (needs Xvfb and feh; Debian packages xvfb and feh, which scripts/setup "
                    "installs)\n");
        return 0;
    }
    XServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "feh_bench: no Xvfb could start on :90 to :99\n");
        return 1;
    }
    setenv("DISPLAY", server.Name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt wants a runtime folder of the session; without one each child warns.
    struct RuntimeDir {
        char path[32] = "/tmp/feh_bench-XXXXXX";
        bool made = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && mkdtemp(path);
        ~RuntimeDir()
        {
            if (made)
                std::filesystem::remove_all(path);
        }
    } runtime;
    if (runtime.made)
        setenv("XDG_RUNTIME_DIR", runtime.path, 1);

    struct Row {
        std::string name;
        double feh, fehExit, ours, inProcess, oursExit;
        int viewW, viewH;
        bool black;
    };
    std::vector<Row> rows;
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        std::vector<double> feh, fehExit, ours, inProcess, oursExit;
        Row r{std::filesystem::path(path).filename().string(), 0, 0, 0, 0, 0, 0, 0, false};
        for (int run = 0; run < kRuns; ++run) {
            sleep(kPauseSeconds);
            const Ours o = RunOurs(path);
            sleep(kPauseSeconds);
            const Feh f = RunFeh(server.Connection(), path);
            if (o.drawn < 0 || f.drawn < 0) {
                std::fprintf(stderr, "%s: %s failed\n", path.c_str(), o.drawn < 0 ? "ours" : "feh");
                return 1;
            }
            ours.push_back(o.drawn);
            inProcess.push_back(o.inProcess);
            oursExit.push_back(o.exited);
            feh.push_back(f.drawn);
            fehExit.push_back(f.exited);
            r.viewW = o.viewW;
            r.viewH = o.viewH;
            r.black = r.black || f.black;
        }
        r.feh = Median(feh);
        r.fehExit = Median(fehExit);
        r.ours = Median(ours);
        r.inProcess = Median(inProcess);
        r.oursExit = Median(oursExit);
        rows.push_back(r);
    }

    std::printf("Open to drawn in Xvfb %s (%dx%dx24), against feh; each run a fresh process after a %u s pause,\n"
                "ours and feh in turn (median of %d, ms)\n",
                server.Name().c_str(), kScreenW, kScreenH, kPauseSeconds, kRuns);
    std::printf("  %-26s %9s %9s %9s %12s %10s %10s\n", "image", "feh", "ours", "ours/feh", "ours in-proc",
                "ours exit", "feh exit");
    bool met = true;
    for (const Row& r : rows) {
        const double ratio = r.ours / r.feh;
        met = met && ratio <= 1.0;
        std::printf("  %-26s %9.1f %9.1f %9.2f %12.1f %10.1f %10.1f\n", r.name.c_str(), r.feh, r.ours, ratio,
                    r.inProcess, r.oursExit, r.fehExit);
    }
    std::printf("  feh: from the spawn of `feh -D 0.01 --on-last-slide quit FILE` until its window is mapped\n"
                "  (it maps the window with the image already its background, which the server paints as it\n"
                "  maps it) and a round trip to the server made; shown at 100%%, its window the image clipped to\n"
                "  the screen. ours: from the spawn of a child of this benchmark (a TandrelApp on xcb, main window\n"
                "  %dx%d, the file through OpenDocumentFile) until the image window's viewport has painted the\n"
                "  whole decoded image and a round trip to the server made; the clock read in both processes is\n"
                "  CLOCK_MONOTONIC. in-proc: the child's own open to drawn. exit: spawn to the process's exit.\n",
                kScreenW, kScreenH);
    for (const Row& r : rows)
        std::printf("  %s: ours drew a %dx%d view%s\n", r.name.c_str(), r.viewW, r.viewH,
                    r.black ? "; feh's window centre was still black when seen mapped" : "");
    std::printf("goal: ours <= 1.0x feh at every size: %s\n", met ? "met" : "NOT met");
    return 0;
}
