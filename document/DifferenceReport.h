#pragma once

#include "platform/graphics/Difference.h"

#include <QString>

// The message-pane line for a comparison: "12,345 of 307,200 pixels differ; largest difference
// 37 (shown ×6.9); PSNR 41.2 dB", or "0 of 307,200 pixels differ: identical" when none does; either
// followed by "; compared the common 400 × 300 area" when the two images differ in size.
QString DifferenceReportText(const gfx::DifferenceStats& stats);

// "Difference 3" for the third difference window of the session.
QString DifferenceWindowTitle(int counter);
