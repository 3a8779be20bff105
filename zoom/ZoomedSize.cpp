/*
 * Scales and rounds each side on its own: 101 x 50 at 0.5 gives 51 x 25.
 */
#include "zoom/ZoomedSize.h"

#include "platform/framework/Numbers.h"

int ZoomedDimension(int d, double factor)
{
    return fw::SaturatingInt(double(d) * factor + 0.5);
}

ZoomedExtent ZoomedSize(int width, int height, double factor)
{
    return {ZoomedDimension(width, factor), ZoomedDimension(height, factor)};
}
