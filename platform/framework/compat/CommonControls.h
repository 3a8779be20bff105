#pragma once

namespace fw {

enum CommonControlClasses : unsigned { ICC_WIN95_CLASSES = 0xFF };

// Makes the standard controls available. Qt's widgets need no registration,
// so this only checks its arguments; false for a wrong descriptor size.
bool InitCommonControlsEx(unsigned descriptorSize, unsigned classes);

} // namespace fw
