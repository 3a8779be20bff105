#pragma once

// An image dimension shown at a zoom factor: d x factor + 0.5, truncated toward
// zero in double precision. Results beyond 32 bits are held at the largest
// int, and a factor that is not a number gives 0, so no conversion overflows.
int ZoomedDimension(int d, double factor);

struct ZoomedExtent {
    int width;
    int height;
};

ZoomedExtent ZoomedSize(int width, int height, double factor);
