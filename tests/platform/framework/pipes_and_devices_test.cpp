#include "platform/codecs/FilePath.h"
#include "platform/codecs/Registry.h"
#include "platform/framework/Document.h"
#include "platform/framework/FileDialog.h"
#include "platform/framework/Ids.h"
#include "platform/framework/ProfileStore.h"
#include "platform/graphics/Image.h"
#include "support/Modal.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

// Watches a call on this thread: past the wait it records a hang and frees each open of the
// pipe that waits by opening the other end, so a regression fails the row instead of hanging the run.
class Watchdog {
public:
    Watchdog(const QByteArray& pipe, std::chrono::seconds wait) : pipe_(pipe)
    {
        thread_ = std::thread([this, wait] {
            std::unique_lock lock(mutex_);
            if (done_.wait_for(lock, wait, [this] { return finished_; }))
                return;
            hung_ = true;
            for (int round = 0; round < 400; ++round) {
                if (!pipe_.isEmpty()) {
                    const int fd = ::open(pipe_.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                        ::close(fd);
                }
                if (done_.wait_for(lock, std::chrono::milliseconds(50), [this] { return finished_; }))
                    return;
            }
            std::fprintf(stderr, "still blocked on %s\n", pipe_.constData());
            std::_Exit(1);
        });
    }
    ~Watchdog() { Finish(); }
    // True when the watched call had to be freed.
    bool Finish()
    {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return hung_;
    }

private:
    QByteArray pipe_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool hung_ = false;
    std::thread thread_;
};

enum class Kind { Pipe, Folder, Device };
enum class Route { Decode, Open, SaveTarget, ImageSave, Settings };

// A device node of the test's own (a copy of /dev/null) where the system lets us make one, so
// that a save that wrongly went ahead could never put a file in place of the real one; without
// that right /dev/null itself cannot be replaced either.
bool MakeSpecial(Kind kind, const QByteArray& path)
{
    switch (kind) {
    case Kind::Pipe: return ::mkfifo(path.constData(), 0644) == 0;
    case Kind::Folder: return ::mkdir(path.constData(), 0755) == 0;
    case Kind::Device:
        return ::mknod(path.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 ||
               (::geteuid() != 0 && ::symlink("/dev/null", path.constData()) == 0);
    }
    return false;
}

mode_t TypeOf(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Route)

// Names that are not regular files, wherever a path is opened: each is refused at once with
// what it is, and is still there as it was afterwards.
class PipesAndDevicesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }

    void refusedAtOnce_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("says");  // part of the message; "@" stands for the path
        const struct {
            const char* name;
            Kind kind;
            const char* special;  // as the framework words it
            const char* codec;    // as the codecs word it
        } kinds[] = {
            {"pipe", Kind::Pipe, "@ is a pipe, not a file.", "a pipe, not a regular file"},
            {"folder", Kind::Folder, "@ is a folder, not a file.", "not a regular file"},
            {"device", Kind::Device, "@ is a device, not a file.", "a device, not a regular file"},
        };
        for (const auto& k : kinds) {
            QTest::addRow("%s: decode", k.name) << k.kind << Route::Decode << QString::fromLatin1(k.codec);
            QTest::addRow("%s: open document", k.name) << k.kind << Route::Open << QString::fromLatin1(k.special);
            QTest::addRow("%s: save target", k.name) << k.kind << Route::SaveTarget << QString::fromLatin1(k.special);
            // A folder keeps the words Qt's save gives it.
            QTest::addRow("%s: image save", k.name)
                << k.kind << Route::ImageSave << (k.kind == Kind::Folder ? QString() : QString::fromLatin1(k.codec));
            QTest::addRow("%s: settings file", k.name)
                << k.kind << Route::Settings << (k.kind == Kind::Folder ? QString() : QString::fromLatin1(k.codec).section(QLatin1Char(','), 0, 0));
        }
    }

    void refusedAtOnce()
    {
        QFETCH(Kind, kind);
        QFETCH(Route, route);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        const QString path = route == Route::Settings ? dir.filePath(QStringLiteral("Company/Viewer.conf"))
                                                      : dir.filePath(QStringLiteral("special.bmp"));
        const QByteArray native = codecs::EncodePath(path);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY2(MakeSpecial(kind, native), std::strerror(errno));
        const mode_t before = TypeOf(native);
        says.replace(QLatin1Char('@'), path);

        QString said;
        bool refused = false;
        Watchdog watch(kind == Kind::Pipe ? native : QByteArray(), std::chrono::seconds(10));
        switch (route) {
        case Route::Decode: {
            codecs::DecodedImage decoded;
            const codecs::Status status = codecs::DecodeFile(native.toStdString(), decoded);
            refused = !status.ok() && !decoded.bitmap;
            said = QString::fromStdString(status.Message());
            break;
        }
        case Route::Open:
        case Route::SaveTarget: {
            fw::Document doc;
            const auto answer = test::AnswerMessageBox(QMessageBox::Ok);
            refused = !(route == Route::Open ? doc.OnOpenDocument(path) : doc.OnSaveDocument(path));
            said = answer->text;
            break;
        }
        case Route::ImageSave: {
            gfx::Image image;
            QVERIFY(image.Create(4, 3, 24));
            const codecs::Status status = image.Save(path);
            refused = !status.ok();
            said = QString::fromStdString(status.Message());
            break;
        }
        case Route::Settings: {
            // Defaults read, nothing written, and the reason kept for the report at exit.
            fw::ProfileStore store(QStringLiteral("Company"), QStringLiteral("Viewer"));
            refused = store.GetInt(QStringLiteral("Settings"), QStringLiteral("Zoom"), 7) == 7 &&
                      store.GetString(QStringLiteral("Recent File List"), QStringLiteral("File1"), QString()).isEmpty() &&
                      !store.WriteInt(QStringLiteral("Settings"), QStringLiteral("Zoom"), 3);
            said = store.Failure();
            break;
        }
        }
        QVERIFY2(!watch.Finish(), "the call waited on the pipe");
        QVERIFY(refused);
        QVERIFY2(said.contains(says), qPrintable(said));
        QCOMPARE(TypeOf(native), before);
    }

    // The Open dialog lists no pipes, but one typed into its name field comes back unread; opening
    // it is then refused as above.
    void openDialogTakesAPipeWithoutReadingIt()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pipe.bmp"));
        QVERIFY(MakeSpecial(Kind::Pipe, QFile::encodeName(path)));
        fw::FileDialog dialog(true, QString(), QString(), fw::OFN_HIDEREADONLY | fw::OFN_FILEMUSTEXIST,
                              QStringLiteral("All Files (*.*)|*|"));
        test::WhenModal([&](QWidget* w) {
            const test::RejectUnlessClosed guard{w};
            auto* fd = qobject_cast<QFileDialog*>(w);
            QVERIFY(fd);
            fd->setDirectory(dir.path());
            auto* field = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(field);
            field->setText(QStringLiteral("pipe.bmp"));
            static_cast<QDialog*>(fd)->accept();
        });
        Watchdog watch(QFile::encodeName(path), std::chrono::seconds(10));
        const int answer = dialog.DoModal();
        QVERIFY2(!watch.Finish(), "the dialog waited on the pipe");
        QCOMPARE(answer, int(fw::IDOK));
        QCOMPARE(dialog.GetPathName(), path);
    }
};

QTEST_MAIN(PipesAndDevicesTest)
#include "pipes_and_devices_test.moc"
