/*
 * Pushes Qt's wait cursor when built and pops it when destroyed, so instances nest.
 */
#include "platform/framework/WaitCursor.h"

#include <QApplication>
#include <QCursor>

namespace fw {

WaitCursor::WaitCursor()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor()
{
    QApplication::restoreOverrideCursor();
}

} // namespace fw
