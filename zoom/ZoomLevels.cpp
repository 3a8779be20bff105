/*
 * Steps a zoom factor through a list sorted from largest to smallest and converts factors to and
 * from percent text. Both step functions find the current factor with FindZoomLevel and take its
 * neighbour, or scale by kZoomStep without one. The list is passed in, so no state is kept here.
 */
#include "zoom/ZoomLevels.h"

#include "platform/framework/Numbers.h"

#include <cmath>

std::vector<ZoomLevel> MakeZoomLevels()
{
    std::vector<ZoomLevel> levels;
    levels.reserve(11);
    levels.push_back({5.0, QStringLiteral("500%")});
    levels.push_back({4.0, QStringLiteral("400%")});
    levels.push_back({3.0, QStringLiteral("300%")});
    levels.push_back({2.0, QStringLiteral("200%")});
    levels.push_back({1.5, QStringLiteral("150%")});
    levels.push_back({1.0, QStringLiteral("100%")});
    levels.push_back({0.75, QStringLiteral("75%")});
    levels.push_back({0.5, QStringLiteral("50%")});
    // A true third, not 0.33, so 33% shows a third of the image.
    levels.push_back({1.0 / 3.0, QStringLiteral("33%")});
    levels.push_back({0.25, QStringLiteral("25%")});
    levels.push_back({0.2, QStringLiteral("20%")});
    return levels;
}

int FindZoomLevel(const std::vector<ZoomLevel>& levels, double factor)
{
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (std::fabs(levels[i].factor - factor) < kZoomMatchTolerance)
            return int(i);
    }
    return -1;
}

double ZoomInFactor(const std::vector<ZoomLevel>& levels, double factor)
{
    const int i = FindZoomLevel(levels, factor);
    // Index 0 and -1 both fall through to the multiplication: 5.0 becomes 7.5, and zooming out
    // from there returns to 5.0.
    if (i >= 1)
        return levels[std::size_t(i) - 1].factor;
    return factor * kZoomStep;
}

double ZoomOutFactor(const std::vector<ZoomLevel>& levels, double factor)
{
    const int i = FindZoomLevel(levels, factor);
    // Without the i >= 0 test, -1 would wrap to index 0 and jump to 500%.
    if (i >= 0 && std::size_t(i) + 1 < levels.size())
        return levels[std::size_t(i) + 1].factor;
    return factor / kZoomStep;
}

QString ZoomLabel(double factor)
{
    // Repeated Zoom in can go past 32 bits and on to infinity.
    return QString::number(fw::SaturatingInt(factor * kZoomPercentScale + kZoomLabelOffset)) + u'%';
}

ZoomText ParseZoomText(const QString& text)
{
    const int percent = fw::ReadLeadingInteger(text).value;
    // Dividing as double keeps the fraction, so 150 gives 1.5.
    return {percent, double(percent) / kZoomPercentScale};
}
