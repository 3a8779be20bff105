#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;

namespace fw {

// The local files a drag carries, in its order; links to anything else are left out.
QStringList LocalFiles(const QMimeData* data);

// Files dragged onto target (or anything inside it that takes no drops itself): a drag that
// carries a local file is accepted and its drop hands the files to open; any other drag is
// refused, so the cursor says so while it is over the window.
class FileDropTarget : public QObject {
public:
    FileDropTarget(QWidget* target, std::function<void(const QStringList&)> open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const QStringList&)> open_;
};

} // namespace fw
