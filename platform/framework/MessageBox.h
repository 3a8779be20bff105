#pragma once

#include "platform/framework/Ids.h"

#include <QString>

namespace fw {

// A modal message box captioned with the application's title, owned by the
// active window. style: MB_OK, MB_YESNOCANCEL, ... with an MB_ICON* bit.
// Returns IDOK, IDCANCEL, IDYES or IDNO.
int MessageBox(const QString& text, unsigned style = MB_OK | MB_ICONEXCLAMATION);
int MessageBoxById(int stringId, unsigned style = MB_OK | MB_ICONEXCLAMATION, const QString& arg = QString());

} // namespace fw
