#include "zoom/ZoomedSize.h"

#include <cmath>
#include <limits>

int ZoomedDimension(int d, double factor)
{
    const double v = double(d) * factor + 0.5;
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);  // truncation toward zero
}

ZoomedExtent ZoomedSize(int width, int height, double factor)
{
    return {ZoomedDimension(width, factor), ZoomedDimension(height, factor)};
}
