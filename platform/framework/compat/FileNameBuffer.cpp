/*
 * Counts the characters a file selection would need and remembers a refusal in one shared variable
 * until ClearFileDialogError resets it.
 */
#include "platform/framework/compat/FileNameBuffer.h"

#include <QFileInfo>

#include <cstddef>

namespace fw {

namespace {

unsigned lastError = 0;

} // namespace

unsigned CommDlgExtendedError()
{
    return lastError;
}

void ClearFileDialogError()
{
    lastError = 0;
}

bool FitsFileNameBuffer(const QStringList& files, unsigned capacity)
{
    if (files.isEmpty())
        return true;
    std::size_t needed = 0;
    if (files.size() == 1) {
        needed = std::size_t(QFileInfo(files.first()).absoluteFilePath().size()) + 1;
    } else {
        // Folder terminator plus the closing one: /home/a with b.txt and c.txt needs 9 + 6 + 6 =
        // 21.
        needed = std::size_t(QFileInfo(files.first()).absolutePath().size()) + 2;
        for (const QString& f : files)
            needed += std::size_t(QFileInfo(f).fileName().size()) + 1;
    }
    if (needed <= capacity)
        return true;
    lastError = FNERR_BUFFERTOOSMALL;
    return false;
}

} // namespace fw
