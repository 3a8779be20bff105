#pragma once

#include <QString>

#include <vector>

// The fixed zoom steps of the Zoom menu and the rules for moving between them.
// No windows here, so the rules can be tested on their own.

struct ZoomLevel {
    double factor;
    QString label;
};

// Two factors closer than this are the same level: typed or computed factors
// carry rounding error, and the nearest step is what the user meant.
inline constexpr double kZoomMatchTolerance = 0.0001;
// Off the list, one Zoom in or out multiplies or divides by this.
inline constexpr double kZoomStep = 1.5;
inline constexpr double kZoomPercentScale = 100.0;
// Added before truncation so a label rounds to the nearest percent.
inline constexpr double kZoomLabelOffset = 0.5;

// Eleven levels, largest first.
std::vector<ZoomLevel> MakeZoomLevels();

// The first index whose factor lies within kZoomMatchTolerance of factor,
// or -1 when none does.
int FindZoomLevel(const std::vector<ZoomLevel>& levels, double factor);

// The next larger level when factor is on the list below the top; otherwise
// factor x kZoomStep.
double ZoomInFactor(const std::vector<ZoomLevel>& levels, double factor);

// The next smaller level when factor is on the list above the bottom;
// otherwise factor / kZoomStep.
double ZoomOutFactor(const std::vector<ZoomLevel>& levels, double factor);

// "N%" with N = factor x 100 + 0.5 truncated toward zero. N beyond 32 bits is
// held at the largest or smallest int, and a factor that is not a number
// gives "0%", so no conversion overflows.
QString ZoomLabel(double factor);

struct ZoomText {
    int percent;
    double factor;
};

// Reads a typed zoom such as "150 %": leading white space, an optional sign
// and the decimal digits up to the first other character. Anything after
// them is ignored, no digits give 0, and values beyond 32 bits are held at
// the largest or smallest int.
ZoomText ParseZoomText(const QString& text);
