#include "platform/framework/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwctype>
#include <limits>

namespace fw {

int SaturatingInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

LeadingInteger ReadLeadingInteger(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && std::iswspace(wint_t(text[i].unicode())))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // The magnitude stops one past the limit for its sign, which leaves room for the next
    // digit in 64 bits, so the reading never overflows however many digits follow.
    const std::int64_t limit = negative ? -std::int64_t(std::numeric_limits<int>::min())
                                        : std::int64_t(std::numeric_limits<int>::max());
    std::int64_t magnitude = 0;
    LeadingInteger result;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        result.found = true;
        magnitude = std::min(magnitude * 10 + (text[i].unicode() - u'0'), limit + 1);
    }
    result.inRange = magnitude <= limit;
    magnitude = std::min(magnitude, limit);
    result.value = int(negative ? -magnitude : magnitude);
    return result;
}

} // namespace fw
