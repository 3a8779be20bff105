/*
 * Puts the figures of an image comparison into words, clause by clause: the count of differing
 * pixels, then either a note of identity or the largest difference, and last the compared area
 * when the sizes differ.
 */
#include "document/DifferenceReport.h"

namespace {

// 307200 as "307,200", whatever the locale: the line reads the same everywhere.
QString Grouped(std::uint64_t n)
{
    QString digits = QString::number(n);
    // Working from the right keeps the positions still to come valid: 1234567 gets a comma at 4,
    // then at 1, giving 1,234,567.
    for (qsizetype end = digits.size(); end > 3; end -= 3)
        digits.insert(end - 3, QLatin1Char(','));
    return digits;
}

const QChar kTimes(0x00D7);

} // namespace

QString DifferenceReportText(const gfx::DifferenceStats& stats)
{
    QString text = Grouped(stats.differing) + QStringLiteral(" of ") + Grouped(stats.pixels) +
                   QStringLiteral(" pixels differ");
    if (stats.differing == 0) {
        text += QStringLiteral(": identical");
    } else {
        text += QStringLiteral("; largest difference ") + QString::number(stats.largest) + QStringLiteral(" (shown ") +
                kTimes + QString::number(stats.scale, 'f', 1) + QLatin1Char(')');
        // psnr may hold no value, and its clause is then left out.
        if (stats.psnr)
            text += QStringLiteral("; PSNR ") + QString::number(*stats.psnr, 'f', 1) + QStringLiteral(" dB");
    }
    if (stats.SizesDiffer())
        text += QStringLiteral("; compared the common ") + QString::number(stats.width) + QLatin1Char(' ') + kTimes +
                QLatin1Char(' ') + QString::number(stats.height) + QStringLiteral(" area");
    return text;
}

QString DifferenceWindowTitle(int counter)
{
    return QStringLiteral("Difference ") + QString::number(counter);
}
