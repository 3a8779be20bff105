#pragma once

// The band runner lives with the bitmaps, below the colour layer that uses it too.
#include "platform/pixels/Bands.h"
