// Writes the application icon at the sizes the desktop theme installs.
#include "platform/framework/Resources.h"
#include "res/Ids.h"

#include <QGuiApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    RegisterResources();
    const QIcon icon = fw::Resources::Icon(IDR_MAINFRAME);
    for (int size : {16, 32, 48})
        if (!icon.pixmap(size, size).save(QStringLiteral("%1/tandrel-%2.png").arg(QString::fromLocal8Bit(argv[1])).arg(size)))
            return 1;
    return 0;
}
