#include "zoom/ZoomLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwctype>
#include <limits>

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
    if (i >= 1)
        return levels[std::size_t(i) - 1].factor;
    return factor * kZoomStep;
}

double ZoomOutFactor(const std::vector<ZoomLevel>& levels, double factor)
{
    const int i = FindZoomLevel(levels, factor);
    if (i >= 0 && std::size_t(i) + 1 < levels.size())
        return levels[std::size_t(i) + 1].factor;
    return factor / kZoomStep;
}

QString ZoomLabel(double factor)
{
    const double p = factor * kZoomPercentScale + kZoomLabelOffset;
    int percent;
    // Repeated Zoom in can go past 32 bits and on to infinity; converting such
    // a double to int would be undefined, so clamp while still in double.
    if (std::isnan(p))
        percent = 0;
    else if (p >= double(std::numeric_limits<int>::max()))
        percent = std::numeric_limits<int>::max();
    else if (p <= double(std::numeric_limits<int>::min()))
        percent = std::numeric_limits<int>::min();
    else
        percent = int(p);  // truncation toward zero
    return QString::number(percent) + u'%';
}

ZoomText ParseZoomText(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && std::iswspace(wint_t(text[i].unicode())))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The magnitude stops growing at the limit for its sign, which leaves room
    // for the next digit in 64 bits, so the reading never overflows.
    const std::int64_t limit = negative ? -std::int64_t(std::numeric_limits<int>::min())
                                        : std::int64_t(std::numeric_limits<int>::max());
    std::int64_t magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            break;
        magnitude = std::min(magnitude * 10 + (c - u'0'), limit);
    }
    const int percent = int(negative ? -magnitude : magnitude);
    return {percent, double(percent) / kZoomPercentScale};
}
