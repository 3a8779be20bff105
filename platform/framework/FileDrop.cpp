/*
 * Makes a widget accept dropped local files: an event filter takes drags that carry at least one
 * and passes their paths to a callback.
 */
#include "platform/framework/FileDrop.h"

#include "platform/codecs/FilePath.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace fw {

QStringList LocalFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    // Other URLs are skipped, so two files and one web link give two paths.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(codecs::PathOfFileUrl(url));
    return files;
}

// The widget becomes the parent and deletes this object with itself; target must not be null.
FileDropTarget::FileDropTarget(QWidget* target, std::function<void(const QStringList&)> open)
    : QObject(target), open_(std::move(open))
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Enter and move events both derive from QDropEvent, so one cast serves both.
        auto* drag = static_cast<QDropEvent*>(event);
        if (LocalFiles(drag->mimeData()).isEmpty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = LocalFiles(drop->mimeData());
        if (files.isEmpty()) {
            drop->ignore();
            return true;
        }
        // The queued call holds its own copy of the list, and Qt discards it if this object is
        // destroyed first.
        drop->acceptProposedAction();
        // The drag's source waits for the answer; the files open once it has it.
        QMetaObject::invokeMethod(this, [this, files] { open_(files); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace fw
