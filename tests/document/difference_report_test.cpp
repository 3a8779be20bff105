/*
 * Pins the exact wording of the difference report and of the difference window titles. Rows pair
 * statistics built by a helper with the expected text, and the comparison is of whole strings, so
 * digit grouping, rounding, punctuation and the optional closing part about the common area count
 * too.
 */
#include "document/DifferenceReport.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>

// Lets QVariant hold the struct, which the test table's column and QFETCH need.
Q_DECLARE_METATYPE(gfx::DifferenceStats)

namespace {

gfx::DifferenceStats Stats(int w1, int h1, int w2, int h2, std::uint64_t differing, int largest, double psnr)
{
    gfx::DifferenceStats st;
    st.firstWidth = w1;
    st.firstHeight = h1;
    st.secondWidth = w2;
    st.secondHeight = h2;
    // The images are compared where they overlap from a shared size: 400 x 500 against 700 x 300
    // gives 400 x 300, or 120,000 pixels.
    st.width = std::min(w1, w2);
    st.height = std::min(h1, h2);
    st.pixels = std::uint64_t(st.width) * std::uint64_t(st.height);
    st.differing = differing;
    st.largest = largest;
    // The factor that stretches the largest difference to 255: 37 gives 6.89, reported as 6.9.
    // Identical images have a largest difference of 0, so they take 1.0 instead of dividing by
    // zero.
    st.scale = largest ? 255.0 / largest : 1.0;
    // With no differing pixel the psnr argument is dropped and the field keeps its default.
    if (differing)
        st.psnr = psnr;
    return st;
}

} // namespace

class DifferenceReportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportText_data()
    {
        QTest::addColumn<gfx::DifferenceStats>("stats");
        QTest::addColumn<QString>("expected");
        QTest::newRow("same size") << Stats(640, 480, 640, 480, 12345, 37, 41.234)
                                   << QStringLiteral("12,345 of 307,200 pixels differ; largest difference 37 (shown ×6.9); PSNR 41.2 dB");
        QTest::newRow("identical") << Stats(640, 480, 640, 480, 0, 0, 0)
                                   << QStringLiteral("0 of 307,200 pixels differ: identical");
        QTest::newRow("first larger") << Stats(640, 480, 400, 300, 120000, 255, 4.81)
                                      << QStringLiteral("120,000 of 120,000 pixels differ; largest difference 255 (shown ×1.0); "
                                                        "PSNR 4.8 dB; compared the common 400 × 300 area");
        // Neither image contains the other here, so the common area takes its width from the first
        // and its height from the second.
        QTest::newRow("identical, wider and shorter") << Stats(400, 500, 700, 300, 0, 0, 0)
                                                      << QStringLiteral("0 of 120,000 pixels differ: identical; compared the common 400 × 300 area");
        QTest::newRow("off by one") << Stats(6000, 4000, 6000, 4000, 1234567, 1, 63.96)
                                    << QStringLiteral("1,234,567 of 24,000,000 pixels differ; largest difference 1 (shown ×255.0); PSNR 64.0 dB");
        QTest::newRow("one pixel against many") << Stats(1, 1, 3000, 2000, 1, 2, 48.13)
                                                << QStringLiteral("1 of 1 pixels differ; largest difference 2 (shown ×127.5); PSNR 48.1 dB; "
                                                                  "compared the common 1 × 1 area");
        QTest::newRow("under a thousand") << Stats(40, 25, 40, 25, 999, 200, 12.34)
                                          << QStringLiteral("999 of 1,000 pixels differ; largest difference 200 (shown ×1.3); PSNR 12.3 dB");
    }
    void reportText()
    {
        QFETCH(gfx::DifferenceStats, stats);
        QFETCH(QString, expected);
        QCOMPARE(DifferenceReportText(stats), expected);
    }

    void windowTitle()
    {
        QCOMPARE(DifferenceWindowTitle(1), QStringLiteral("Difference 1"));
        QCOMPARE(DifferenceWindowTitle(12), QStringLiteral("Difference 12"));
    }
};

// Only text is built, so no GUI application is needed.
QTEST_GUILESS_MAIN(DifferenceReportTest)
#include "difference_report_test.moc"
