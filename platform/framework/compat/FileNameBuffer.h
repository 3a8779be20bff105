#pragma once

#include <QStringList>

namespace fw {

// The classic file dialog hands its result back as one text in a buffer the
// caller sizes (nMaxFile characters); a selection that does not fit ends the
// dialog as cancelled, and the caller asks why.

enum FileDialogError : unsigned { FNERR_BUFFERTOOSMALL = 0x3003 };

// Why the last file dialog ended without a result; 0 when it did not fail.
unsigned CommDlgExtendedError();

// The buffer a caller gets unless it makes room: one path of the classic limit.
constexpr unsigned kDefaultFileNameBuffer = 260;

// Any path the system takes, terminator included: a result buffer this large
// never refuses a name to save to.
constexpr unsigned kMaxSavePath = 4096;

// A dialog starts: CommDlgExtendedError says 0 again.
void ClearFileDialogError();

// Whether files, full paths in one folder, fit as the result text in capacity
// characters: a single path, or the folder followed by the names, each ended
// by a terminator, and one more at the end. When they do not,
// CommDlgExtendedError says FNERR_BUFFERTOOSMALL.
bool FitsFileNameBuffer(const QStringList& files, unsigned capacity);

} // namespace fw
