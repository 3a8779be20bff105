/*
 * Checks what fw::ReadScreenProfile returns for the _ICC_PROFILE property of the X root window.
 * Each row sets or removes the property over a connection of the test's own, reads it through the
 * framework, and cleans up before comparing.
 */
#include "platform/framework/ScreenProfile.h"

#include <QGuiApplication>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using Bytes = std::vector<std::uint8_t>;

// Under X11 (the x11_screen_profile run, in Xvfb) the test puts each property on the root
// window itself; on any other platform there is nothing to read.
class ScreenProfileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rootProperty_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("format");
        QTest::addColumn<Bytes>("value");
        QTest::addColumn<Bytes>("expected");
        // More than 65536 bytes, so a read that stops at 64 KiB comes back short and fails.
        Bytes profile(70000);
        for (std::size_t i = 0; i < profile.size(); ++i)
            profile[i] = std::uint8_t(i * 31 + 7);
        // An empty type tells the test to remove the property; the format is then unused.
        QTest::newRow("none") << QByteArray() << 8 << Bytes{} << Bytes{};
        QTest::newRow("profile") << QByteArray("CARDINAL") << 8 << profile << profile;
        QTest::newRow("as a string") << QByteArray("STRING") << 8 << profile << Bytes{};
        QTest::newRow("in 16-bit items") << QByteArray("CARDINAL") << 16 << profile << Bytes{};
    }
    void rootProperty()
    {
        QFETCH(QByteArray, type);
        QFETCH(int, format);
        QFETCH(Bytes, value);
        QFETCH(Bytes, expected);
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QVERIFY(fw::ReadScreenProfile().empty());
            return;
        }
        Display* display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const Atom name = XInternAtom(display, "_ICC_PROFILE", False);
        const Window root = DefaultRootWindow(display);
        // The count is in items, not bytes: 70000 bytes are 70000 items at format 8 but 35000 at
        // format 16.
        if (type.isEmpty())
            XDeleteProperty(display, root, name);
        else
            XChangeProperty(display, root, name, XInternAtom(display, type.constData(), False), format, PropModeReplace,
                            value.data(), int(value.size() * 8 / unsigned(format)));
        // Xlib queues requests, so without this the property might not be set when it is read.
        XSync(display, False);
        const Bytes read = fw::ReadScreenProfile();
        // A root property outlives its client, and QCOMPARE returns on failure, so the cleanup
        // comes first.
        XDeleteProperty(display, root, name);
        XCloseDisplay(display);
        QCOMPARE(read, expected);
    }
};

QTEST_MAIN(ScreenProfileTest)
#include "screen_profile_test.moc"
