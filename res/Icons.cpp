/*
 * Paints the program's icons in code instead of loading image files. Both registered icons come
 * from drawPicture, which draws the same scene at each requested size and flattens the frame for
 * image windows.
 */
#include "res/Ids.h"
#include "res/ResourceTables.h"

#include "platform/framework/Resources.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace {

// A framed picture: sky, sun and hills. documentWindow draws the small
// version used for image windows.
QPixmap drawPicture(int size, bool documentWindow)
{
    QPixmap pm(size, size);
    // A new QPixmap has undefined contents, so the margin around the frame must be cleared first.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // All measures are in sixteenths of the size. At 32, m is 2, so the frame is 28 x 28 at (2,
    // 2), or 28 x 24 at (2, 4) for a document window.
    const qreal m = size / 16.0;
    const QRectF frame(m, documentWindow ? 2 * m : m, size - 2 * m, size - (documentWindow ? 4 : 2) * m);
    p.setPen(QPen(QColor(60, 60, 70), m));
    p.setBrush(QColor(120, 180, 235));
    p.drawRect(frame);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 210, 60));
    p.drawEllipse(QPointF(frame.right() - 4 * m, frame.top() + 4 * m), 2 * m, 2 * m);
    p.setBrush(QColor(70, 150, 70));
    // The outer corners stay half a unit inside the frame, so the hills do not paint over its
    // outline.
    QPolygonF hills;
    hills << QPointF(frame.left() + m / 2, frame.bottom() - m / 2) << QPointF(frame.left() + 5 * m, frame.center().y())
          << QPointF(frame.center().x() + m, frame.bottom() - 4 * m)
          << QPointF(frame.right() - 3 * m, frame.center().y() + m)
          << QPointF(frame.right() - m / 2, frame.bottom() - 3 * m) << QPointF(frame.right() - m / 2, frame.bottom() - m / 2);
    p.drawPolygon(hills);
    return pm;
}

} // namespace

void RegisterIcons()
{
    // The function makes pixmaps, so it can run only once a QGuiApplication exists.
    fw::Resources::AddIcon(IDR_MAINFRAME, [] {
        QIcon icon;
        for (int size : {16, 32, 48})
            icon.addPixmap(drawPicture(size, false));
        return icon;
    });
    fw::Resources::AddIcon(IDR_IMAGETYPE, [] {
        QIcon icon;
        for (int size : {16, 32})
            icon.addPixmap(drawPicture(size, true));
        return icon;
    });
}
