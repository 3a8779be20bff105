#pragma once

#include "zoom/ZoomedSize.h"

#include <QRect>
#include <QSize>

// Window fitting as arithmetic on measures, all in device pixels, so it is tested without windows.

// The outer size of a window whose view shows exactly the zoomed image: the zoomed size plus
// what the window adds around its view (caption, borders, scroll bars). Held at the int limit.
QSize FittedFrameSize(ZoomedExtent zoomed, QSize frame, QSize viewClient);

// The largest zoom at which an image of size image shows whole in room: the smaller of the two
// ratios, so the zoomed size (as ZoomedSize rounds it) fills room along one axis. 0 when the
// image or the room is empty, which no zoom can fit.
double FitZoomFactor(QSize image, QSize room);

// wanted, cut to the room the main window leaves a window whose top-left corner is at
// topLeft (in the main window's client coordinates): up to 2 pixels short of the right edge
// and of the status bar's top. A smaller size is kept as it is, even a negative one.
QSize ClampedFrameSize(QSize wanted, QPoint topLeft, QRect mainClient, int statusBarHeight);
