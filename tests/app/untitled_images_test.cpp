/*
 * Runs the application in process and checks the windows whose images come from a command and not
 * from a file: pasted images and the difference of two images. Gradient makes inputs that can be
 * computed again, and Pixels turns a document's image into plain values to compare with them.
 * Commands go through the main frame, and the result is read from the document that is active
 * afterwards. Tests that open further files wait for the decoding before they ask which commands
 * are enabled.
 */
#include "app/TandrelApp.h"
#include "document/TandrelDoc.h"
#include "frames/MainFrameFixtures.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/pixels/RowReader.h"
#include "res/Ids.h"
#include "support/Modal.h"
#include "support/ProgramRun.h"
#include "support/TempConfig.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QtTest>

#include <cstdlib>

using main_frame_fixture::Frame;
using test::ProgramRun;

namespace {

// Every pixel as 0xAARRGGBB, as the image would be drawn.
std::vector<std::uint32_t> Pixels(const gfx::Image& image)
{
    // Rows are packed without padding, so pixel (x, y) is at y * width + x. The difference test
    // relies on this when it indexes the result.
    std::vector<std::uint32_t> out(std::size_t(image.GetWidth()) * std::size_t(image.GetHeight()));
    for (int y = 0; y < image.GetHeight(); ++y)
        gfx::ReadRowBgra(*image.GetBitmap(), y, 0, image.GetWidth(), out.data() + std::size_t(y) * std::size_t(image.GetWidth()));
    return out;
}

// The same size and seed give the same image. A seed raises red and blue by itself and green by
// three times itself, modulo 256: pixel (1, 2) is 7, 22, 2 with seed 0 and 12, 37, 7 with seed 5.
QImage Gradient(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed) & 255, (y * 11 + seed * 3) & 255, (x * y + seed) & 255));
    return image;
}

} // namespace

class UntitledImagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The clipboard outlives a
    // ProgramRun, so an image left by one test would make Paste available at the start of
    // copyAndPaste.
    void init() { QGuiApplication::clipboard()->clear(); }

    // Paste opens the clipboard's image in a numbered window of its own; Copy puts the
    // active image there with the same colours; text on the clipboard pastes nothing.
    void copyAndPaste()
    {
        test::TempConfig config;
        const QString file = test::WriteImage(config.Path(), QStringLiteral("a.png"), Gradient(QSize(13, 7), 1));
        ProgramRun run({file});
        QVERIFY(run.started);
        QVERIFY(!run.Enabled(fw::ID_EDIT_PASTE));
        QVERIFY(!run.Enabled(fw::ID_EDIT_CUT));
        QVERIFY(run.Enabled(fw::ID_EDIT_COPY));
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_COPY));
        QVERIFY(run.Enabled(fw::ID_EDIT_PASTE));
        // Taken before the loop, because each paste makes the new window the active one.
        const std::vector<std::uint32_t> original = Pixels(run.ActiveDoc()->image);
        // The clipboard keeps its image after a paste, so the second pass opens another window:
        // the child count goes to 2 and 3, the titles to Pasted 1 and Pasted 2.
        for (int n = 1; n <= 2; ++n) {
            QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_PASTE));
            QCOMPARE(run.Main()->ChildCount(), 1 + n);
            QCOMPARE(run.ActiveDoc()->GetTitle(), QStringLiteral("Pasted %1").arg(n));
            QVERIFY(run.ActiveDoc()->GetPathName().isEmpty());
            QVERIFY(!run.ActiveDoc()->IsModified());
            QVERIFY(Pixels(run.ActiveDoc()->image) == original);
        }
        QGuiApplication::clipboard()->setText(QStringLiteral("not an image"));
        QVERIFY(!run.Enabled(fw::ID_EDIT_PASTE));
        // The command is sent although it is disabled. Only the window count matters: the file and
        // the two pasted images.
        run.Main()->ExecuteCommand(fw::ID_EDIT_PASTE);
        QCOMPARE(run.Main()->ChildCount(), 3);
    }

    // Save on a pasted window asks for a name, offering its title.
    void savingPastedAsksForName()
    {
        test::TempConfig config;
        QGuiApplication::clipboard()->setImage(Gradient(QSize(6, 5), 2));
        ProgramRun run({});
        QVERIFY(run.started);
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_EDIT_PASTE));
        QString offered;
        const QString target = config.Path() + QStringLiteral("/kept.png");
        test::WhenModal([&](QWidget* w) {
            // A failing QVERIFY returns from the lambda with the dialog still open, and
            // ExecuteCommand below would then keep waiting. The guard covers those early exits.
            const test::RejectUnlessClosed guard{w};
            auto* fd = qobject_cast<QFileDialog*>(w);
            QVERIFY(fd);
            // This is the object name of the name field in Qt's own file dialog. The offered name
            // has to be read before the target path replaces it.
            auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            offered = edit->text();
            edit->setText(target);
            static_cast<QDialog*>(fd)->accept();
        });
        QVERIFY(run.Main()->ExecuteCommand(fw::ID_FILE_SAVE));
        QCOMPARE(offered, QStringLiteral("Pasted 1"));
        // PNG is lossless, so the pixels must match exactly. The conversion is needed because
        // QImage's comparison also takes the format into account, and the loader may choose
        // another one.
        QCOMPARE(QImage(target).convertToFormat(QImage::Format_RGB888), Gradient(QSize(6, 5), 2));
        QCOMPARE(run.ActiveDoc()->GetTitle(), QStringLiteral("kept.png"));
    }

    // The difference of the active image and the one active before it, against a
    // computation of its own, and what the message pane says of it (with the seed 5, R, G
    // and B differ by 5, 15 and 5 everywhere: MSE 91.7).
    void difference_data()
    {
        QTest::addColumn<QSize>("firstSize");
        QTest::addColumn<QSize>("secondSize");
        QTest::addColumn<int>("seed");
        QTest::addColumn<QString>("message");
        // No channel wraps at 256 in a 20 × 10 gradient, so the differences hold for all 200
        // pixels. The largest, 15 in green, is stretched to 255, hence ×17.0, and the PSNR is
        // 10·log10(255² / 91.67) = 28.5 dB.
        QTest::newRow("same size") << QSize(20, 10) << QSize(20, 10) << 5
                                   << QStringLiteral("200 of 200 pixels differ; largest difference 15 (shown ×17.0); PSNR 28.5 dB");
        QTest::newRow("identical") << QSize(20, 10) << QSize(20, 10) << 0
                                   << QStringLiteral("0 of 200 pixels differ: identical");
        // The smaller width and the smaller height are taken separately: 8 × 10, thus 80 pixels.
        // With equal seeds they are identical there.
        QTest::newRow("common area") << QSize(20, 10) << QSize(8, 30) << 0
                                     << QStringLiteral("0 of 80 pixels differ: identical; compared the common 8 × 10 area");
    }
    void difference()
    {
        QFETCH(QSize, firstSize);
        QFETCH(QSize, secondSize);
        QFETCH(int, seed);
        QFETCH(QString, message);
        test::TempConfig config;
        const QImage a = Gradient(firstSize, 0);
        const QImage b = Gradient(secondSize, seed);
        const QString older = test::WriteImage(config.Path(), QStringLiteral("older.png"), b);
        const QString active = test::WriteImage(config.Path(), QStringLiteral("active.png"), a);
        // The opening order sets the roles: older.png first, then active.png, which becomes the
        // active image. With one image open the command must still be disabled.
        ProgramRun run({older});
        QVERIFY(run.started);
        QVERIFY(!run.Enabled(ID_WINDOW_DIFFERENCE));
        QVERIFY(run.app->OpenDocumentFile(active));
        QVERIFY(test::WaitForDecodes());
        QVERIFY(run.Enabled(ID_WINDOW_DIFFERENCE));
        QVERIFY(run.Main()->ExecuteCommand(ID_WINDOW_DIFFERENCE));
        QCOMPARE(run.Main()->ChildCount(), 3);
        QCOMPARE(run.ActiveDoc()->GetTitle(), QStringLiteral("Difference 1"));
        QCOMPARE(Frame(run)->statusBar.GetMessageText(), message);
        const gfx::Image& diff = run.ActiveDoc()->image;
        QCOMPARE(diff.GetBPP(), 24);
        const QSize common = firstSize.boundedTo(secondSize);
        QCOMPARE(QSize(diff.GetWidth(), diff.GetHeight()), common);
        // One maximum is taken over blue, green and red together, so the three channels share one
        // scale. Alpha is left out.
        int largest = 0;
        for (int y = 0; y < common.height(); ++y)
            for (int x = 0; x < common.width(); ++x)
                for (int shift : {0, 8, 16})
                    largest = std::max(largest, std::abs(int((a.pixel(x, y) >> shift) & 255) - int((b.pixel(x, y) >> shift) & 255)));
        const std::vector<std::uint32_t> shown = Pixels(diff);
        for (int y = 0; y < common.height(); ++y)
            for (int x = 0; x < common.width(); ++x)
                for (int shift : {0, 8, 16}) {
                    const int d = std::abs(int((a.pixel(x, y) >> shift) & 255) - int((b.pixel(x, y) >> shift) & 255));
                    // Scales to 0..255 and rounds to nearest by adding half the divisor. With
                    // largest 15, a d of 5 gives (1275 + 7) / 15 = 85 and a d of 15 gives 255.
                    // Identical images have largest 0 and are expected black, without dividing.
                    const int expected = largest == 0 ? 0 : (d * 255 + largest / 2) / largest;
                    QCOMPARE(int((shown[std::size_t(y * common.width() + x)] >> shift) & 255), expected);
                }
        // A normal image window: it zooms and saves.
        QVERIFY(run.Enabled(fw::ID_FILE_SAVE_AS));
        QVERIFY(run.Enabled(ID_VIEW_ZOOMIN));
    }

    // Only windows that hold images count.
    void differenceNeedsTwoImages()
    {
        test::TempConfig config;
        const QString image = test::WriteFlatImage(config.Path(), QStringLiteral("a.png"), QSize(4, 4), Qt::red);
        QFile broken(config.Path() + QStringLiteral("/broken.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The PNG signature is complete but no valid image data follows it, so the file gets a
        // window without an image.
        broken.write("\x89PNG\r\n\x1a\n truncated");
        broken.close();
        ProgramRun run({image});
        QVERIFY(run.started);
        QVERIFY(run.app->OpenDocumentFile(broken.fileName()));
        QVERIFY(test::WaitForDecodes());
        QCOMPARE(run.Main()->ChildCount(), 2);
        QVERIFY(!run.Enabled(ID_WINDOW_DIFFERENCE));
        // The broken window active: the pair is the two most recent that hold images.
        const QString second = test::WriteFlatImage(config.Path(), QStringLiteral("b.png"), QSize(4, 4), Qt::blue);
        QVERIFY(run.app->OpenDocumentFile(second));
        // Opened last so that its window is active. A command that looked only at the active
        // window and the one before it would find a single image here and stay disabled.
        QVERIFY(run.app->OpenDocumentFile(broken.fileName()));
        QVERIFY(test::WaitForDecodes());
        QVERIFY(run.Enabled(ID_WINDOW_DIFFERENCE));
    }
};

QTEST_MAIN(UntitledImagesTest)
#include "untitled_images_test.moc"
