/*
 * Accepts a descriptor size of 8 only and sets nothing up.
 */
#include "platform/framework/CommonControls.h"

namespace fw {

bool InitCommonControlsEx(unsigned descriptorSize, unsigned)
{
    return descriptorSize == 8;
}

} // namespace fw
