/*
 * Pins down the zoom rules to the last bit: the list of levels, the lookup by factor, stepping in
 * and out, reading typed text and making labels. A step from a factor that matches a level goes to
 * the neighbouring level; from anywhere else, or past either end of the list, it multiplies or
 * divides by 1.5. The tests chain these functions as a user would, so the result of one step is
 * the start of the next and rounding carries through. Expected factors are therefore written as
 * the same chain of operations, not as rounded decimals.
 */
#include "zoom/ZoomLevels.h"

#include <QtTest>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// QCOMPARE on doubles is fuzzy; the zoom rules promise exact results.
quint64 Bits(double d)
{
    // Equal bits are stricter than ==: 0.0 and -0.0 compare equal as doubles but differ here,
    // which the "minus zero" row of the parser test relies on.
    return std::bit_cast<quint64>(d);
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Feeds each result into the next step, as repeated commands would. From 1.0, five steps climb the
// list to 5.0 and the sixth leaves it for 7.5.
double ZoomInTimes(double factor, int times)
{
    const std::vector<ZoomLevel> levels = MakeZoomLevels();
    for (int i = 0; i < times; ++i)
        factor = ZoomInFactor(levels, factor);
    return factor;
}

double ZoomOutTimes(double factor, int times)
{
    const std::vector<ZoomLevel> levels = MakeZoomLevels();
    for (int i = 0; i < times; ++i)
        factor = ZoomOutFactor(levels, factor);
    return factor;
}

} // namespace

class ZoomLevelsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void constants()
    {
        // Plain == inside QVERIFY keeps these checks exact. The expected values in the tables
        // below are worked out from these four numbers, so changing one of them means working
        // those out again.
        QVERIFY(kZoomMatchTolerance == 0.0001);
        QVERIFY(kZoomStep == 1.5);
        QVERIFY(kZoomPercentScale == 100.0);
        QVERIFY(kZoomLabelOffset == 0.5);
    }

    void levelList()
    {
        const std::vector<ZoomLevel> levels = MakeZoomLevels();
        QCOMPARE(levels.size(), std::size_t(11));
        // The capacity must match the size too, so the list has to be allocated once at its final
        // length; growing it element by element would usually leave spare room.
        QCOMPARE(levels.capacity(), std::size_t(11));
    }

    // The list runs from the largest factor down, so zooming in moves to a lower index and zooming
    // out to a higher one. Other tests use these positions directly, such as 8 for the third and
    // 10 for the bottom.
    void levels_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<quint64>("bits");
        QTest::addColumn<QString>("label");
        QTest::newRow("500%") << 0 << Bits(5.0) << QStringLiteral("500%");
        QTest::newRow("400%") << 1 << Bits(4.0) << QStringLiteral("400%");
        QTest::newRow("300%") << 2 << Bits(3.0) << QStringLiteral("300%");
        QTest::newRow("200%") << 3 << Bits(2.0) << QStringLiteral("200%");
        QTest::newRow("150%") << 4 << Bits(1.5) << QStringLiteral("150%");
        QTest::newRow("100%") << 5 << Bits(1.0) << QStringLiteral("100%");
        QTest::newRow("75%") << 6 << Bits(0.75) << QStringLiteral("75%");
        QTest::newRow("50%") << 7 << Bits(0.5) << QStringLiteral("50%");
        // Given as bits because no short decimal names this value: 0.33 or 0.3333 would be another
        // double. thirdAndFifthBits ties both patterns in this table to the divisions they come
        // from.
        QTest::newRow("33% is a true third") << 8 << quint64(0x3FD5555555555555) << QStringLiteral("33%");
        QTest::newRow("25%") << 9 << Bits(0.25) << QStringLiteral("25%");
        QTest::newRow("20%") << 10 << quint64(0x3FC999999999999A) << QStringLiteral("20%");
    }

    void levels()
    {
        QFETCH(int, index);
        QFETCH(quint64, bits);
        QFETCH(QString, label);
        const std::vector<ZoomLevel> levels = MakeZoomLevels();
        const ZoomLevel level = levels[std::size_t(index)];
        QCOMPARE(Bits(level.factor), bits);
        QCOMPARE(level.label, label);
        // The stored label must equal the computed one, so the text does not change between a
        // listed level and the same factor reached another way. For the third, 33.33 + 0.5 is cut
        // to 33.
        QCOMPARE(ZoomLabel(level.factor), level.label);
        // Each level must find itself, which also proves that no earlier level lies within the
        // tolerance of it.
        QCOMPARE(FindZoomLevel(levels, level.factor), index);
    }

    void thirdAndFifthBits()
    {
        QCOMPARE(Bits(1.0 / 3.0), quint64(0x3FD5555555555555));
        QCOMPARE(Bits(20 / 100.0), quint64(0x3FC999999999999A));
        // The two are about 0.0033 apart, over thirty times the match tolerance, so a typed 33% is
        // not the 33% level.
        QVERIFY(1.0 / 3.0 != 0.33);
    }

    void findZoomLevel_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("expected");
        QTest::newRow("0.33 is not the third") << 0.33 << -1;
        QTest::newRow("just inside the tolerance") << 0.5 + 0.00009 << 7;
        QTest::newRow("just inside below") << 0.5 - 0.00009 << 7;
        QTest::newRow("just outside the tolerance") << 0.5 + 0.00011 << -1;
        // About 0.000007 from the true third, so it matches although it is not equal.
        QTest::newRow("nearly a third") << 0.33334 << 8;
        QTest::newRow("0.6 is between levels") << 0.6 << -1;
        QTest::newRow("zero") << 0.0 << -1;
        QTest::newRow("negative") << -1.0 << -1;
        QTest::newRow("above the top") << 7.5 << -1;
        QTest::newRow("below the bottom") << 0.2 / 1.5 << -1;
        // A comparison with NaN is false, so a test of the form distance < tolerance rejects it.
        // Turned round to "not distance >= tolerance", the same test would match the first level.
        QTest::newRow("not a number") << kNaN << -1;
        QTest::newRow("infinity") << kInf << -1;
        QTest::newRow("minus infinity") << -kInf << -1;
    }

    void findZoomLevel()
    {
        QFETCH(double, factor);
        QFETCH(int, expected);
        QCOMPARE(FindZoomLevel(MakeZoomLevels(), factor), expected);
    }

    void findZoomLevelEdges()
    {
        QCOMPARE(FindZoomLevel({}, 1.0), -1);
        QCOMPARE(FindZoomLevel({}, kNaN), -1);
        // The distance must be below the tolerance, not equal to it.
        const std::vector<ZoomLevel> zero{{0.0, QStringLiteral("0%")}};
        // A level at 0.0 makes the distance exactly the tolerance, with no rounding. Near 0.5 the
        // sum 0.5 + 0.0001 would itself be rounded and could land on either side.
        QCOMPARE(FindZoomLevel(zero, kZoomMatchTolerance), -1);
        QCOMPARE(FindZoomLevel(zero, -kZoomMatchTolerance), -1);
        QCOMPARE(FindZoomLevel(zero, std::nextafter(kZoomMatchTolerance, 0.0)), 0);
        // Two levels that both match: the lower index wins.
        const std::vector<ZoomLevel> close{{1.00005, QStringLiteral("a")}, {1.0, QStringLiteral("b")}};
        // The second level is an exact match, yet the first, 0.00005 away, is returned: the search
        // takes the first match and not the nearest.
        QCOMPARE(FindZoomLevel(close, 1.0), 0);
    }

    void zoomOutSteps_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("label");
        QTest::newRow("1: 75%") << 1 << 0.75 << QStringLiteral("75%");
        QTest::newRow("2: 50%") << 2 << 0.5 << QStringLiteral("50%");
        QTest::newRow("3: a third") << 3 << 1.0 / 3.0 << QStringLiteral("33%");
        QTest::newRow("4: 25%") << 4 << 0.25 << QStringLiteral("25%");
        QTest::newRow("5: 20%") << 5 << 0.2 << QStringLiteral("20%");
        // Past the last level each step divides by 1.5, and the expected value repeats the
        // divisions one by one. Dividing once by 2.25 could round differently and fail the bit
        // comparison. The label is 13.33 + 0.5, cut to 13.
        QTest::newRow("6: past the bottom") << 6 << 0.2 / 1.5 << QStringLiteral("13%");
        QTest::newRow("7: again") << 7 << 0.2 / 1.5 / 1.5 << QStringLiteral("9%");
        QTest::newRow("8: again") << 8 << 0.2 / 1.5 / 1.5 / 1.5 << QStringLiteral("6%");
    }

    void zoomOutSteps()
    {
        QFETCH(int, steps);
        QFETCH(double, factor);
        QFETCH(QString, label);
        const double f = ZoomOutTimes(1.0, steps);
        QCOMPARE(Bits(f), Bits(factor));
        QCOMPARE(ZoomLabel(f), label);
    }

    void zoomInSteps_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("label");
        QTest::newRow("1: 150%") << 1 << 1.5 << QStringLiteral("150%");
        QTest::newRow("2: 200%") << 2 << 2.0 << QStringLiteral("200%");
        QTest::newRow("3: 300%") << 3 << 3.0 << QStringLiteral("300%");
        QTest::newRow("4: 400%") << 4 << 4.0 << QStringLiteral("400%");
        QTest::newRow("5: 500%") << 5 << 5.0 << QStringLiteral("500%");
        QTest::newRow("6: past the top") << 6 << 7.5 << QStringLiteral("750%");
        QTest::newRow("7: again") << 7 << 11.25 << QStringLiteral("1125%");
        // These factors are exact in binary, so the label sits right on the half: 1687.5 + 0.5 =
        // 1688.
        QTest::newRow("8: again") << 8 << 16.875 << QStringLiteral("1688%");
    }

    void zoomInSteps()
    {
        QFETCH(int, steps);
        QFETCH(double, factor);
        QFETCH(QString, label);
        const double f = ZoomInTimes(1.0, steps);
        QCOMPARE(Bits(f), Bits(factor));
        QCOMPARE(ZoomLabel(f), label);
    }

    // Single steps from chosen starts. Here it matters whether the start matches a level, since
    // that decides between moving along the list and scaling by 1.5.
    void zoomOnce_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<bool>("in");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("label");
        QTest::newRow("0.6 in") << 0.6 << true << 0.6 * 1.5 << QStringLiteral("90%");
        QTest::newRow("0.6 out") << 0.6 << false << 0.6 / 1.5 << QStringLiteral("40%");
        // 0.495 gives 49.5 + 0.5 = 50, so the label reads 50% although the factor is not the 50%
        // level.
        QTest::newRow("typed 33% in") << 0.33 << true << 0.495 << QStringLiteral("50%");
        QTest::newRow("typed 33% out") << 0.33 << false << 0.22 << QStringLiteral("22%");
        // Scaling zero gives zero, so no number of steps leads away from it.
        QTest::newRow("zero in") << 0.0 << true << 0.0 << QStringLiteral("0%");
        QTest::newRow("zero out") << 0.0 << false << 0.0 << QStringLiteral("0%");
        QTest::newRow("top in") << 5.0 << true << 7.5 << QStringLiteral("750%");
        QTest::newRow("top out") << 5.0 << false << 4.0 << QStringLiteral("400%");
        QTest::newRow("bottom in") << 0.2 << true << 0.25 << QStringLiteral("25%");
        QTest::newRow("bottom out") << 0.2 << false << 0.2 / 1.5 << QStringLiteral("13%");
        // 0.20005 counts as the 20% level, so the step goes to 0.25. Scaling it would give
        // 0.300075 and jump over 25%.
        QTest::newRow("near a level steps from it") << 0.20005 << true << 0.25 << QStringLiteral("25%");
        QTest::newRow("near the third out") << 0.33334 << false << 0.25 << QStringLiteral("25%");
        // Adding the half before cutting toward zero lifts negative values: -150 + 0.5 = -149.5,
        // which becomes -149.
        QTest::newRow("negative in") << -1.0 << true << -1.5 << QStringLiteral("-149%");
        QTest::newRow("infinity in") << kInf << true << kInf << QStringLiteral("2147483647%");
        QTest::newRow("infinity out") << kInf << false << kInf << QStringLiteral("2147483647%");
    }

    void zoomOnce()
    {
        QFETCH(double, start);
        QFETCH(bool, in);
        QFETCH(double, factor);
        QFETCH(QString, label);
        const std::vector<ZoomLevel> levels = MakeZoomLevels();
        const double f = in ? ZoomInFactor(levels, start) : ZoomOutFactor(levels, start);
        QCOMPARE(Bits(f), Bits(factor));
        QCOMPARE(ZoomLabel(f), label);
    }

    // With no levels at all each step scales. A single level is both first and last, so it has no
    // neighbour on either side and both directions must scale as well, without reading outside the
    // list.
    void zoomWithoutLevels()
    {
        QCOMPARE(Bits(ZoomInFactor({}, 1.0)), Bits(1.5));
        QCOMPARE(Bits(ZoomOutFactor({}, 1.0)), Bits(1.0 / 1.5));
        const std::vector<ZoomLevel> one{{1.0, QStringLiteral("100%")}};
        QCOMPARE(Bits(ZoomInFactor(one, 1.0)), Bits(1.5));
        QCOMPARE(Bits(ZoomOutFactor(one, 1.0)), Bits(1.0 / 1.5));
    }

    void zoomInBackToTheBottom()
    {
        const std::vector<ZoomLevel> levels = MakeZoomLevels();
        const double below = 0.2 / 1.5;
        const double back = ZoomInFactor(levels, below);
        // The step up from below the list is a plain multiplication and is not snapped to 0.2.
        // Dividing by 1.5 and multiplying back may miss 0.2 by a rounding error, and the tolerance
        // is what lets the next step find level 10 and go on to 0.25.
        QCOMPARE(Bits(back), Bits(below * 1.5));
        QVERIFY(std::fabs(back - 0.2) < kZoomMatchTolerance);
        QCOMPARE(ZoomLabel(back), QStringLiteral("20%"));
        QCOMPARE(FindZoomLevel(levels, back), 10);
        QCOMPARE(Bits(ZoomInFactor(levels, back)), Bits(0.25));
    }

    // Follows a typed 33% through parsing, lookup, stepping and labels. As 0.33 lies off the list,
    // zooming in gives 0.495 and not the 0.5 that the true third would lead to.
    void typedThirtyThree()
    {
        const std::vector<ZoomLevel> levels = MakeZoomLevels();
        const ZoomText typed = ParseZoomText(QStringLiteral("33%"));
        QCOMPARE(typed.percent, 33);
        QCOMPARE(Bits(typed.factor), Bits(0.33));
        QVERIFY(typed.factor != levels[8].factor);
        QCOMPARE(FindZoomLevel(levels, typed.factor), -1);
        const double in = ZoomInFactor(levels, typed.factor);
        QCOMPARE(Bits(in), Bits(0.33 * 1.5));
        // Checked against both the product and the literal: this pins the rounding of 0.33 * 1.5
        // to the double nearest 0.495, on which the 50% label depends.
        QCOMPARE(Bits(in), Bits(0.495));
        QCOMPARE(ZoomLabel(in), QStringLiteral("50%"));
        const double out = ZoomOutFactor(levels, typed.factor);
        QCOMPARE(Bits(out), Bits(0.33 / 1.5));
        QCOMPARE(Bits(out), Bits(0.22));
        QCOMPARE(ZoomLabel(out), QStringLiteral("22%"));
    }

    // 33% is left out because its typed factor differs from level 8; typedThirtyThree covers it.
    // The other ten presets must parse to exactly the double in the list, such as 20 / 100.0 for
    // 20%.
    void typedPresets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::newRow("500%") << QStringLiteral("500%") << 0;
        QTest::newRow("400%") << QStringLiteral("400%") << 1;
        QTest::newRow("300%") << QStringLiteral("300%") << 2;
        QTest::newRow("200%") << QStringLiteral("200%") << 3;
        QTest::newRow("150%") << QStringLiteral("150%") << 4;
        QTest::newRow("100%") << QStringLiteral("100%") << 5;
        QTest::newRow("75%") << QStringLiteral("75%") << 6;
        QTest::newRow("50%") << QStringLiteral("50%") << 7;
        QTest::newRow("25%") << QStringLiteral("25%") << 9;
        QTest::newRow("20%") << QStringLiteral("20%") << 10;
    }

    void typedPresets()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        const std::vector<ZoomLevel> levels = MakeZoomLevels();
        const ZoomText typed = ParseZoomText(text);
        QCOMPARE(Bits(typed.factor), Bits(levels[std::size_t(index)].factor));
        QCOMPARE(FindZoomLevel(levels, typed.factor), index);
        QCOMPARE(ZoomLabel(typed.factor), text);
    }

    // The text is read as optional white space, one optional sign and then digits up to the first
    // other character; what follows is ignored. With no digit in that place the result is 0. The
    // factor is the whole percent divided by 100, so "12.7" gives 12 and 0.12.
    void parseZoomText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("factor");
        QTest::newRow("empty") << QString() << 0 << 0.0;
        QTest::newRow("letters") << QStringLiteral("abc") << 0 << 0.0;
        QTest::newRow("percent sign alone") << QStringLiteral("%") << 0 << 0.0;
        QTest::newRow("spaces around") << QStringLiteral("  150 %") << 150 << 1.5;
        QTest::newRow("decimal point ends it") << QStringLiteral("12.7") << 12 << 0.12;
        QTest::newRow("exponent ends it") << QStringLiteral("1e3") << 1 << 0.01;
        QTest::newRow("negative") << QStringLiteral("-50") << -50 << -0.5;
        // The percent is held at the int limits and the factor is taken from the held value:
        // 2147483647 / 100 = 21474836.47.
        QTest::newRow("too large") << QStringLiteral("99999999999") << INT_MAX << 21474836.47;
        QTest::newRow("too small") << QStringLiteral("-99999999999") << INT_MIN << -21474836.48;
        QTest::newRow("plus sign") << QStringLiteral("+7") << 7 << 0.07;
        QTest::newRow("tab and space") << QStringLiteral("\t 20") << 20 << 0.2;
        QTest::newRow("other white space") << QStringLiteral("\n\v\f\r 3") << 3 << 0.03;
        QTest::newRow("largest int") << QStringLiteral("2147483647") << INT_MAX << 21474836.47;
        QTest::newRow("one past the largest") << QStringLiteral("2147483648") << INT_MAX << 21474836.47;
        QTest::newRow("smallest int") << QStringLiteral("-2147483648") << INT_MIN << -21474836.48;
        QTest::newRow("one past the smallest") << QStringLiteral("-2147483649") << INT_MIN << -21474836.48;
        // This is too long even for a 64-bit integer, so the limit has to be applied while the
        // digits are read and not after the whole number is built.
        QTest::newRow("far too many digits")
            << QStringLiteral("123456789012345678901234567890123456789") << INT_MAX << 21474836.47;
        // A limit on the number of digits would wrongly reject this; only the value counts.
        QTest::newRow("leading zeros") << QStringLiteral("0000000000000000000000075") << 75 << 0.75;
        // The factor comes from an integer zero, which has no sign, so it must be 0.0 and not
        // -0.0.
        QTest::newRow("minus zero") << QStringLiteral("-0") << 0 << 0.0;
        QTest::newRow("sign alone") << QStringLiteral("-") << 0 << 0.0;
        QTest::newRow("two signs") << QStringLiteral("+-5") << 0 << 0.0;
        QTest::newRow("space after the sign") << QStringLiteral("- 5") << 0 << 0.0;
        QTest::newRow("spaces only") << QStringLiteral("   ") << 0 << 0.0;
        QTest::newRow("digits after letters") << QStringLiteral("x50") << 0 << 0.0;
        // QChar::isDigit accepts these digits from other scripts, so the parser must compare with
        // 0 to 9 itself.
        QTest::newRow("other digits are not read") << QStringLiteral("\u0661\u0662") << 0 << 0.0;
        QTest::newRow("full-width digits are not read") << QStringLiteral("\uFF15\uFF10") << 0 << 0.0;
    }

    void parseZoomText()
    {
        QFETCH(QString, text);
        QFETCH(int, percent);
        QFETCH(double, factor);
        const ZoomText typed = ParseZoomText(text);
        QCOMPARE(typed.percent, percent);
        QCOMPARE(Bits(typed.factor), Bits(factor));
    }

    // Labels follow factor * 100 + 0.5, cut toward zero and held to the int range. The limits must
    // be applied before the conversion, as converting a double outside the range of int is
    // undefined in C++.
    void zoomLabel_data()
    {
        double fortyPastTheTop = 5.0;
        for (int i = 0; i < 40; ++i)
            fortyPastTheTop *= 1.5;
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("label");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0%");
        QTest::newRow("minus zero") << -0.0 << QStringLiteral("0%");
        QTest::newRow("minus a half truncates toward zero") << -0.5 << QStringLiteral("-49%");
        // -0.6 + 0.5 = -0.1 is cut to 0, and the label must show no minus sign.
        QTest::newRow("small negative") << -0.006 << QStringLiteral("0%");
        QTest::newRow("a third") << 1.0 / 3.0 << QStringLiteral("33%");
        QTest::newRow("a fifth") << 0.2 << QStringLiteral("20%");
        QTest::newRow("750%") << 7.5 << QStringLiteral("750%");
        QTest::newRow("half a percent rounds up") << 16.875 << QStringLiteral("1688%");
        QTest::newRow("just under a half rounds down") << 0.6 * 1.5 << QStringLiteral("90%");
        // 2147483646 + 0.5 is still below the largest int, so it is cut as usual; one hundredth
        // more in the factor reaches the limit.
        QTest::newRow("last below the largest") << 21474836.46 << QStringLiteral("2147483646%");
        QTest::newRow("reaches the largest") << 21474836.47 << QStringLiteral("2147483647%");
        QTest::newRow("last above the smallest") << -21474836.48 << QStringLiteral("-2147483647%");
        QTest::newRow("reaches the smallest") << -21474836.49 << QStringLiteral("-2147483648%");
        QTest::newRow("40 steps past 500%") << fortyPastTheTop << QStringLiteral("2147483647%");
        QTest::newRow("38 Zoom ins past 500%") << ZoomInTimes(5.0, 38) << QStringLiteral("2147483647%");
        // 5 * 1.5^37 is about 16381233.07 and its percent still fits in an int. One more step
        // gives about 24571849.6, which is past 21474836.47.
        QTest::newRow("37 Zoom ins past 500% still fit") << ZoomInTimes(5.0, 37) << QStringLiteral("1638123307%");
        QTest::newRow("1e300") << 1e300 << QStringLiteral("2147483647%");
        QTest::newRow("-1e300") << -1e300 << QStringLiteral("-2147483648%");
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << QStringLiteral("2147483647%");
        QTest::newRow("infinity") << kInf << QStringLiteral("2147483647%");
        QTest::newRow("minus infinity") << -kInf << QStringLiteral("-2147483648%");
        // NaN passes by both range checks because its comparisons are false, so it needs a case of
        // its own before the conversion. The next row shows that its sign bit must not matter.
        QTest::newRow("not a number") << kNaN << QStringLiteral("0%");
        QTest::newRow("negative not a number") << -kNaN << QStringLiteral("0%");
    }

    void zoomLabel()
    {
        QFETCH(double, factor);
        QFETCH(QString, label);
        QCOMPARE(ZoomLabel(factor), label);
    }

    void fortyZoomInsStayNumbers()
    {
        const std::vector<ZoomLevel> levels = MakeZoomLevels();
        double f = 1.0;
        for (int i = 0; i < 40; ++i) {
            const double next = ZoomInFactor(levels, f);
            QVERIFY(!std::isnan(next));
            // Strictly greater: a step that returned its own start would leave the user stuck at
            // that zoom.
            QVERIFY(next > f);
            f = next;
            QVERIFY(ZoomLabel(f).endsWith(u'%'));
        }
        // Five of the forty steps climb the list from 1.0 to 5.0, which leaves 35 multiplications.
        // They are repeated one by one so that they round just as the steps do.
        double expected = 5.0;
        for (int i = 0; i < 35; ++i)
            expected *= 1.5;
        QCOMPARE(Bits(f), Bits(expected));
    }

    void zoomingToTheEndsStaysNumbers()
    {
        const std::vector<ZoomLevel> levels = MakeZoomLevels();
        double f = 1.0;
        // 3000 steps are more than enough for both ends: from 5.0 a double overflows to infinity
        // after about 1750 multiplications, and from 0.2 the smallest subnormal is reached after
        // about 1830 divisions. Once infinite, the factor stays infinite.
        for (int i = 0; i < 3000; ++i) {
            f = ZoomInFactor(levels, f);
            QVERIFY(!std::isnan(f));
        }
        QCOMPARE(f, kInf);
        QCOMPARE(ZoomLabel(f), QStringLiteral("2147483647%"));
        f = 1.0;
        for (int i = 0; i < 3000; ++i) {
            f = ZoomOutFactor(levels, f);
            QVERIFY(!std::isnan(f));
        }
        // The smallest subnormal divided by 1.5 rounds back to itself.
        QVERIFY(f >= 0.0 && f <= std::numeric_limits<double>::denorm_min());
        QCOMPARE(ZoomLabel(f), QStringLiteral("0%"));
    }

    // Changing an element of the list must not reach a copy taken earlier. QString shares its data
    // between copies, but separates them on assignment.
    void levelIsAValue()
    {
        std::vector<ZoomLevel> levels = MakeZoomLevels();
        ZoomLevel copy = levels[5];
        levels[5].label = QStringLiteral("changed");
        levels[5].factor = 9.0;
        QCOMPARE(copy.label, QStringLiteral("100%"));
        QVERIFY(copy.factor == 1.0);
    }
};

// Qt Test finds the slots through the meta-object data that moc writes. As the class is defined in
// this source file, that output is included below it, after the full definition.
QTEST_MAIN(ZoomLevelsTest)
#include "zoom_levels_test.moc"
