#pragma once

#include <QString>

namespace fw {

// Reading a file dialog's "label|patterns|label|patterns||" filter text.

// The entry, counted from 1, whose patterns include "*" + extension (".png"),
// letter case aside; 0 when none does.
unsigned FilterIndexForExtension(const QString& filter, const QString& extension);

// "png" for an entry "*.png;*.apng", the entry counted from 0; empty when its
// first pattern names no single extension ("*", "*.*").
QString FilterFirstExtension(const QString& filter, int index);

} // namespace fw
